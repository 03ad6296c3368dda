/*
 * Opens a picture, recognises its kind from its first bytes and hands the stream to the matching
 * decoder. The path overload ends in the stream one, so both refuse unreadable, empty and unknown
 * content alike, with a reason in the result.
 */
#include "picture/picture.h"

#include "picture/internal.h"

#include <cstring>

#include "platform/regular_file.h"

namespace orv14 {

using picture_internal::Failure;

DisplayPicture LoadForDisplay(std::FILE* stream, const DisplayRequest& request)
{
    // The decoder is chosen by the content, never by the name.
    const long start = std::ftell(stream);
    unsigned char magic[3] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, stream);
    std::clearerr(stream);
    // The decoder must see the file from its first byte, so the bytes read as magic are put back
    // by seeking; a stream that cannot seek is refused.
    if (start < 0 || std::fseek(stream, start, SEEK_SET) != 0)
        return Failure("the file cannot be read");
    if (got == 0)
        return Failure("the file is empty");
    if (got == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return picture_internal::LoadJpeg(stream, request);
    if (got >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return picture_internal::LoadBmp(stream, request);
    return Failure("it is not a JPEG or bitmap picture");
}

DisplayPicture LoadForDisplay(const std::string& path, const DisplayRequest& request)
{
    // A FIFO named like a picture must not stall the program.
    OpenedFile file = OpenRegularFile(path);
    switch (file.outcome) {
    case OpenedFile::Outcome::Opened: break;
    case OpenedFile::Outcome::Folder: return Failure("it is a folder, not a picture file");
    case OpenedFile::Outcome::NotAFile: return Failure("it is not a regular file");
    case OpenedFile::Outcome::Missing:
    case OpenedFile::Outcome::Failed:
        return Failure(std::string("the file cannot be opened (") + std::strerror(file.error)
                       + ")");
    }
    // `file` keeps the descriptor until fdopen has succeeded; after that the stream alone must
    // close it.
    std::FILE* stream = ::fdopen(file.fd.get(), "rb");
    if (stream == nullptr)
        return Failure("the file cannot be opened");
    file.fd.release(); // the stream closes it
    // Closes the stream on every way out, also when the fit rule throws.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{stream};
    return LoadForDisplay(stream, request);
}

} // namespace orv14
