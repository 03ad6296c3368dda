#pragma once
// Loading a question picture (JPEG or Windows bitmap) ready for the screen: decoded only as far
// as the box needs it, turned upright by its EXIF orientation, never ending the program.

#include "picture/main_form_sizes.h"

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv14 {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Limits that no picture may pass; checked from the header before any pixel buffer is made.
inline constexpr std::int64_t kMaxPicturePixels = 160'000'000; // medium-format cameras reach 150 MP
inline constexpr int kMaxPictureSide = 65500; // libjpeg's own limit, used for both kinds
// What the decodes running at once may take between them (picture/memory_budget.h), worked out
// from each file's header before anything is allocated. Most decodes need a few megabytes: a
// fitted picture streams through buffers of the box's size, a baseline one at its own size
// decodes only the rows on show. What needs more is a progressive (or multi-scan) JPEG that libjpeg
// decodes whole, for which it keeps every coefficient of the picture: 3 bytes a pixel at 4:2:0, 4
// at 4:2:2, 6 at 4:4:4. The largest picture the program opens (the pixel limit) as a progressive
// 4:4:4 JPEG at its own size needs about 0.9 GiB, and 1 GiB is what one picture alone could take
// before there was a shared budget, so every picture shown then can still be shown alone; all the
// decodes at once now stay within that too. Pictures that large wait for each other; ordinary ones
// run side by side.
inline constexpr std::int64_t kMemoryBudget = 1024LL * 1024 * 1024;
// libjpeg's own check of its whole-image buffers, behind the budget's.
inline constexpr long kJpegMemoryLimit = long(kMemoryBudget);
inline constexpr int kMaxProgressiveScans = 100; // a normal progressive file has about 10
inline constexpr int kMaxJpegWarnings = 1000;
inline constexpr std::int64_t kMaxFittedPixels = 16'000'000; // a fitted picture on the screen

// The box size the fitting rule gives a picture of this natural size (the main window passes its
// own FitImageToBox rule). It is never called with a width or height of 0.
using FitRule = std::function<Size(Size natural)>;

class MemoryBudget;

// The colour profile pictures are shown in: the screen's ICC profile, shared and never changed,
// and an id that is the same for the same bytes. No bytes: sRGB, id 0. Pictures with an embedded
// profile are converted from it; untagged ones count as sRGB.
struct OutputProfile {
    std::shared_ptr<const std::vector<std::uint8_t>> icc;
    std::uint64_t id = 0;
};
OutputProfile MakeOutputProfile(std::vector<std::uint8_t> icc);
// A larger profile, embedded or the screen's, is ignored (the largest real ones are about 1 MB).
inline constexpr std::size_t kMaxProfileBytes = 4 * 1024 * 1024;

struct DisplayRequest {
    FitRule fit; // empty: natural size (no fitting)
    // Natural size: only this top-left region can be seen.
    Size clip{main_form::kPanelWidth, main_form::kPanelHeight};
    double devicePixelRatio = 1.0;
    // The most pixels a picture may have, and may take on the screen at its own size. The fuzz
    // targets lower it: larger sizes only cost them time under the sanitizers.
    std::int64_t maxPixels = kMaxPicturePixels;
    // Where the decode takes its memory from (nullptr: the program's, ProgramMemoryBudget()), and
    // whether the user is waiting for it (it then goes before pictures prepared ahead).
    MemoryBudget* budget = nullptr;
    bool urgent = false;
    OutputProfile output;
};

struct DisplayPicture {
    bool ok = false;
    std::string reason; // why it cannot be shown, a short sentence
    Size natural; // the picture's own size, after EXIF orientation
    Size box; // fitted: fit(natural); natural: == natural
    // Fitted: box * dpr device pixels, area-averaged (enlarged smoothly when the box is larger
    // than the picture). Natural: the top-left min(natural, clip) region, at dpr (dpr 1: the
    // exact pixels). Its devicePixelRatio() is the request's.
    QImage image;
};

// Never throws for anything in the file; a picture that cannot be shown comes back with ok ==
// false and a reason. (The fit rule's own exceptions pass through.)
DisplayPicture LoadForDisplay(const std::string& path, const DisplayRequest& request);

// The same from an open stream positioned at the start of the picture.
DisplayPicture LoadForDisplay(std::FILE* stream, const DisplayRequest& request);

// The JPEG DCT scale, as M of M/8 with M in {1, 2, 4, 8}: the smallest whose output
// (ceil(size * M / 8)) still covers the target. A target larger than the picture gives 8: the
// DCT never enlarges.
int ChooseDctScale(Size picture, Size target);

// EXIF orientation (1..8) from the body of an APP1 segment (starting with "Exif\0\0"); 1 when
// the data is missing, garbled or out of range.
int ExifOrientation(const std::uint8_t* data, std::size_t size);

} // namespace orv14
