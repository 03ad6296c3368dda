#pragma once
// The first question's picture, decoded while the toolkit and the main window are set up. Before
// anything of Qt exists, the start-up's own steps (the settings read, the scan, the first draw)
// run once on a quiz of their own that shows nothing and asks nothing, drawing from a generator
// seeded as the window's will be; so the first picture's name is known, and the preparer starts
// on it for the window's designed sizes at a pixel ratio of 1. The window takes the preparer and
// uses what it has under way only where its own start-up asks for the same picture in the same
// way (PictureFeed).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/random.h"
#include "ui/picture_feed.h"

namespace orv14 {

// A generator seeded when it is made; Randomize seeds it again with that seed, so that two made
// with one seed draw alike.
class RepeatableRandom final : public RandomSource {
public:
    explicit RepeatableRandom(std::uint32_t seed) : seed_(seed), engine_(seed) { }
    void Randomize() override { engine_ = StdRandomSource(seed_); }
    int Random(int n) override { return engine_.Random(n); }

private:
    std::uint32_t seed_;
    StdRandomSource engine_;
};

// A seed from the clock, as the program's generator is seeded.
std::uint32_t ClockSeed();

// Runs the start-up's quiz steps for the program's folder and `seed`, and starts `preparer` (a
// new one when null) on the first picture. Never throws: where a step fails, the preparer comes
// back with nothing started, and the window's own start-up reports the failure.
StartedPictures StartFirstPicture(const std::function<std::string()>& programFolder,
                                  std::uint32_t seed,
                                  std::unique_ptr<PicturePreparer> preparer = nullptr);

} // namespace orv14
