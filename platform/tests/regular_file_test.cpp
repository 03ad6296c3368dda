#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/folders.h"
#include "platform/regular_file.h"
#include "testsupport/temp_dir.h"

using orv14::testing::TempDir;

// Only regular files are read, and nothing else at the path is opened: a FIFO would make a
// reader wait for a writer, a device may never end.
TEST(ReadRegularFile, ReadsRegularFilesOnlyAndNeverWaits)
{
    using Outcome = orv14::RegularFileRead::Outcome;
    TempDir dir;
    dir.write("help.html", "<p>hi</p>");
    dir.write("empty", "");
    dir.write("big", std::string(101, 'x'));
    dir.mkdir("folder");
    ASSERT_EQ(mkfifo((dir.folder() + "fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
    std::filesystem::create_symlink("help.html", dir.path() / "link");

    const auto read = [&](const std::string& name) {
        return orv14::ReadRegularFile(dir.folder() + name, 100);
    };
    EXPECT_EQ(read("help.html").outcome, Outcome::Read);
    EXPECT_EQ(read("help.html").bytes, "<p>hi</p>");
    EXPECT_EQ(read("link").bytes, "<p>hi</p>");
    EXPECT_EQ(read("empty").outcome, Outcome::Read);
    EXPECT_EQ(read("missing").outcome, Outcome::Missing);
    EXPECT_EQ(read("big").outcome, Outcome::TooLarge);
    EXPECT_TRUE(read("big").bytes.empty());
    EXPECT_EQ(orv14::ReadRegularFile(dir.folder() + "big", 101).outcome, Outcome::Read);
    for (const char* other : {"folder", "fifo", "zero"}) {
        EXPECT_EQ(read(other).outcome, Outcome::NotAFile) << other;
        EXPECT_FALSE(orv14::IsRegularFile(dir.folder() + other)) << other;
    }
    // Opening tells a folder from the other things that are not files.
    using Opened = orv14::OpenedFile::Outcome;
    EXPECT_EQ(orv14::OpenRegularFile(dir.folder() + "folder").outcome, Opened::Folder);
    EXPECT_EQ(orv14::OpenRegularFile(dir.folder() + "fifo").outcome, Opened::NotAFile);
    const orv14::OpenedFile link = orv14::OpenRegularFile(dir.folder() + "link");
    EXPECT_EQ(link.outcome, Opened::Opened);
    EXPECT_EQ(link.size, 9u);
    EXPECT_GE(link.fd.get(), 0);
    EXPECT_TRUE(orv14::IsRegularFile(dir.folder() + "link"));
    EXPECT_FALSE(orv14::IsRegularFile(""));
}
