#pragma once
// A real main window over a temporary program folder, with scripted boxes.

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "ui/application.h"
#include "ui/designed_form.h"
#include "ui/orv14u1.h"
#include "ui/picture_box.h"

namespace orv14::testing {

inline void WritePicture(const std::filesystem::path& path, QSize size, QColor colour = Qt::blue)
{
    std::filesystem::create_directories(path.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const std::string ext = path.extension().string();
    image.save(QString::fromStdString(path.string()), ext == ".bmp" ? "BMP" : "JPG");
}

struct MainWindowFixture : ::testing::Test {
    TempDir programDir;
    FakePrompts prompts;
    ScriptedRandom random;
    Application application;
    int terminateCalls = 0;
    int endProgramCalls = 0;
    // The decimal separator the window is given; empty: it asks the system's locale.
    std::string decimalSeparator = ".";
    std::unique_ptr<Torv14f1> window;

    std::filesystem::path SettingsPath() const { return programDir.path() / "orv14ini.txt"; }

    // The built-in set beside the program: pictures of the picture box's size.
    void WriteBuiltInPictures()
    {
        const QSize box =
            DesignedForm(QStringLiteral("orv14f1")).Place(QStringLiteral("Image1")).size();
        for (const char* name : kBuiltInSet)
            WritePicture(programDir.path() / name, box);
    }
    void WriteSettings(const std::string& text) const { programDir.write("orv14ini.txt", text); }

    Torv14f1& Start() { return StartWithPrompts(prompts); }

    // Shows the window and makes it the active one, so that key presses reach it; false if it
    // never became active.
    static bool ShowActive(Torv14f1& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        return QTest::qWaitForWindowActive(&w);
    }

    // The same window, answering its boxes through `boxes` instead of the scripted ones.
    Torv14f1& StartWithPrompts(Prompts& boxes)
    {
        const std::string folder = programDir.folder();
        window = std::make_unique<Torv14f1>(
            Services{boxes, random, [folder] { return folder; }, decimalSeparator}, application,
            [this] { ++terminateCalls; }, [this] { ++endProgramCalls; });
        return *window;
    }

    // A control of the window by its name in the form's design; a test without it fails.
    template <typename T = QWidget> T* Find(const char* name) const
    {
        T* control = window->findChild<T*>(QString::fromLatin1(name));
        if (!control)
            throw std::runtime_error(std::string("the window has no ") + name);
        return control;
    }
    QAction* Item(const char* name) const { return Find<QAction>(name); }
    PictureBox* Picture() const { return Find<PictureBox>("Image1"); }

    std::string Label(const char* name) const { return Find<QLabel>(name)->text().toStdString(); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    QPushButton* RightButton() const
    {
        return Button(("buAns" + std::to_string(window->QuizState().CorrectSlot())).c_str());
    }
    QPushButton* WrongButton() const
    {
        return Button(
            ("buAns" + std::to_string((window->QuizState().CorrectSlot() + 1) % 3)).c_str());
    }
};

} // namespace orv14::testing
