// What a screen reader reads: labels by what they show, a wrong answer marked, and the keyboard's
// way through the window. That changes reach it as they happen is seen on the real bus
// (app/tests/a11y_e2e.py): offscreen, Qt tells assistive tools nothing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

QString Name(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

TEST_F(MainWindowFixture, LabelsAreReadByWhatTheyShow)
{
    WriteBuiltInPictures();
    const auto folder = programDir.path() / "R&D <b>100%</b>";
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"})
        WritePicture(folder / name, {8, 8});
    WriteSettings("[Questions]\nWhere=" + folder.string() + "/\n");
    Torv14f1& w = Start();
    // A temporary folder's path may be too long for the label: it is read out whole all the same.
    const QString whole = QString::fromStdString(folder.string() + "/");
    ASSERT_EQ(w.QuizState().QuestionFolder(), whole.toStdString());

    const int wrong = (w.QuizState().CorrectSlot() + 1) % 3;
    QPushButton* wrongButton = Button(("buAns" + std::to_string(wrong)).c_str());
    QTest::mouseClick(wrongButton, Qt::LeftButton);
    EXPECT_EQ(Name(wrongButton), wrongButton->text());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(wrongButton)->text(QAccessible::Description),
              "Wrong answer");

    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(Label("laRtSecondTime"), "Right Second Time: 1");
    for (QLabel* label : Find("clientArea")->findChildren<QLabel*>())
        EXPECT_EQ(Name(label), label == Find<QLabel>("laDataFrom") ? whole : label->text())
            << label->objectName().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(wrongButton)->text(QAccessible::Description),
              "");

    // The folder is read together with what it is.
    const auto relations = QAccessible::queryAccessibleInterface(Find<QLabel>("laDataFrom"))
                               ->relations(QAccessible::Label);
    ASSERT_EQ(relations.size(), 1);
    EXPECT_EQ(relations.front().first->object(), Find<QLabel>("laQsFromLabel"));
}

TEST_F(MainWindowFixture, KeyboardGoesQuitAnswersRestartChoosePicture)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    ASSERT_TRUE(ShowActive(w));
    EXPECT_EQ(QApplication::focusWidget(), Button("buQuit")) << "Quit has the focus first";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Find("Panel1"))->role(), QAccessible::Graphic);
    const std::vector<QWidget*> expected = {
        Button("buAns0"),   Button("buAns1"), Button("buAns2"), Button("buRestart"),
        Button("buChoose"), Find("Panel1"),   Button("buQuit")};
    std::vector<QWidget*> seen;
    // One Tab for each entry. The walk starts on buQuit and the last entry is buQuit again, so
    // seven presses also prove that the order closes into a ring.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The focus is looked up anew for each press, because the previous Tab has moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(seen, expected);
}

} // namespace
