#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/folders.h"
#include "testsupport/temp_dir.h"

using orv14::testing::TempDir;

TEST(ListFolder, ListsEveryEntryInByteOrder)
{
    TempDir dir;
    dir.write("b.jpg");
    dir.write("B.bmp");
    dir.write(".hidden");
    dir.write("\xC3\xA9t\xC3\xA9.bmp"); // UTF-8 bytes sort after ASCII
    dir.mkdir("a-folder.jpg");
    const auto names = orv14::ListFolder(dir.folder());
    const std::vector<std::string> expected{
        ".", "..", ".hidden", "B.bmp", "a-folder.jpg", "b.jpg", "\xC3\xA9t\xC3\xA9.bmp"};
    EXPECT_EQ(names, expected);
}

TEST(ListFolder, MissingOrUnreadableFolderListsNothing)
{
    TempDir dir;
    EXPECT_TRUE(orv14::ListFolder(dir.folder() + "nope/").empty());
    dir.write("plain-file");
    EXPECT_TRUE(orv14::ListFolder(dir.folder() + "plain-file/").empty());
}

TEST(Folders, ExecutableFolderEndsInSeparatorAndHoldsThisTest)
{
    const std::string folder = orv14::ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "platform_tests"));
}

TEST(Folders, ExtractFilePathAndFileExists)
{
    EXPECT_EQ(orv14::ExtractFilePath("/a/b/c.bmp"), "/a/b/");
    EXPECT_EQ(orv14::ExtractFilePath("/c.bmp"), "/");
    EXPECT_EQ(orv14::ExtractFilePath("c.bmp"), "");
    TempDir dir;
    dir.write("f.txt");
    EXPECT_TRUE(orv14::FileExists(dir.folder() + "f.txt"));
    EXPECT_FALSE(orv14::FileExists(dir.folder()));
    EXPECT_FALSE(orv14::FileExists(dir.folder() + "g.txt"));
}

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
    EXPECT_TRUE(orv14::IsRegularFile(dir.folder() + "link"));
    EXPECT_FALSE(orv14::IsRegularFile(""));
}
