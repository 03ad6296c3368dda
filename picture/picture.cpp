#include "picture/picture.h"

#include "picture/internal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv14 {

using picture_internal::Failure;

DisplayPicture LoadForDisplay(std::FILE* stream, const DisplayRequest& request)
{
    // The decoder is chosen by the content, never by the name.
    const long start = std::ftell(stream);
    unsigned char magic[3] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, stream);
    std::clearerr(stream);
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
    // Non-blocking open, so that a FIFO named like a picture cannot stall the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failure(std::string("the file cannot be opened (") + std::strerror(errno) + ")");
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return Failure(folder ? "it is a folder, not a picture file" : "it is not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        ::close(fd);
        return Failure("the file cannot be opened");
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{stream};
    return LoadForDisplay(stream, request);
}

} // namespace orv14
