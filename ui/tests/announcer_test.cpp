// What a screen reader is told after each answer and of the first question: the words, and the
// object that carries them. That Orca speaks them is seen in app/tests/orca_e2e.py.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QTest>

#include "ui/announcer.h"
#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

// Where the focus is each time the object it watches is shown.
class FocusWhenShown : public QObject {
    Q_OBJECT

public:
    QWidget* focus = nullptr;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            focus = QApplication::focusWidget();
        return false;
    }
};

TEST(AnswerAnnouncement, TellsTheOutcome)
{
    const struct {
        AnswerOutcome outcome;
        std::string expected;
    } cases[] = {
        {{false, "R&D <b>", {}, {}, {}}, "Wrong: R&D <b>"},
        // Only a right answer has a next question and a score to tell.
        {{false,
          "Blue",
          {"Red", "Green", "Cyan"},
          "Problems done: 3",
          "Percent right first time: 0.0"},
         "Wrong: Blue"},
        {{true,
          "Blue",
          {"Red", "Green", "Cyan"},
          "Problems done: 3",
          "Percent right first time: 66.7"},
         "Right: Blue. Next: Red, Green, Cyan. Problems done: 3. Percent right first time: 66.7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnswerAnnouncement(c.outcome), c.expected);
}

TEST_F(MainWindowFixture, AnswerKeysAreAnnouncedByANotificationThatTakesNoRoomOrFocus)
{
    // Names that a button shows otherwise than they are said: its caption doubles the '&'.
    const auto folder = programDir.path() / "set";
    for (const char* name : {"R&D.bmp", "b&b.bmp", "c&.bmp", "&d.bmp", "e&e.bmp", "f&&.bmp"})
        WritePicture(folder / name, {8, 8});
    WriteSettings("[Questions]\nWhere=" + folder.string() + "/\n");
    Torv14f1& w = Start();
    ASSERT_EQ(Label("laDataFrom"), folder.string() + "/");
    ASSERT_TRUE(ShowActive(w));
    QWidget* focusBefore = QApplication::focusWidget();
    QWidget* notification = Find("announcement");
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(notification);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::Notification);
    EXPECT_EQ(notification->focusPolicy(), Qt::NoFocus);

    QPushButton* wrong = WrongButton();
    const int wrongKey = Qt::Key_1 + wrong->objectName().back().digitValue();
    QTest::keyClick(&w, static_cast<Qt::Key>(wrongKey));
    EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(),
              "Wrong: " + wrong->accessibleName().toStdString());

    QPushButton* right = RightButton();
    const QString answered = right->accessibleName();
    QTest::keyClick(&w, static_cast<Qt::Key>(Qt::Key_1 + right->objectName().back().digitValue()));
    ASSERT_EQ(Label("laPrbsDone"), "Problems done: 1");
    const auto name = [&w](int slot) {
        return QString::fromStdString(Quiz::CaptionFromFileName(w.QuizState().ChoiceNames()[slot]));
    };
    const QString expected =
        QStringLiteral("Right: %1. Next: %2, %3, %4. %5. %6")
            .arg(answered, name(0), name(1), name(2), QString::fromStdString(Label("laPrbsDone")),
                 QString::fromStdString(Label("laPercFirst")));
    EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(), expected.toStdString());
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 0.0");

    // Nothing a sighted user sees: no size; the focus stays where the keys left it.
    EXPECT_TRUE(notification->isVisible());
    EXPECT_TRUE(notification->size().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), focusBefore);
}

// A screen reader speaks the window and its focus as the window gets the focus: the question's
// names come once it has it, after the focus, so that the two do not cut each other off.
TEST_F(MainWindowFixture, TheFirstQuestionIsToldOnceTheWindowHasTheFocus)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    QWidget* notification = Find("announcement");
    FocusWhenShown told;
    notification->installEventFilter(&told);
    QApplication::processEvents();
    EXPECT_FALSE(notification->isVisible()) << "told before the window was shown";

    ASSERT_TRUE(ShowActive(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notification->isVisible(); }));
    const auto& names = w.QuizState().ChoiceNames();
    std::string expected = "Next: ";
    for (int slot = 0; slot < 3; ++slot) {
        expected += Quiz::CaptionFromFileName(names[slot]) + (slot < 2 ? ", " : "");
        EXPECT_EQ(Button(("buAns" + std::to_string(slot)).c_str())->accessibleName().toStdString(),
                  Quiz::CaptionFromFileName(names[slot]));
    }
    EXPECT_EQ(notification->accessibleName().toStdString(), expected);
    EXPECT_EQ(told.focus, Button("buQuit"));

    // Told once: the window getting the focus again tells nothing new.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    told.focus = nullptr;
    ASSERT_TRUE(ShowActive(w));
    QTest::qWait(2 * kQuestionAfterFocus.count());
    EXPECT_EQ(told.focus, nullptr);
}

} // namespace

#include "announcer_test.moc"
