#pragma once
// One fuzz input through a decoder in each way the window asks for a picture.

#include "picture/fit.h"
#include "picture/internal.h"
#include "picture/main_form_sizes.h"

#include <cstdio>

namespace orv14::picture_fuzz {

// Sizes up to the real limit only cost time under the sanitizers; the limit's own code is the same.
inline constexpr std::int64_t kFuzzMaxPixels = 8'000'000;

template <typename Decoder> void Run(const std::uint8_t* data, std::size_t size, Decoder decode)
{
    if (size == 0)
        return;
    DisplayRequest natural;
    natural.maxPixels = kFuzzMaxPixels;
    DisplayRequest fitted = natural;
    fitted.fit = FitRuleForBox(main_form::kBoxWidth, main_form::kBoxHeight);
    DisplayRequest sharp = fitted;
    sharp.devicePixelRatio = 2.0;
    for (const DisplayRequest* request : {&natural, &fitted, &sharp}) {
        std::FILE* f = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
        if (f == nullptr)
            return;
        const DisplayPicture p = decode(f, *request);
        std::fclose(f);
        // A result is either a picture of the promised size or a reason, never both or neither.
        if (p.ok == p.reason.empty() && p.ok != p.image.isNull())
            continue;
        __builtin_trap();
    }
}

} // namespace orv14::picture_fuzz
