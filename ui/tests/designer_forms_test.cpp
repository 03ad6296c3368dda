// The forms as Designer keeps them: each Designer file, read and saved again by Designer's own form
// editor, gives uic the same form; Designer's preview (its form builder) shows every caption whole,
// in the fonts the program gives it.
#include <QDesignerComponents>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerFormWindowManagerInterface>
#include <QDesignerIntegration>
#include <QDesignerPropertyEditorInterface>
#include <QDesignerWidgetBoxInterface>
#include <QFile>
#include <QFormBuilder>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/designed_form.h"
#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

QString FormPath(const char* file)
{
    // The source folder is joined to the text as a literal at compile time, so the tests read the
    // forms in the source tree and not a copy from the build.
    return QStringLiteral(ORV14_SOURCE_DIR "/ui/") + QLatin1String(file);
}

// A file that cannot be opened gives the same empty array as an empty file; the save test asserts
// that the text is not empty before it goes on.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the build's uic makes of a Designer file.
QByteArray Uic(const QString& path)
{
    QProcess uic;
    uic.start(QStringLiteral(ORV14_UIC), {path});
    // waitForFinished gives false when uic cannot start as well as when it runs past 60 seconds.
    // The text returned on failure begins with "uic failed: ", which the caller tells from a real
    // header by its first two characters.
    if (!uic.waitForFinished(60000) || uic.exitStatus() != QProcess::NormalExit
        || uic.exitCode() != 0)
        return "uic failed: " + uic.readAllStandardError();
    return uic.readAllStandardOutput();
}

std::vector<std::string> Comments(const QByteArray& xml)
{
    std::vector<std::string> comments;
    QXmlStreamReader reader(xml);
    // Malformed XML ends the loop too, since the reader is at its end once it has met an error;
    // the comments found up to there are returned.
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::Comment)
            comments.push_back(reader.text().toString().toStdString());
    return comments;
}

// Designer's own form editor, set up as the Designer application sets it up, without its windows.
class DesignerEditor {
public:
    // The core comes first because each later part is made with it. The task menu and the
    // integration get the core as their parent and go with it; the widget box and the property
    // editor have no parent, so this class owns them.
    DesignerEditor()
    {
        QDesignerComponents::initializeResources();
        core_ = QDesignerComponents::createFormEditor(nullptr);
        widgetBox_.reset(QDesignerComponents::createWidgetBox(core_, nullptr));
        core_->setWidgetBox(widgetBox_.get());
        QDesignerComponents::createTaskMenu(core_, core_);
        QDesignerComponents::initializePlugins(core_);
        propertyEditor_.reset(QDesignerComponents::createPropertyEditor(core_, nullptr));
        core_->setPropertyEditor(propertyEditor_.get());
        new QDesignerIntegration(core_, core_);
    }
    ~DesignerEditor()
    {
        // Members are destroyed only after this body, which would be after the core is deleted.
        // The two panels are therefore released by hand while the core they were made with still
        // lives.
        propertyEditor_.reset();
        widgetBox_.reset();
        delete core_;
    }

    // When the form cannot be opened or read, file stays empty and warnings says why.
    struct Saved {
        QByteArray file;
        QStringList warnings; // what Designer said while it read the form
    };

    // The file Designer writes when the form is opened and saved.
    Saved OpenAndSave(const QString& path)
    {
        Saved saved;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            saved.warnings << QStringLiteral("cannot open ") + path;
            return saved;
        }
        std::unique_ptr<QDesignerFormWindowInterface> window(
            core_->formWindowManager()->createFormWindow(nullptr));
        // The handler writes through this pointer into the local result, so it is set before the
        // handler goes in and cleared after the old handler is back. Only messages given while the
        // form is read are collected, not those from making the window or from saving.
        heard_ = &saved.warnings;
        const QtMessageHandler before = qInstallMessageHandler(Hear);
        QString error;
        const bool read = window->setContents(&file, &error);
        qInstallMessageHandler(before);
        heard_ = nullptr;
        if (!read)
            saved.warnings << error;
        else
            saved.file = window->contents().toUtf8();
        return saved;
    }

private:
    // Qt takes a plain function as message handler, hence a static method and a static pointer.
    // Debug messages are dropped; other kinds are kept, and any one of them fails the save test,
    // which expects an empty list.
    static void Hear(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && heard_)
            *heard_ << message;
    }

    static inline QStringList* heard_ = nullptr;
    QDesignerFormEditorInterface* core_ = nullptr;
    std::unique_ptr<QDesignerWidgetBoxInterface> widgetBox_;
    std::unique_ptr<QDesignerPropertyEditorInterface> propertyEditor_;
};

struct FormCase {
    const char* file;
    const char* form; // the object name DesignedForm knows it by
};

// The forms with captions; the help viewer's form holds only its text browser.
const FormCase kCaptionedForms[] = {
    {"orv14u1.ui", "orv14f1"},
    {"ChangeSetDialogU1.ui", "ChangeSetDialogF1"},
    {"HowToChooseU1.ui", "HowToChooseF1"},
};

// The save test takes all four files, the help viewer's too, since it needs no captions.
const char* const kFormFiles[] = {"orv14u1.ui", "ChangeSetDialogU1.ui", "HowToChooseU1.ui",
                                  "help_viewer.ui"};

// GoogleTest allows only letters, digits and underscores in a parameter's name, so the text from
// the first dot on is cut: "help_viewer.ui" becomes "help_viewer".
std::string BaseName(const std::string& file)
{
    return file.substr(0, file.find('.'));
}

class DesignerSaveTest : public ::testing::TestWithParam<const char*> {
protected:
    // One editor serves all the files of the suite. It is deleted at the end of the suite and not
    // left to the destruction of statics after main.
    static void SetUpTestSuite() { editor_ = std::make_unique<DesignerEditor>(); }
    static void TearDownTestSuite() { editor_.reset(); }

    static inline std::unique_ptr<DesignerEditor> editor_;
};

TEST_P(DesignerSaveTest, DesignerSavesTheFormUnchanged)
{
    const char* const name = GetParam();
    const QString original = FormPath(name);
    const QByteArray text = ReadAll(original);
    ASSERT_FALSE(text.isEmpty()) << original.toStdString();
    // Designer keeps no comment: the reasons for a form's properties live in its unit.
    EXPECT_EQ(Comments(text), std::vector<std::string>());

    const DesignerEditor::Saved saved = editor_->OpenAndSave(original);
    EXPECT_EQ(saved.warnings, QStringList());
    ASSERT_FALSE(saved.file.isEmpty());
    // Under the same name, so that uic's header names the same file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString again = dir.filePath(QLatin1String(name));
    QFile out(again);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(saved.file);
    // Closing writes out what is still buffered; uic reads the file from another process and could
    // otherwise see only part of it.
    out.close();
    const QByteArray before = Uic(original);
    // A header from uic starts with a comment. Without this check, two runs that failed with the
    // same message would compare equal and the test would pass.
    ASSERT_TRUE(before.startsWith("/*")) << before.toStdString();
    EXPECT_EQ(Uic(again).toStdString(), before.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Forms, DesignerSaveTest, ::testing::ValuesIn(kFormFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return BaseName(info.param);
                         });

class DesignerPreviewTest : public ::testing::TestWithParam<FormCase> { };

TEST_P(DesignerPreviewTest, ShowsEveryCaptionWholeInTheProgramsFonts)
{
    QFile file(FormPath(GetParam().file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QFormBuilder builder;
    const std::unique_ptr<QWidget> preview(builder.load(&file));
    ASSERT_NE(preview, nullptr) << builder.errorString().toStdString();
    // The preview is never shown, and the fonts of a style sheet take effect only when a widget is
    // polished, so this must come before any font is read.
    preview->ensurePolished();
    const DesignedForm program{QLatin1String(GetParam().form)};

    EXPECT_EQ(preview->font().pixelSize(), program.FontPixels());
    int captions = 0;
    // Only labels and push buttons give a caption here; other widgets, and those with an empty
    // text, are passed over.
    for (const QWidget* control : preview->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<const QLabel*>(control);
        const auto* button = qobject_cast<const QPushButton*>(control);
        const QString caption = label ? label->text() : button ? button->text() : QString();
        if (caption.isEmpty())
            continue;
        ++captions;
        const std::string name = control->objectName().toStdString();
        // A caption exactly as wide as its control still counts as whole. The height is checked
        // against a single line of the font.
        EXPECT_LE(CaptionWidth(*control), control->width())
            << name << ": " << caption.toStdString();
        EXPECT_LE(control->fontMetrics().height(), control->height()) << name;
        EXPECT_EQ(control->font().pixelSize(), program.FontPixels(control->objectName())) << name;
    }
    // Guards against a form in which no caption was found, where the loop would check nothing and
    // the test would pass.
    EXPECT_GT(captions, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, DesignerPreviewTest, ::testing::ValuesIn(kCaptionedForms),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                             return BaseName(info.param.file);
                         });

int RedPixels(const QImage& image)
{
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 1 or 0. A pixel of (208, 0, 0) counts; white does not, because
            // its green and blue are 255, and neither does a dark red of 180 or less.
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    return red;
}

// The form's style sheet gives fonts only: the palette that marks a wrong answer still colours its
// caption.
TEST_F(MainWindowFixture, WrongAnswerIsDrawnRedUnderTheFormsStyleSheet)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    ASSERT_TRUE(ShowActive(w));
    QPushButton* wrong = WrongButton();
    QTest::mouseClick(wrong, Qt::LeftButton);
    EXPECT_GT(RedPixels(wrong->grab().toImage()), 0);
    // The right button serves as the control: with no red there, the red on the wrong button comes
    // from its marking and not from the look of buttons in general.
    EXPECT_EQ(RedPixels(RightButton()->grab().toImage()), 0);
}

} // namespace
