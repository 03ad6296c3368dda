/*
 * Tests how a folder becomes a question set: which files are collected and in what order, how
 * clashing names are dropped, and when the result is refused. Each test writes files into a
 * temporary folder, offers it to the quiz, then compares the scan's work list, the set in use and
 * the notices shown. The work list and the set in use are separate, so a refusal may alter the
 * first but not the second. The last test covers the built-in set taken at start-up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/quiz.h"
#include "engine/tests/quiz_under_test.h"
#include "platform/folders.h"
#include "scramble/scramble.h"
#include "scramble/stored_texts.h"
#include "testsupport/expected_texts.h"
#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"

using namespace orv14;
using namespace orv14::testing;
using ::testing::ElementsAre;

namespace {

struct ScanFixture : ::testing::Test, QuizUnderTest {
    ScanFixture() : QuizUnderTest([] { return std::string("/opt/orv14/"); }) { }
    TempDir dir;

    bool Scan() { return quiz.TryQuestionFolder(dir.folder()); }
    std::vector<std::string> Scanned() const
    {
        // ScanLastIndex is inclusive, hence the one added; after a refusal this still gives the
        // refused folder's names.
        return {quiz.ScanNames().begin(), quiz.ScanNames().begin() + quiz.ScanLastIndex() + 1};
    }
    // The built-in set in use, as after a start-up whose folder was refused; its notices dropped.
    void StartWithBuiltInSet()
    {
        quiz.BeginStart();
        quiz.Start(kFirstCall);
        ASSERT_EQ(quiz.QuestionFolder(), "/opt/orv14/");
        // Only the notices are dropped. The view keeps its record of the built-in set and its
        // first picture, so later counts start from one.
        prompts.boxes.clear();
    }
    void Files(std::initializer_list<std::string> names)
    {
        for (const auto& n : names)
            dir.write(n);
    }
};

std::string Numbered(const std::string& prefix, int i, const std::string& ext)
{
    char buf[32];
    // Two digits with a leading zero make alphabetical order equal numerical order: p09 sorts
    // before p10, where p9 would not.
    std::snprintf(buf, sizeof buf, "%s%02d%s", prefix.c_str(), i, ext.c_str());
    return buf;
}

} // namespace

TEST_F(ScanFixture, SixPicturesAreAcceptedAndAdopted)
{
    // Written out of order on purpose: the expected list is sorted by name.
    Files({"F.bmp", "A.bmp", "C.bmp", "B.bmp", "E.bmp", "D.bmp"});
    EXPECT_TRUE(Scan());
    EXPECT_EQ(quiz.LastIndex(), 5);
    const std::vector<std::string> expected{"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"};
    EXPECT_EQ(
        std::vector<std::string>(quiz.QuestionNames().begin(), quiz.QuestionNames().begin() + 6),
        expected);
    EXPECT_EQ(quiz.QuestionFolder(), dir.folder());
    EXPECT_EQ(quiz.CandidateFolder(), dir.folder());
    EXPECT_EQ(view.dataFrom, dir.folder());
    EXPECT_TRUE(prompts.boxes.empty());
    ASSERT_EQ(view.setsInUse.size(), 1u);
    EXPECT_EQ(view.setsInUse[0].size(), 6u);
    EXPECT_EQ(view.setsInUse[0][5], dir.folder() + "F.bmp");
}

TEST_F(ScanFixture, FiveAreRefusedAndTheSetInUseStays)
{
    StartWithBuiltInSet();
    // A copy of the history so far, so that any picture shown by the refused scan would make the
    // lists differ.
    const std::vector<std::string> pictures = view.pictures;
    Files({"A.bmp", "B.bmp", "C.jpg", "D.jpeg", "E.bmp"});
    EXPECT_FALSE(Scan());
    EXPECT_FALSE(quiz.ScanAccepted());
    EXPECT_THAT(prompts.messages(), ElementsAre(IsTooFewNotice()));
    EXPECT_EQ(quiz.QuestionFolder(), "/opt/orv14/");
    EXPECT_EQ(view.dataFrom, "/opt/orv14/");
    EXPECT_EQ(view.setsInUse.size(), 1u) << "a refused scan leaves the set in use";
    EXPECT_EQ(view.pictures, pictures) << "and the question on show";
    // Still the built-in set's index; the refused scan's own last index is 4.
    EXPECT_EQ(quiz.LastIndex(), 5);
    EXPECT_EQ(quiz.QuestionNames()[0], "Black.bmp");
    EXPECT_EQ(quiz.ScanLastIndex(), 4); // the refused folder's names stay in the work list
    EXPECT_EQ(quiz.CandidateFolder(), dir.folder());
}

// Photos a camera named in capital letters are not counted; the notice's advice says why.
TEST_F(ScanFixture, TooFewNoticeTellsThatEndingsMustBeInSmallLetters)
{
    // Only Crow.jpg has an ending that counts, so one name is collected where six are needed.
    Files({"Robin.JPG", "Wren.JPG", "Jay.JPEG", "Owl.Jpg", "Tit.BMP", "Crow.jpg"});
    EXPECT_FALSE(Scan());
    ASSERT_THAT(prompts.messages(), ElementsAre(IsTooFewNotice()));
    const std::string notice = prompts.messages()[0];
    // The advice is the text after the first carriage return. Without one, find returns npos,
    // adding one wraps to 0, and the whole notice is searched.
    const std::string advice = notice.substr(notice.find('\r') + 1);
    for (const char* needed : {".bmp", ".jpg", ".jpeg", "small letters"})
        EXPECT_NE(advice.find(needed), std::string::npos) << needed;
}

TEST_F(ScanFixture, OrderIsBmpThenJpgThenJpegAndOnlyExactExtensions)
{
    Files({"a.jpeg", "b.jpg", "c.bmp", "Red.BMP", "Blue.Jpg", "x.JPEG", "d.bmp", "e.jpg", "f.jpeg",
           "g.png", "h.bmp.txt", "noext"});
    // A folder whose name has a fitting ending is collected like a file. It comes before b.jpg
    // because capitals sort ahead of small letters.
    dir.mkdir("Trip.jpg");
    EXPECT_TRUE(Scan());
    const std::vector<std::string> expected{"c.bmp", "d.bmp",  "Trip.jpg", "b.jpg",
                                            "e.jpg", "a.jpeg", "f.jpeg"};
    EXPECT_EQ(Scanned(), expected);
}

TEST_F(ScanFixture, ShortNamesArePassedOver)
{
    // The four characters of .bmp are too short to count, but the five of .jpeg are enough. That
    // name is the sixth, so the set would be refused without it.
    Files({".bmp", "a.bmp", ".jpeg", "b.bmp", "c.bmp", "d.jpg", "e.jpg"});
    EXPECT_TRUE(Scan());
    const std::vector<std::string> expected{"a.bmp", "b.bmp", "c.bmp", "d.jpg", "e.jpg", ".jpeg"};
    EXPECT_EQ(Scanned(), expected);
}

TEST_F(ScanFixture, ClashesKeepTheFirstCollectedAndNoticeOnce)
{
    // Three clashing groups, one of them three-way.
    Files({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp", "A.jpg", "B.jpg", "Red.bmp",
           "Red.jpg", "Red.jpeg"});
    EXPECT_TRUE(Scan());
    // Bitmaps are collected first, so they win each clash: of eleven files A.jpg, B.jpg, Red.jpg
    // and Red.jpeg go, leaving seven. Three groups still give a single notice.
    const std::vector<std::string> expected{"A.bmp", "B.bmp", "C.bmp",  "D.bmp",
                                            "E.bmp", "F.bmp", "Red.bmp"};
    EXPECT_EQ(Scanned(), expected);
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{kExpectedDuplicateNotice});
}

TEST_F(ScanFixture, ClashThenTooFewShowsBothNoticesInOrder)
{
    // Six files are collected, but dropping E.jpg leaves five: the minimum is applied after the
    // clashes are resolved.
    Files({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "E.jpg"});
    EXPECT_FALSE(Scan());
    EXPECT_THAT(prompts.messages(), ElementsAre(kExpectedDuplicateNotice, IsTooFewNotice()));
}

TEST_F(ScanFixture, StemComparisonIsCaseSensitive)
{
    // The stems a and A differ, so both names stay and the count reaches exactly six.
    Files({"a.bmp", "A.jpg", "b.bmp", "c.bmp", "d.bmp", "e.bmp"});
    EXPECT_TRUE(Scan());
    EXPECT_EQ(quiz.LastIndex(), 5);
    EXPECT_TRUE(prompts.messages().empty());
}

TEST_F(ScanFixture, FiftyNameLimitCountsAcrossPasses)
{
    for (int i = 0; i < 60; ++i)
        dir.write(Numbered("p", i, ".bmp"));
    for (int i = 0; i < 10; ++i)
        dir.write(Numbered("q", i, ".jpg"));
    EXPECT_TRUE(Scan());
    // The bitmaps alone use up the limit, p00 to p49, so no jpg gets in. The array has 51 slots,
    // and the one at index 50 stays empty.
    EXPECT_EQ(quiz.ScanLastIndex(), 49);
    EXPECT_EQ(quiz.ScanNames()[49], "p49.bmp");
    EXPECT_TRUE(quiz.ScanNames()[50].empty());
}

TEST_F(ScanFixture, FortyEightBitmapsLeaveRoomForTwoJpgs)
{
    for (int i = 0; i < 48; ++i)
        dir.write(Numbered("p", i, ".bmp"));
    for (int i = 0; i < 10; ++i)
        dir.write(Numbered("q", i, ".jpg"));
    EXPECT_TRUE(Scan());
    // The limit is shared by the passes: 48 bitmaps fill indexes 0 to 47, and the first two jpgs
    // by name take 48 and 49.
    EXPECT_EQ(quiz.ScanLastIndex(), 49);
    EXPECT_EQ(quiz.ScanNames()[48], "q00.jpg");
    EXPECT_EQ(quiz.ScanNames()[49], "q01.jpg");
}

TEST_F(ScanFixture, EmptyOrMissingFolderShowsOnlyTheTooFewNotice)
{
    // F.jpg clashes with F.bmp, so this first scan shows a notice, which is cleared below. The
    // later scans must not repeat it from leftover names.
    Files({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp", "F.jpg"});
    ASSERT_TRUE(Scan());
    prompts.boxes.clear();
    TempDir empty;
    EXPECT_FALSE(quiz.TryQuestionFolder(empty.folder()));
    EXPECT_FALSE(quiz.TryQuestionFolder(empty.folder() + "missing/"));
    EXPECT_THAT(prompts.messages(), ElementsAre(IsTooFewNotice(), IsTooFewNotice()));
    EXPECT_EQ(quiz.QuestionFolder(), dir.folder());
}

TEST(QuizHelpers, StripToLastDot)
{
    // The dot itself is kept, so Red.bmp and Red.jpg both become "Red." and can be compared. A
    // name without a dot is cut to its first character, and an empty one stays empty.
    const std::pair<std::string, std::string> cases[] = {{"Red.bmp", "Red."}, {"a.b.jpeg", "a.b."},
                                                         {"abc", "a"},        {"", ""},
                                                         {"x", "x"},          {".bmp", "."}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Quiz::StripToLastDot(in), out) << in;
}

TEST(QuizHelpers, FolderHasEntries)
{
    TempDir dir;
    std::string noSeparator = dir.folder();
    // The folder's path ends in a separator; removing it checks that both spellings are accepted.
    noSeparator.pop_back();
    // The test has written nothing into this folder, yet the answer is true: what matters is that
    // the folder can be listed, not that it holds pictures.
    EXPECT_TRUE(Quiz::FolderHasEntries(dir.folder()));
    EXPECT_TRUE(Quiz::FolderHasEntries(noSeparator));
    EXPECT_FALSE(Quiz::FolderHasEntries(dir.folder() + "missing"));
    EXPECT_FALSE(Quiz::FolderHasEntries("!!FirstCall/"));
}

TEST_F(ScanFixture, BuiltInSetAfterARefusedStartUpFolder)
{
    quiz.BeginStart();
    quiz.Start(kFirstCall);
    EXPECT_EQ(quiz.LastIndex(), 5);
    const std::vector<std::string> expected{"Black.bmp", "Blue.bmp",    "Cyan.bmp",
                                            "Green.bmp", "Magenta.bmp", "Red.bmp"};
    EXPECT_EQ(
        std::vector<std::string>(quiz.QuestionNames().begin(), quiz.QuestionNames().begin() + 6),
        expected);
    EXPECT_EQ(quiz.QuestionFolder(), "/opt/orv14/");
    EXPECT_EQ(view.dataFrom, "/opt/orv14/");
    // The order matters: the refused scan reports too few pictures first, and only then does the
    // start-up report its folder problem.
    EXPECT_THAT(
        prompts.messages(),
        ElementsAre(IsTooFewNotice(), IsFolderProblemNotice(UnscrambleText(stored::StartupTag))));
}
