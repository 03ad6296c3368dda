// A close request from the window system that comes while the close question is up: the window
// must stay whatever the answer, and Yes must still end the program once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QWindow>

#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

// Answers the close question after the window system has asked the window to close, as a click
// on its close box does while the question is up.
class CloseRequestDuringQuestion : public FakePrompts {
public:
    QWidget* window = nullptr;
    int requests = 0;
    ModalResult MessageDlgPos(const std::string& text, int x, int y) override
    {
        QCloseEvent request;
        QCoreApplication::sendEvent(window->windowHandle(), &request);
        ++requests;
        return FakePrompts::MessageDlgPos(text, x, y);
    }
};

TEST_F(MainWindowFixture, CloseRequestWhileAskingLeavesTheWindow)
{
    WriteBuiltInPictures();
    CloseRequestDuringQuestion boxes;
    Torv14f1& w = StartWithPrompts(boxes);
    boxes.window = &w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const struct {
        ModalResult answer;
        bool ends;
    } cases[] = {{ModalResult::No, false},
                 {ModalResult::Cancel, false},
                 {ModalResult::Closed, false},
                 {ModalResult::Yes, true}};
    for (const auto& c : cases) {
        boxes.answers = {c.answer};
        w.close();
        EXPECT_EQ(w.isVisible(), !c.ends) << int(c.answer);
        EXPECT_TRUE(c.ends || (w.windowHandle() && w.windowHandle()->handle())) << int(c.answer);
        EXPECT_EQ(endProgramCalls, c.ends ? 1 : 0) << int(c.answer);
    }
    EXPECT_EQ(boxes.requests, 4);
    EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
}

} // namespace
