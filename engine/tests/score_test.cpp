/*
 * Checks the score a quiz keeps and the words it shows it in. The fixture starts a quiz on six
 * names; the tests then click right or wrong buttons and compare the four label texts, the outcome
 * each click returns and the questions asked before a restart. What a click is worth depends on
 * the clicks already made on the question on show, so their order matters throughout. The last
 * test goes straight to the text of a percentage, without a quiz.
 */
#include <gtest/gtest.h>

#include "engine/quiz.h"
#include "engine/tests/quiz_under_test.h"
#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

struct ScoreFixture : ::testing::Test, QuizUnderTest {
    TempDir set;

    // Started with a set of six; the engine never opens the pictures.
    void SetUp() override
    {
        for (const char* name : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"})
            set.write(name);
        quiz.BeginStart();
        quiz.Start(set.folder());
        // A refused folder would leave the quiz on another one, and the tests would then run on
        // the wrong set.
        ASSERT_EQ(quiz.QuestionFolder(), set.folder());
    }
    void Restart()
    {
        // The answer has to be in place before the box is asked for.
        prompts.answers = {ModalResult::Yes};
        quiz.ConfirmRestart();
    }
    // The four lines stand in the order Labels returns them, as the two lists are compared
    // position by position.
    static std::vector<std::string> Expect(int first, int second, int done,
                                           const std::string& percent)
    {
        return {"Right First Time: " + std::to_string(first),
                "Right Second Time: " + std::to_string(second),
                "Problems done: " + std::to_string(done), "Percent right first time: " + percent};
    }
};

} // namespace

TEST_F(ScoreFixture, ScoreLinesAfterEachKindOfClick)
{
    EXPECT_EQ(Labels(), Expect(0, 0, 0, "0.0"));
    EXPECT_FALSE(Wrong().right);
    EXPECT_EQ(Labels(), Expect(0, 0, 0, "0.0")) << "a wrong click alone changes no label";
    EXPECT_TRUE(Right().right);
    EXPECT_EQ(Labels(), Expect(0, 1, 1, "0.0"));
    EXPECT_TRUE(Right().right);
    EXPECT_EQ(Labels(), Expect(1, 1, 2, "50.0"));
    EXPECT_FALSE(Wrong().right);
    EXPECT_FALSE(Wrong().right) << "the same question, still wrong";
    EXPECT_TRUE(Right().right);
    // A question solved at the third click counts as done, but neither as right first time nor as
    // right second time: three done with one in each line, and 1 of 3 is 33.3.
    EXPECT_EQ(Labels(), Expect(1, 1, 3, "33.3"));
}

// The outcome of each click is what the window shows after it: the name clicked as its button
// showed it; after a right answer the new captions and the score lines, in the window's words.
TEST_F(ScoreFixture, EachAnswerTellsItsOutcomeInTheWordsTheWindowShows)
{
    const struct {
        int fromRight; // the slot clicked, counted on from the right one
        bool right;
        const char* problemsDone;
        const char* percentFirst;
    } clicks[] = {
        {1, false, "", ""},
        {0, true, "Problems done: 1", "Percent right first time: 0.0"},
        {0, true, "Problems done: 2", "Percent right first time: 50.0"},
        {2, false, "", ""},
        {1, false, "", ""},
        {0, true, "Problems done: 3", "Percent right first time: 33.3"},
    };
    for (std::size_t i = 0; i < std::size(clicks); ++i) {
        const auto& c = clicks[i];
        // Copied before the click, because a right answer replaces the captions in the view and
        // the outcome must name the button as it was.
        const auto shown = view.captions;
        const int slot = (quiz.CorrectSlot() + c.fromRight) % kAnswerButtons;
        const AnswerOutcome outcome = quiz.AnswerClick(slot);
        AnswerOutcome expected{c.right, shown.at(slot), {}, c.problemsDone, c.percentFirst};
        if (c.right)
            expected.next = view.captions;
        EXPECT_EQ(outcome, expected) << "click " << i;
        EXPECT_EQ(outcome.answered.find('.'), std::string::npos) << "a caption, not a file name";
        if (c.right) {
            EXPECT_EQ(view.labels[ScoreLine::ProblemsDone], c.problemsDone);
            EXPECT_EQ(view.labels[ScoreLine::PercentFirst], c.percentFirst);
        }
    }
}

TEST_F(ScoreFixture, ResetKeepsTheClicksOfTheQuestionOnShow)
{
    Right();
    Wrong();
    // The restart comes between the wrong and the right click on one question. The score goes to
    // zero but the wrong click stays, so the next right click counts as second time.
    Restart();
    EXPECT_EQ(Labels(), Expect(0, 0, 0, "0.0"));
    EXPECT_EQ(quiz.RightFirstTime(), 0);
    EXPECT_EQ(quiz.ProblemsDone(), 0);
    Right();
    EXPECT_EQ(Labels(), Expect(0, 1, 1, "0.0"));
}

TEST_F(ScoreFixture, RestartQuestionsCycleAndOnlyYesResets)
{
    const std::string longQ =
        "All this does is set score, \"questions done\", etc, back to zero. Proceed?";
    const std::string shortQ = "Put score, etc, back to zero?";
    Right();
    prompts.answers = {ModalResult::No, ModalResult::Cancel, ModalResult::Closed, ModalResult::No,
                       ModalResult::No, ModalResult::No,     ModalResult::No,     ModalResult::No,
                       ModalResult::No, ModalResult::No,     ModalResult::No};
    // The long question comes at every fifth click from the first: clicks 1, 6 and 11. The box
    // being closed and Cancel are among the answers, and like No they leave the score as it was.
    for (int i = 0; i < 11; ++i)
        quiz.ConfirmRestart();
    const auto asked = prompts.questions();
    ASSERT_EQ(asked.size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(asked[i], (i % 5 == 0) ? longQ : shortQ) << "click " << i + 1;
    for (const auto& b : prompts.boxes) {
        EXPECT_EQ(b.x, 200);
        EXPECT_EQ(b.y, 200);
    }
    EXPECT_EQ(Labels(), Expect(1, 0, 1, "100.0"));
}

// The percentage through RecordAnswer: worked out in double precision, then held in single. In
// single precision throughout, 21 of 80 would show 26.2 and 47 of 80 58.7.
TEST_F(ScoreFixture, PercentageThroughRecordAnswerIsWorkedOutInDoublePrecision)
{
    struct Case {
        int first, done;
        const char* shown;
    };
    // Both quotients lie halfway between two tenths, 26.25 and 58.75, and are exact in binary, so
    // they round up to 26.3 and 58.8. A slightly smaller value would round down.
    const Case cases[] = {{21, 80, "26.3"}, {47, 80, "58.8"}};
    for (const Case& c : cases) {
        // Each case counts from zero. The question on show has no clicks at this point, since the
        // loop below ends on a right answer.
        Restart();
        for (int q = 0; q < c.done; ++q) {
            if (q >= c.first)
                Wrong(); // then right at the second click: done, not right first time
            Right();
        }
        EXPECT_EQ(Labels(), Expect(c.first, c.done - c.first, c.done, c.shown))
            << c.first << " of " << c.done;
    }
}

TEST(PercentText, RoundsLikeTheScoreBoardShowsIt)
{
    struct Case {
        int first, done;
        const char* text;
    };
    // Halves go up: 1 of 16 is 6.25 and shows 6.3, and 1 of 2000 is 0.05 and shows 0.1, while 1 of
    // 3000 is about 0.033 and shows 0.0.
    const Case cases[] = {{2, 3, "66.7"},     {1, 1, "100.0"},     {0, 1, "0.0"},
                          {7, 8, "87.5"},     {1, 16, "6.3"},      {5, 16, "31.3"},
                          {1, 101, "1.0"},    {1, 3, "33.3"},      {1, 7, "14.3"},
                          {1, 200, "0.5"},    {1, 1000, "0.1"},    {1, 3000, "0.0"},
                          {249, 250, "99.6"}, {996, 1000, "99.6"}, {1, 2000, "0.1"}};
    for (const auto& c : cases) {
        const float percent = static_cast<float>(static_cast<double>(c.first) / c.done * 100.0);
        EXPECT_EQ(Quiz::PercentText(percent, "."), c.text) << c.first << "/" << c.done;
    }
    // Rounding carries into the whole part, and the second argument is the decimal separator.
    EXPECT_EQ(Quiz::PercentText(9.96f, "."), "10.0");
    EXPECT_EQ(Quiz::PercentText(87.5f, ","), "87,5");
}
