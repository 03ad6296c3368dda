#pragma once
// The part every reader's fuzz check shares: the reader run on the bytes as a stream.

#include "picture/jpeg_internal.h"

#include <cstdio>
#include <string>

namespace orv14::picture_fuzz {

// Whether `read(file, &reason)` took the file. A damaged file must come with its reason, and a
// file that `mustBeRead` must be taken.
template <typename Read> bool ReaderTakes(const std::string& jpeg, bool mustBeRead, Read read)
{
    std::FILE* f = ::fmemopen(const_cast<char*>(jpeg.data()), jpeg.size(), "rb");
    if (f == nullptr)
        return false;
    std::string reason;
    const picture_internal::DcScanResult result = read(f, &reason);
    std::fclose(f);
    if (result == picture_internal::DcScanResult::Damaged && reason.empty())
        __builtin_trap();
    if (result != picture_internal::DcScanResult::Done && mustBeRead)
        __builtin_trap();
    return result == picture_internal::DcScanResult::Done;
}

} // namespace orv14::picture_fuzz
