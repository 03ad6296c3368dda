/*
 * Drives the real main window with a picture loader made slow, to see what a click does while its
 * picture is still being decoded. Each test puts the loader in once the window is on show, arms a
 * single-shot timer and then clicks; the timer can fire inside the click only if the wait serves
 * events. The loader's counts are shared between the decoding threads and the test, so both sides
 * take its mutex.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "ui/picture_box.h"
#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

// Every decode is counted and takes at least `delay`, so that the window has to wait for it.
struct SlowLoader {
    // Must outlast the 200 and 300 ms timers below, or they would fire after the decode has ended.
    std::chrono::milliseconds delay{600};
    std::mutex mutex;
    std::map<std::string, int> decodes;
    std::map<std::string, int> finished;

    PictureLoader Loader()
    {
        return [this](const std::string& path, const DisplayRequest& request) {
            {
                // Held for the count alone: keeping it through the sleep would make decodes queue
                // up and block the test's own reads.
                std::lock_guard lock(mutex);
                ++decodes[path];
            }
            std::this_thread::sleep_for(delay);
            DisplayPicture picture = LoadForDisplay(path, request);
            std::lock_guard lock(mutex);
            ++finished[path];
            return picture;
        };
    }
    int FinishedOf(const std::string& path)
    {
        std::lock_guard lock(mutex);
        // A path never seen is inserted with 0, so asking about it is fine.
        return finished[path];
    }
    int DecodesOf(const std::string& path)
    {
        std::lock_guard lock(mutex);
        return decodes[path];
    }
};

struct PictureWaitFixture : MainWindowFixture {
    SlowLoader slow;

    // The window's threads use the loader: they end first.
    void TearDown() override { window.reset(); }

    Torv14f1& StartShown()
    {
        WriteBuiltInPictures();
        Torv14f1& w = Start();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.UsePictureLoader(slow.Loader());
        return w;
    }
    std::string NextPicture() const
    {
        const Quiz::DrawnQuestion& next = window->quiz().DrawnAhead().front();
        return programDir.folder() + next.choices.at(next.correctSlot);
    }
};

int OverrideShape()
{
    const QCursor* cursor = QApplication::overrideCursor();
    // Qt's cursor shapes start at 0, so -1 can only mean that no override is set.
    return cursor ? static_cast<int>(cursor->shape()) : -1;
}

} // namespace

TEST_F(PictureWaitFixture, AWaitShowsTheBusyCursorAndTakesTheOneDecodeOfThePicture)
{
    Torv14f1& w = StartShown();
    // Taken before the click, which makes this question the current one.
    const std::string next = NextPicture();
    const std::string expectedAnswer =
        w.quiz().DrawnAhead().front().choices.at(w.quiz().DrawnAhead().front().correctSlot);
    // Neither a shape nor the -1 for no cursor, so a timer that never ran shows up.
    int shapeWhileWaiting = -2;
    int repaintsWhileWaiting = 0;
    QTimer::singleShot(300, &w, [&] {
        shapeWhileWaiting = OverrideShape();
        ++repaintsWhileWaiting; // timers, paints and the close box are served while it waits
    });
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(shapeWhileWaiting, static_cast<int>(Qt::WaitCursor));
    EXPECT_EQ(repaintsWhileWaiting, 1);
    EXPECT_EQ(OverrideShape(), -1) << "the cursor is given back";
    EXPECT_EQ(w.quiz().CurrentAnswer(), expectedAnswer);
    EXPECT_EQ(slow.DecodesOf(next), 1)
        << "the worker's decode and the window's wait are one decode";
    EXPECT_FALSE(Picture()->image().isNull());
}

TEST_F(PictureWaitFixture, TheWindowClosesWhileItWaitsForAPicture)
{
    Torv14f1& w = StartShown();
    const std::string next = NextPicture();
    prompts.answers = {ModalResult::Yes};
    QTimer::singleShot(200, &w, [&] { w.close(); });
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(endProgramCalls, 1);
    EXPECT_EQ(prompts.questions().size(), 1u);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(OverrideShape(), -1);
    // The close comes at 200 ms and a decode takes at least 600.
    EXPECT_EQ(slow.FinishedOf(next), 0) << "the close does not wait for the picture";
}
