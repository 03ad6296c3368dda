#pragma once
// Embedded colour profiles: what the decoders hand over, and the conversion of what is shown to
// the request's output profile. Little CMS stays behind this header.

#include "picture/picture.h"

#include <cstdint>
#include <memory>
#include <span>

namespace orv14::picture_internal {

// The pixels a profile describes: RGB (bitmaps and colour JPEGs), gray (one channel, shown as
// equal R, G and B), CMYK as libjpeg gives it (Inverted: Adobe's, 255 is no ink).
enum class PixelKind { Rgb, Gray, Cmyk, InvertedCmyk };

struct ColourTransform;

// One way of converting pixels, made once per pair of profiles and shared by every decode (the
// transforms keep no per-call state). Empty: nothing to convert.
class ColourConversion {
public:
    ColourConversion() = default;
    explicit ColourConversion(std::shared_ptr<const ColourTransform> t) : t_(std::move(t)) { }
    explicit operator bool() const { return t_ != nullptr; }
    // An RGB32 or premultiplied ARGB32 picture, in place.
    void Apply(QImage& image) const;
    // `count` pixels of CMYK (4 bytes each) into ARGB32 words.
    void CmykRow(const std::uint8_t* cmyk, std::uint32_t* out, int count) const;

private:
    std::shared_ptr<const ColourTransform> t_;
};

// Where a picture's colours are converted: CMYK rows as they are decoded (the naive conversion
// to RGB loses what the profile needs), everything else on the finished picture, so that only
// what is shown is converted. Both empty when the picture is shown as it is.
struct ColourPlan {
    ColourConversion rows;
    ColourConversion shown;
};

// For a picture of `kind` with this embedded profile (empty: none) shown in `output`. A profile
// that cannot be used (damaged, too large, of other pixels, not a device's) is ignored: the
// picture counts as untagged. Never throws.
ColourPlan PlanColours(std::span<const std::uint8_t> embedded, PixelKind kind,
                       const OutputProfile& output);

// The finished picture in its colours (a failed picture as it is).
DisplayPicture InColour(DisplayPicture picture, const ColourConversion& shown);

} // namespace orv14::picture_internal
