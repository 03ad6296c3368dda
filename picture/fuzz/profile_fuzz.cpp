// Random bytes as a picture's embedded colour profile, of each kind of pixels, and as the screen's:
// whatever the profile, setting up its conversion and converting never crashes, and a picture
// keeps its size, its format and, when opaque, its opacity.

#include "picture/colour.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace {

using namespace orv14;
using namespace orv14::picture_internal;

void Check(const ColourConversion& shown)
{
    if (!shown)
        return;
    QImage opaque(9, 4, QImage::Format_RGB32);
    QImage covered(9, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            opaque.setPixel(x, y, qRgb(x * 31, y * 80, 255 - x * 28));
            covered.setPixel(x, y, qPremultiply(qRgba(x * 31, y * 80, 200, x * 30)));
        }
    shown.Apply(opaque);
    shown.Apply(covered);
    if (opaque.size() != QSize(9, 4) || opaque.format() != QImage::Format_RGB32
        || covered.format() != QImage::Format_ARGB32_Premultiplied)
        __builtin_trap();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            if (qAlpha(opaque.pixel(x, y)) != 255 || qAlpha(covered.pixel(x, y)) != x * 30)
                __builtin_trap();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> icc(data, size);
    for (const PixelKind kind :
         {PixelKind::Rgb, PixelKind::Gray, PixelKind::Cmyk, PixelKind::InvertedCmyk}) {
        const ColourPlan plan = PlanColours(icc, kind, {});
        const bool cmyk = kind == PixelKind::Cmyk || kind == PixelKind::InvertedCmyk;
        if (plan.rows && !cmyk)
            __builtin_trap();
        if (plan.rows) {
            std::uint8_t inks[4 * 6];
            for (std::size_t i = 0; i < sizeof inks; ++i)
                inks[i] = std::uint8_t(i * 41);
            std::uint32_t out[6] = {};
            plan.rows.CmykRow(inks, out, 6);
            for (const std::uint32_t word : out)
                if (word >> 24 != 0xFF)
                    __builtin_trap();
        }
        Check(plan.shown);
    }
    // The same bytes as the screen's profile, for an untagged picture.
    const OutputProfile screen = MakeOutputProfile(std::vector<std::uint8_t>(data, data + size));
    Check(PlanColours({}, PixelKind::Rgb, screen).shown);
    return 0;
}
