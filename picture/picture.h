#pragma once
// Loading a question picture (JPEG or Windows bitmap) ready for the screen: decoded only as far
// as the box needs it, turned upright by its EXIF orientation, never ending the program.

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace orv14 {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Limits that no picture may pass; checked from the header before any pixel buffer is made.
inline constexpr std::int64_t kMaxPicturePixels = 160'000'000; // medium-format cameras reach 150 MP
inline constexpr int kMaxPictureSide = 65500; // libjpeg's own limit, used for both kinds
// What one picture may take while it is decoded, worked out from its header before anything is
// allocated. A bitmap or a baseline JPEG needs only a few buffers of the box's size whatever the
// file. A progressive (or multi-scan) JPEG needs more, unless it is reduced to an eighth or less
// and its first scan is read alone (dc_scan.cpp): libjpeg keeps every coefficient of the picture,
// 3 bytes a pixel at 4:2:0. 256 MiB holds that for pictures up to about 85 megapixels (42 at
// 4:4:4), above what cameras people share produce. The preparer decodes up to five pictures at once
// (four workers ahead and one on demand), so five such pictures decoded together would take 1.25
// GiB.
inline constexpr std::int64_t kPictureMemoryBudget = 256LL * 1024 * 1024;
// libjpeg's whole-image buffers
inline constexpr long kJpegMemoryLimit = long(kPictureMemoryBudget);
inline constexpr int kMaxProgressiveScans = 100; // a normal progressive file has about 10
inline constexpr int kMaxJpegWarnings = 1000;
inline constexpr std::int64_t kMaxFittedPixels = 16'000'000; // a fitted picture on the screen

// The box size the fitting rule gives a picture of this natural size (the main window passes its
// own FitImageToBox rule). It is never called with a width or height of 0.
using FitRule = std::function<Size(Size natural)>;

struct DisplayRequest {
    FitRule fit; // empty: natural size (no fitting)
    Size clip{385, 209}; // natural size: only this top-left region can be seen
    double devicePixelRatio = 1.0;
    // The most pixels a picture may have, and may take on the screen at its own size. The fuzz
    // targets lower it: larger sizes only cost them time under the sanitizers.
    std::int64_t maxPixels = kMaxPicturePixels;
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
