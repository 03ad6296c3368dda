#pragma once
// Feeds the main window its pictures: each question set goes to the preparer as soon as its first
// questions are drawn, and the picture of the question shown is waited for without freezing the
// window.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "picture/preparer.h"

class QWidget;

namespace orv14 {

class PictureFeed {
public:
    // `request` says how pictures are loaded now (fitted or not, the panel's clip, the screen's
    // pixel ratio); it is asked at every picture, so a change of any of them applies to the next.
    // `window` is kept painting while a picture is waited for, once it is on show.
    PictureFeed(const QWidget& window, std::function<DisplayRequest()> request);

    // A new set; its pictures are prepared from the moment its first questions are drawn, which
    // follows at once, so that the workers start on the pictures shown first.
    void QuestionSetInUse(std::vector<std::string> paths);
    // The questions drawn ahead, in the order they will be shown.
    void QuestionsAhead(const std::vector<std::string>& paths);
    // The set is prepared afresh for the request as it is now; nothing prepared is kept.
    void PrepareAfresh();

    // The picture of `path` for the request as it is now. Nothing when the wait was ended by
    // EndWaits.
    std::optional<DisplayPicture> Fetch(const std::string& path);
    // The window is closing: a wait under way ends at once, without its picture.
    void EndWaits() { ended_ = true; }

    // For tests and benchmarks: the worker that prepares the set's pictures ahead.
    const PicturePreparer& Preparer() const { return preparer_; }
    // For tests: pictures are decoded through `loader` from now on; nothing prepared is kept.
    void UsePictureLoader(PictureLoader loader);

    static constexpr std::chrono::milliseconds kWaitSlice{10};
    static constexpr std::chrono::milliseconds kBusyCursorAfter{100};

private:
    static PreparationKey KeyOf(const DisplayRequest& request);
    std::optional<DisplayPicture> Await(const std::string& path, const PreparationKey& key);

    const QWidget& window_;
    std::function<DisplayRequest()> request_;
    PicturePreparer preparer_;
    std::vector<std::string> setPaths_;
    PreparationKey preparedKey_;
    bool pending_ = false; // a new set waits for its first questions to be drawn
    bool ended_ = false;
};

} // namespace orv14
