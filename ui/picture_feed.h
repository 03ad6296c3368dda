#pragma once
// Feeds the main window its pictures: each question set goes to the preparer when its first
// picture is asked for, which is decoded before anything else, and the picture of the question
// shown is waited for without freezing the window.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/preparer.h"
#include "ui/screen_profile.h"

class QWidget;

namespace orv14 {

// A preparer made before the window, and what it was started on: the set, the picture asked for
// first and how (the set empty: nothing).
struct StartedPictures {
    std::unique_ptr<PicturePreparer> preparer;
    std::vector<std::string> set;
    std::string first;
    PreparationKey key;
};

class PictureFeed : public QObject {
    Q_OBJECT

public:
    // `request` says how pictures are loaded now (fitted or not, the panel's clip, the screen's
    // pixel ratio); it is asked at every picture, so a change of any of them applies to the next.
    // The colours are the window's screen's profile (ScreenProfile), asked at every picture too.
    // `window` is kept painting while a picture is waited for, once it is on show.
    // `started`: the preparer to use (a new one when it has none); what it was started on stands
    // when the first set and picture asked for are those, in the same way.
    PictureFeed(const QWidget& window, std::function<DisplayRequest()> request,
                StartedPictures started = {});

    // A new set; its pictures are prepared from its first Fetch on, the questions drawn by then
    // first.
    void QuestionSetInUse(std::vector<std::string> paths);
    // The questions drawn ahead, in the order they will be shown.
    void QuestionsAhead(const std::vector<std::string>& paths);
    // The set is prepared afresh for the request as it is now; nothing prepared is kept.
    // `shownFirst`: the picture asked for at once, which goes before everything else.
    void PrepareAfresh(std::string shownFirst = {});

    // The picture of `path` for the request as it is now. Nothing when the wait was ended by
    // EndWaits.
    std::optional<DisplayPicture> Fetch(const std::string& path);
    // The window is closing: a wait under way ends at once, without its picture.
    void EndWaits() { ended_ = true; }

    // For tests and benchmarks: the worker that prepares the set's pictures ahead.
    const PicturePreparer& Preparer() const { return preparer_; }
    // For tests: pictures are decoded through `loader` from now on; nothing prepared is kept.
    void UsePictureLoader(PictureLoader loader);
    // For tests: the profile pictures are shown in comes from `profile` from now on.
    void UseOutputProfile(std::function<OutputProfile()> profile);

signals:
    // A picture has been prepared (or found not to be showable) for the request in use, on the
    // preparer's threads; told on the feed's own thread. Not told: a decode that began before the
    // feed was made (the start-up's first picture, started before the window).
    void PictureReady(const QString& path);

public:
    static constexpr std::chrono::milliseconds kWaitSlice{10};
    static constexpr std::chrono::milliseconds kBusyCursorAfter{100};
    // The questions drawn at an answer go to the preparer this long after it, once the answer's
    // picture is on the screen: the newest is eight answers away, and its decode must not take
    // the processor from the window and the display meanwhile.
    static constexpr std::chrono::milliseconds kAheadAfter{50};

    // What of a request decides whether a prepared picture serves it.
    static PreparationKey KeyOf(const DisplayRequest& request);
    // The window's request: fitted to `box` or at natural size, seen through `clip`. The early
    // start makes the same one, so that its key matches the window's.
    static DisplayRequest RequestFor(bool stretch, Size box, Size clip, double devicePixelRatio);

private:
    // The window's request, in the colours of the screen it is on.
    DisplayRequest Request();
    std::optional<DisplayPicture> Await(const std::string& path, const PreparationKey& key);

    const QWidget& window_;
    std::function<DisplayRequest()> request_;
    ScreenProfile screenProfile_;
    std::function<OutputProfile()> outputProfile_;
    std::unique_ptr<PicturePreparer> ownPreparer_;
    PicturePreparer& preparer_;
    StartedPictures started_; // without its preparer, until the first picture is asked for
    std::vector<std::string> setPaths_;
    std::vector<std::string> ahead_; // the questions drawn last
    QTimer aheadTimer_;
    PreparationKey preparedKey_;
    bool pending_ = false; // a new set waits for its first picture to be asked for
    bool ended_ = false;
};

} // namespace orv14
