// Writes one key of an INI file as the program does, for the kill tests. Started as root, it first
// becomes "nobody", whom the permission bits of a read-only folder do stop.
//
// rewrite_child <file> <section> <key> <value>
//     between two calls of getppid that a tracer can find, so that it can stop the write at each
//     of its system calls in turn; exit 0 when written, 1 when it raised
// rewrite_child --kill-in-write <file> <section> <key> <value> <cut> <last>
//     kills itself from a second thread as soon as the byte at offset <cut> has changed while the
//     one at <last> has not yet: inside the one write that rewrites the file from the changed line
//     on. Exit 4 when the write ended first.
// rewrite_child --open <file>       opens the file as the program does at start, and exits 0
// rewrite_child --probe             calls getppid once and exits 0

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/inifile.h"

namespace {

bool BecomeNobody()
{
    return ::geteuid() != 0
        || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

int KillInWrite(char** argv)
{
    const int fd = ::open(argv[2], O_RDONLY);
    struct stat st { };
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return 2;
    const std::size_t cut = std::strtoull(argv[6], nullptr, 10);
    const std::size_t last = std::strtoull(argv[7], nullptr, 10);
    if (cut >= last || last >= static_cast<std::size_t>(st.st_size))
        return 2;
    // The file's pages as the writer fills them.
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return 2;
    const volatile char* bytes = static_cast<const char*>(map);
    const char cutBefore = bytes[cut], lastBefore = bytes[last];
    std::thread watcher([&] {
        while (bytes[cut] == cutBefore) { }
        if (bytes[last] == lastBefore)
            ::kill(::getpid(), SIGKILL);
    });
    try {
        orv14::IniFile(argv[2]).WriteString(argv[3], argv[4], argv[5]);
    } catch (...) {
        watcher.detach();
        return 1;
    }
    watcher.join();
    return 4;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && mode == "--probe") {
        ::syscall(SYS_getppid);
        return 0;
    }
    if (!BecomeNobody())
        return 3;
    if (argc == 3 && mode == "--open") {
        orv14::IniFile ini(argv[2]);
        return 0;
    }
    if (argc == 8 && mode == "--kill-in-write")
        return KillInWrite(argv);
    if (argc != 5)
        return 2;
    ::syscall(SYS_getppid);
    int result = 0;
    try {
        orv14::IniFile(argv[1]).WriteString(argv[2], argv[3], argv[4]);
    } catch (...) {
        result = 1;
    }
    ::syscall(SYS_getppid);
    return result;
}
