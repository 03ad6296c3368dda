#pragma once
// Reading regular files without ever waiting on them: the settings file, the help file and the
// question pictures are all opened here. A FIFO, a device, a socket or a folder at the path is
// refused before it is opened (a FIFO would make a reader wait for a writer, a device may never
// end), and once more on what was opened, as the path may have changed in between; opening itself
// does not wait.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace orv14 {

// An open file descriptor, closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) { }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int get() const { return fd_; }
    void reset(int fd = -1);
    // Hands the descriptor over; it is no longer closed here.
    int release() { return std::exchange(fd_, -1); }
    // Closes and reports whether the close went well (it can report a deferred write error).
    bool close();

private:
    int fd_;
};

struct OpenedFile {
    enum class Outcome { Opened, Missing, Folder, NotAFile, Failed } outcome = Outcome::Missing;
    FileDescriptor fd; // Opened: the file, at its start, for reading
    std::uint64_t size = 0; // Opened: its size when it was opened
    int error = 0; // Missing, Failed: the system's error number
};
OpenedFile OpenRegularFile(const std::string& path);

// A whole regular file. With no `maxBytes`, of any size that fits in memory.
struct RegularFileRead {
    enum class Outcome { Read, Missing, NotAFile, TooLarge, Failed } outcome = Outcome::Missing;
    std::string bytes; // Read: the file's bytes
    std::string reason; // Failed: the system's text for the error
};
RegularFileRead ReadRegularFile(const std::string& path,
                                std::size_t maxBytes = std::string().max_size());

} // namespace orv14
