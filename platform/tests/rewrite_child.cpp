// Writes one key of an INI file as the program does, between two calls of getppid that a tracer
// can find, so that it can stop the write at each of its system calls in turn. Started as root,
// it first becomes "nobody", whom the permission bits of a read-only folder do stop.
//
// rewrite_child <file> <section> <key> <value>    exit 0 when written, 1 when it raised
// rewrite_child --probe                             calls getppid once and exits 0

#include <grp.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/inifile.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--probe") {
        ::syscall(SYS_getppid);
        return 0;
    }
    if (argc != 5)
        return 2;
    if (::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 3;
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
