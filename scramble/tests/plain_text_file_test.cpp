/*
 * Checks the reader of lines that hold a name and a quoted text: what it returns for good lines
 * and which malformed lines make it throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "scramble/tools/plain_text_file.h"
#include "testsupport/temp_dir.h"

namespace {

using orv14::scramblesource::ReadPlainTexts;
using orv14::testing::TempDir;

// Spaces at either end are part of a piece: the pieces are joined with no separator.
TEST(PlainTextFile, KeepsTheTextBetweenFirstAndLastQuoteExactly)
{
    TempDir dir;
    // Comment and blank lines yield no entry, CRLF and LF endings both work, and the quotes around
    // the inner word stay in the text.
    dir.write("t.txt", "# comment\r\n\r\nLead \"  two \"quoted\" words \"\r\nEmpty \"\"\n");
    const auto texts = ReadPlainTexts(dir.folder() + "t.txt");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].name, "Lead");
    EXPECT_EQ(texts[0].text, "  two \"quoted\" words ");
    EXPECT_EQ(texts[1].name, "Empty");
    EXPECT_EQ(texts[1].text, "");
}

TEST(PlainTextFile, RefusesWhatCannotBeAStoredText)
{
    // Each input is malformed in its own way: 256 characters is one more than UnscrambleWithKey
    // takes, and the last has a space after the closing quote.
    const std::string bad[] = {
        "Tab \"a\tb\"\n",         "Long \"" + std::string(256, 'x') + "\"\n",
        "High \"caf\xC3\xA9\"\n", "Twice \"a\"\nTwice \"b\"\n",
        "9Lives \"a\"\n",         "NoQuotes text\n",
        "Trailing \"a\" \n",
    };
    TempDir dir;
    for (const auto& content : bad) {
        dir.write("t.txt", content);
        EXPECT_THROW(ReadPlainTexts(dir.folder() + "t.txt"), std::runtime_error) << content;
    }
    EXPECT_THROW(ReadPlainTexts(dir.folder() + "missing.txt"), std::runtime_error);
}

} // namespace
