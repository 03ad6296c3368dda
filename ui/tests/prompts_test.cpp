// The real message boxes: text shown exactly as composed, and where they sit once shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "ui/application.h"
#include "ui/qt_prompts.h"

using namespace orv14;

namespace {

// What a box showed while it was open, kept for checks that run after it has closed.
struct SeenBox {
    QString title;
    QString text;
    Qt::TextFormat boxFormat = Qt::AutoText;
    Qt::TextFormat labelFormat = Qt::AutoText;
    QRect frame;
    QSize sizeHint;
};

// Waits for the modal box that `open` shows, notes what it shows once it is on the screen, and
// presses `answer`.
SeenBox Answer(const std::function<void()>& open, QMessageBox::StandardButton answer)
{
    SeenBox seen;
    QTimer timer;
    int ticks = 0;
    // The box runs its own event loop inside open(), which returns only once the box is closed.
    // The looking and the pressing are therefore left to a timer started beforehand.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            // After 500 ticks of 10 ms, about 5 seconds, any modal widget that is not a visible
            // message box is closed, so that open() can return instead of hanging the test.
            if (++ticks > 500 && QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
            return;
        }
        timer.stop();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.boxFormat = box->textFormat();
        // Found by the name Qt gives the label inside the box. If there is none, labelFormat stays
        // AutoText and a check for PlainText fails.
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            seen.labelFormat = label->textFormat();
        seen.frame = box->frameGeometry();
        // Pressed from the next pass of the event loop, so that this handler has returned before
        // the box closes.
        QTimer::singleShot(0, box->button(answer), &QAbstractButton::click);
    });
    timer.start(10);
    open();
    return seen;
}

QPoint Centre(QRect r)
{
    // Halves are cut to whole pixels: a width of 301 gives 150. The notice test therefore allows a
    // centre to be one pixel off.
    return r.topLeft() + QPoint(r.width() / 2, r.height() / 2);
}

struct NoticeRow {
    const char* name;
    std::string text;
    QString shown;
};

class RealNoticeTest : public ::testing::TestWithParam<NoticeRow> { };

TEST_P(RealNoticeTest, PlainTextCentredOnTheScreen)
{
    Application application;
    application.Title = "ORV14";
    QtPrompts boxes(application);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (bool error : {false, true}) {
        const SeenBox seen = Answer(
            [&] { error ? boxes.ShowError(GetParam().text) : boxes.ShowMessage(GetParam().text); },
            QMessageBox::Ok);
        EXPECT_EQ(seen.title, "ORV14");
        // The text comes out with each carriage return as a line feed and is otherwise unchanged,
        // markup and ampersands included.
        EXPECT_EQ(seen.text, GetParam().shown);
        EXPECT_EQ(seen.boxFormat, Qt::PlainText);
        EXPECT_EQ(seen.labelFormat, Qt::PlainText);
        const QPoint off = Centre(seen.frame) - Centre(area);
        EXPECT_LE(std::abs(off.x()), 1) << (error ? "error box " : "notice ") << off.x();
        EXPECT_LE(std::abs(off.y()), 1) << (error ? "error box " : "notice ") << off.y();
    }
}

const NoticeRow kNotices[] = {
    {"markup_in_a_name", "Cannot show <b>Robin.jpg</b> & 100% of it\rSecond line",
     "Cannot show <b>Robin.jpg</b> & 100% of it\nSecond line"},
    {"short", "OK?", "OK?"},
    {"long_lines", std::string(300, 'x') + "\r\r" + std::string(40, 'y'),
     QString(300, QLatin1Char('x')) + "\n\n" + QString(40, QLatin1Char('y'))},
};

INSTANTIATE_TEST_SUITE_P(Rows, RealNoticeTest, ::testing::ValuesIn(kNotices),
                         [](const ::testing::TestParamInfo<NoticeRow>& info) {
                             // gtest makes this part of the test's name, so row names must be
                             // unique and hold no spaces.
                             return std::string(info.param.name);
                         });

TEST(RealQuestion, KeepsItsCornerAtTheGivenPlace)
{
    Application application;
    QtPrompts boxes(application);
    // Starts as something other than the expected No, so the check proves that the pressed button
    // was passed back.
    ModalResult result = ModalResult::Closed;
    const SeenBox seen = Answer(
        [&] { result = boxes.MessageDlgPos("Sure <really> & 50%?", kQuestionX, kQuestionY); },
        QMessageBox::No);
    EXPECT_EQ(result, ModalResult::No);
    EXPECT_EQ(seen.title, "Confirm");
    EXPECT_EQ(seen.text, "Sure <really> & 50%?");
    EXPECT_EQ(seen.boxFormat, Qt::PlainText);
    // The place is that of the outer frame, not of the area inside it.
    EXPECT_EQ(seen.frame.topLeft(), QPoint(kQuestionX, kQuestionY));
}

} // namespace
