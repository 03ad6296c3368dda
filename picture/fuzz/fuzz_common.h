#pragma once
// One fuzz input through a decoder in each way the window asks for a picture.

#include "picture/internal.h"

#include <cmath>
#include <cstdio>

namespace orv14::picture_fuzz {

inline Size FitToBox(Size natural)
{
    const float heightRatio = static_cast<float>(207.0 / natural.height);
    const float widthRatio = static_cast<float>(383.0 / natural.width);
    const float scale = heightRatio > widthRatio ? widthRatio : heightRatio;
    return {static_cast<int>(std::trunc(natural.width * double(scale))),
            static_cast<int>(std::trunc(natural.height * double(scale)))};
}

template <typename Decoder>
void Run(const std::uint8_t* data, std::size_t size, Decoder decode)
{
    if (size == 0)
        return;
    DisplayRequest natural;
    DisplayRequest fitted;
    fitted.fit = FitToBox;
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
