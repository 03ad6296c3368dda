#pragma once
// The first question's picture, decoded while the toolkit and the main window are set up. Before
// anything of Qt exists, the start-up's own steps (the settings read, the scan, the first draw)
// run once on a quiz of their own that shows nothing and asks nothing, drawing from a generator
// seeded as the window's will be; so the first picture's name is known, and the preparer starts
// on it for the window's designed sizes at a pixel ratio of 1. The window takes the preparer and
// uses what it has under way only where its own start-up asks for the same picture in the same
// way (PictureFeed).

#include <functional>
#include <memory>
#include <string>

#include "platform/random.h"
#include "ui/picture_feed.h"

namespace orv14 {

// Draws as `start` would from its state when this was made, and starts over from that state at
// each Randomize, so that two made from one generator draw alike.
class RepeatableRandom final : public RandomSource {
public:
    explicit RepeatableRandom(const StdRandomSource& start) : start_(start), engine_(start) { }
    void Randomize() override { engine_ = start_; }
    int Random(int n) override { return engine_.Random(n); }

private:
    StdRandomSource start_;
    StdRandomSource engine_;
};

// Runs the start-up's quiz steps for the program's folder, drawing as a RepeatableRandom of
// `seeded` does, and starts `preparer` (a new one when null) on the first picture. Never throws:
// where a step fails, the preparer comes back with nothing started, and the window's own start-up
// reports the failure.
StartedPictures StartFirstPicture(const std::function<std::string()>& programFolder,
                                  const StdRandomSource& seeded,
                                  std::unique_ptr<PicturePreparer> preparer = nullptr);

} // namespace orv14
