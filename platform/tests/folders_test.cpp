/*
 * Checks the folder helpers against real entries in a temporary folder and against the test
 * program's own location; names are appended straight to folder(), which therefore has to end in a
 * separator.
 */
#include <gtest/gtest.h>

#include <filesystem>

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
    // Byte order puts "B" (0x42) before "a" (0x61), whatever the locale, and the entries "." and
    // ".." are expected in the list too.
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
    // Holds only while the test binary is named platform_tests.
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
    // Something does exist at this path, but a folder does not count as a file.
    EXPECT_FALSE(orv14::FileExists(dir.folder()));
    EXPECT_FALSE(orv14::FileExists(dir.folder() + "g.txt"));
}
