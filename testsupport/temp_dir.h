/*
 * Creates a uniquely named folder under the system's temporary directory on construction and
 * deletes it on destruction, so the object must outlive every use of its paths.
 */
#pragma once
// A temporary folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace orv14::testing {

class TempDir {
public:
    TempDir()
    {
        // `mkdtemp` replaces the X's in place, so it needs a writable string, and `path_` is taken
        // from it only afterwards.
        std::string tmpl = (std::filesystem::temp_directory_path() / "orv14-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        // A test may have taken rights off the folder, and without them its contents could not be
        // removed. Both calls report through `ec`, because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // Two owners would each delete the same folder, the first while the other still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as the program holds it: ending in the separator.
    std::string folder() const { return path_.string() + "/"; }

    // Missing parent folders in `name` are made first; a file already there is replaced.
    std::filesystem::path write(const std::string& name, const std::string& content = "x") const
    {
        const auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::filesystem::path mkdir(const std::string& name) const
    {
        const auto p = path_ / name;
        std::filesystem::create_directories(p);
        return p;
    }

private:
    std::filesystem::path path_;
};

} // namespace orv14::testing
