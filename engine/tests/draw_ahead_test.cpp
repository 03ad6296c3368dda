/*
 * Checks that drawing questions ahead of time stays invisible to the user. One test replays the
 * draws with a plain model that draws each question only when it is shown, and compares the two
 * run for run. The others compare the queue held by the quiz with the picture lists recorded by
 * the view, across right answers and across changes of question set. Both sides must consume
 * random numbers in the same order, so the seed and the name order have to match.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/quiz.h"
#include "engine/tests/quiz_under_test.h"
#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

struct DrawAheadFixture : ::testing::Test, QuizUnder<AheadView> {
    // The first test passes this same seed to DrawnAtShowTime; change both together.
    DrawAheadFixture() : QuizUnder([] { return std::string("/prog/"); }, 4242) { }
    TempDir set;

    std::vector<std::string> NamesInUse() const
    {
        // LastIndex is inclusive: with seven names it is 6, and the range ends at begin + 7,
        // leaving out the unused slots.
        return {quiz.QuestionNames().begin(), quiz.QuestionNames().begin() + quiz.LastIndex() + 1};
    }
};

// The questions as they were drawn when each was shown: the same generator, the same rules.
std::vector<std::pair<std::array<std::string, 3>, int>>
DrawnAtShowTime(const std::vector<std::string>& names, unsigned seed, int questions)
{
    StdRandomSource random(seed);
    std::vector<std::pair<std::array<std::string, 3>, int>> shown;
    std::string current, previous;
    for (int q = 0; q < questions; ++q) {
        std::array<std::string, 3> choices;
        for (int slot = 0; slot < 3; ++slot) {
            // A rejected name still uses up a random number, so the retries are part of the
            // sequence. At most four names are barred, two already chosen and two recent answers,
            // so the loop needs five different names to be sure of ending.
            for (;;) {
                const std::string& name = names.at(random.Random(static_cast<int>(names.size())));
                if (std::find(choices.begin(), choices.begin() + slot, name)
                        == choices.begin() + slot
                    && name != current && name != previous) {
                    choices.at(slot) = name;
                    break;
                }
            }
        }
        // Drawn after the three names; drawing it earlier would shift every later number.
        const int slot = random.Random(3);
        shown.emplace_back(choices, slot);
        previous = current;
        current = choices.at(slot);
    }
    return shown;
}

} // namespace

TEST_F(DrawAheadFixture, TheUserSeesTheSameQuestionsAsWhenEachIsDrawnOnShowing)
{
    UseSet(set, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp", "G.jpg"});
    const auto expected = DrawnAtShowTime(NamesInUse(), 4242, 300);
    for (int q = 0; q < 300; ++q) {
        if (q > 0) {
            quiz.AnswerClick((quiz.CorrectSlot() + 1) % 3); // wrong clicks change nothing ahead
            quiz.AnswerClick(quiz.CorrectSlot());
        }
        ASSERT_EQ(quiz.ChoiceNames(), expected[q].first) << "question " << q;
        ASSERT_EQ(quiz.CorrectSlot(), expected[q].second) << "question " << q;
        ASSERT_EQ(view.pictures.back(), set.folder() + quiz.CurrentAnswer());
    }
}

TEST_F(DrawAheadFixture, TheQuestionDrawnAheadIsTheOneShownNextAndThePictureOrderIsTold)
{
    UseSet(set, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    for (int q = 0; q < 50; ++q) {
        ASSERT_EQ(quiz.DrawnAhead().size(), static_cast<std::size_t>(kQuestionsAhead));
        // A copy, because the click below changes the queue that DrawnAhead refers to.
        const Quiz::DrawnQuestion next = quiz.DrawnAhead().front();
        const std::vector<std::string> toldAhead = view.ahead.back();
        ASSERT_EQ(toldAhead.size(), static_cast<std::size_t>(kQuestionsAhead));
        // The order told is the order of showing: each told picture comes up in turn.
        const std::size_t picturesBefore = view.pictures.size();
        quiz.AnswerClick(quiz.CorrectSlot());
        EXPECT_EQ(quiz.ChoiceNames(), next.choices);
        EXPECT_EQ(quiz.CorrectSlot(), next.correctSlot);
        EXPECT_EQ(view.pictures.at(picturesBefore), toldAhead.front());
        // Told before the picture step, so that it can be prepared while this one is shown.
        EXPECT_EQ(std::vector<std::string>(view.ahead.back().begin(), view.ahead.back().end() - 1),
                  std::vector<std::string>(toldAhead.begin() + 1, toldAhead.end()));
    }
}

TEST_F(DrawAheadFixture, AChangeOfSetDiscardsTheQuestionsDrawnAhead)
{
    // The same names in another folder: nothing drawn for the old set may show.
    const std::vector<std::string> names{"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"};
    UseSet(set, names);
    // One right answer fills both the current and the previous answer, so both can be checked
    // after the change.
    quiz.AnswerClick(quiz.CorrectSlot());
    ASSERT_FALSE(quiz.DrawnAhead().empty());
    const std::string current = quiz.CurrentAnswer(), previous = quiz.PreviousAnswer();
    const std::size_t told = view.ahead.size();

    TempDir same;
    UseSet(same, names);
    ASSERT_GE(view.ahead.size(), told + 2);
    EXPECT_TRUE(view.ahead[told].empty()) << "the window is told that nothing is ahead";
    EXPECT_EQ(view.pictures.back(), same.folder() + quiz.CurrentAnswer());
    // The last two right answers stay barred across the change, even though the new folder holds
    // the same names.
    for (const std::string& name : quiz.ChoiceNames()) {
        EXPECT_NE(name, current);
        EXPECT_NE(name, previous);
    }
    for (const std::string& path : view.ahead.back())
        EXPECT_EQ(path.rfind(same.folder(), 0), 0u) << path;

    // Other names: the questions ahead are drawn from them alone.
    TempDir other;
    UseSet(other, {"P1.bmp", "Q1.bmp", "R1.bmp", "S1.bmp", "T1.bmp", "U1.bmp"});
    EXPECT_EQ(view.pictures.back(), other.folder() + quiz.CurrentAnswer());
    ASSERT_EQ(quiz.DrawnAhead().size(), static_cast<std::size_t>(kQuestionsAhead));
    // These names have six characters and the earlier ones five, as in P1.bmp against A.bmp, so
    // the length shows which set a name came from.
    for (const Quiz::DrawnQuestion& q : quiz.DrawnAhead())
        for (const std::string& name : q.choices)
            EXPECT_EQ(name.size(), 6u) << name;
}
