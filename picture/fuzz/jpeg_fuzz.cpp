/*
 * Runs each fuzz input through the JPEG decoder, using the shared runner.
 */
#include "picture/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orv14::picture_fuzz::Run(data, size, orv14::picture_internal::LoadJpeg);
    return 0;
}
