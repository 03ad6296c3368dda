/*
 * Checks the box of missed names on its own, by feeding it first clicks and then asking which name
 * it wants back. Each table row replays its clicks in order into a fresh MissBox through Answered,
 * then makes a single call to Wanted and compares the result. The separate test at the end follows
 * one box through Answered's return value, Holds, Empty and Forget. Question numbers are plain
 * integers picked by the test, so no quiz, view or random source takes part.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/miss_box.h"

using namespace orv14;

namespace {

struct FirstClick {
    std::string name;
    bool right;
    // The wait is counted from this number: a miss at 10 is due from 13, and a right first click
    // at 13 after it moves that to 19.
    std::int64_t question;
};

struct BoxCase {
    const char* name;
    std::vector<FirstClick> clicks;
    // What is asked, and what the box wants.
    std::int64_t question;
    // A name listed here is held back even when due: with A missed at 10 and waiting, question 14
    // wants nothing.
    std::vector<std::string> waiting;
    std::string current;
    std::string previous;
    bool afterPractised;
    std::string wanted; // empty: the even draw
};

class MissBoxTable : public ::testing::TestWithParam<BoxCase> { };

} // namespace

TEST_P(MissBoxTable, WantsTheRightNameBack)
{
    const BoxCase& c = GetParam();
    MissBox box;
    for (const FirstClick& click : c.clicks)
        box.Answered(click.name, click.right, click.question);
    const auto wanted = box.Wanted(c.question, c.waiting, c.current, c.previous, c.afterPractised);
    // The box answers nullopt for no wish; value_or folds that into the empty string the rows use.
    EXPECT_EQ(wanted.value_or(""), c.wanted);
}

// Due questions decide the last rows. A missed at 10 and B at 8 are due at 13 and 11, so B comes
// first at 13. In the row with two misses and two rights, the miss at 19 cancels the right at 13;
// the right at 22 is therefore the first in a row, due at 28, and 27 is one too early.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissBoxTable,
    ::testing::Values(
        BoxCase{"NothingMissed", {}, 5, {}, "A", "B", false, ""},
        BoxCase{"RightAtFirstNeverBoxed", {{"A", true, 10}}, 20, {}, "", "", false, ""},
        BoxCase{"NotBeforeThreeQuestions", {{"A", false, 10}}, 12, {}, "", "", false, ""},
        BoxCase{"ThreeQuestionsOn", {{"A", false, 10}}, 13, {}, "B", "C", false, "A"},
        BoxCase{"StillWantedWhenOverdue", {{"A", false, 10}}, 40, {}, "B", "C", false, "A"},
        BoxCase{"NeverALastRightAnswer", {{"A", false, 10}}, 13, {}, "A", "C", false, ""},
        BoxCase{"NorTheOneBefore", {{"A", false, 10}}, 13, {}, "B", "A", false, ""},
        BoxCase{"NotWhileOnItsWay", {{"A", false, 10}}, 14, {"A", "D"}, "D", "E", false, ""},
        BoxCase{"NeverTwoPractisedInARow", {{"A", false, 10}}, 13, {}, "B", "C", true, ""},
        BoxCase{"OnceRightItWaitsLonger",
                {{"A", false, 10}, {"A", true, 13}},
                18,
                {},
                "",
                "",
                false,
                ""},
        BoxCase{"SixQuestionsAfterTheFirstRight",
                {{"A", false, 10}, {"A", true, 13}},
                19,
                {},
                "",
                "",
                false,
                "A"},
        BoxCase{"TwoRightInARowLeave",
                {{"A", false, 10}, {"A", true, 13}, {"A", true, 19}},
                99,
                {},
                "",
                "",
                false,
                ""},
        BoxCase{"AMissStartsItAgain",
                {{"A", false, 10}, {"A", true, 13}, {"A", false, 19}},
                22,
                {},
                "",
                "",
                false,
                "A"},
        BoxCase{"AMissBetweenRightsCountsAgain",
                {{"A", false, 10}, {"A", true, 13}, {"A", false, 19}, {"A", true, 22}},
                27,
                {},
                "",
                "",
                false,
                ""},
        BoxCase{
            "LongestOverdueFirst", {{"A", false, 10}, {"B", false, 8}}, 13, {}, "", "", false, "B"},
        BoxCase{"FirstMissedAmongEquals",
                {{"B", false, 10}, {"A", false, 10}},
                13,
                {},
                "",
                "",
                false,
                "B"},
        BoxCase{"AnotherWhenTheFirstIsBarred",
                {{"A", false, 8}, {"B", false, 9}},
                13,
                {},
                "A",
                "",
                false,
                "B"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MissBox, TellsFromWhichQuestionItsAnswersChangeTheDraw)
{
    MissBox box;
    EXPECT_EQ(box.Answered("A", true, 4), std::nullopt) << "a name never missed changes nothing";
    // The value returned is the first question whose draw the click can change, here 4 + 3; the
    // right click at 7 gives 7 + 6.
    EXPECT_EQ(box.Answered("A", false, 4), 7);
    EXPECT_TRUE(box.Holds("A"));
    EXPECT_EQ(box.Answered("A", true, 7), 13);
    EXPECT_EQ(box.Answered("A", true, 13), std::nullopt);
    EXPECT_FALSE(box.Holds("A"));
    EXPECT_TRUE(box.Empty());
    // B would be due from 23, so the empty answer at 30 comes from Forget and not from the wait.
    box.Answered("B", false, 20);
    box.Forget();
    EXPECT_TRUE(box.Empty());
    EXPECT_EQ(box.Wanted(30, {}, "", "", false), std::nullopt);
}
