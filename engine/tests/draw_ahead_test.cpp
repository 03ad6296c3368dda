#include <gtest/gtest.h>

#include <algorithm>

#include "engine/quiz.h"
#include "engine/tests/recording_view.h"
#include "testsupport/fake_prompts.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

class AheadView : public RecordingView {
public:
    void QuestionsAhead(const std::vector<std::string>& paths) override { ahead.push_back(paths); }
    std::vector<std::vector<std::string>> ahead;
};

struct DrawAheadFixture : ::testing::Test {
    FakePrompts prompts;
    ScriptedRandom random{4242};
    Services services{prompts, random, [] { return std::string("/prog/"); }};
    AheadView view;
    Quiz quiz{view, services};

    void UseSet(const std::vector<std::string>& names, const std::string& folder = "/set/")
    {
        int k = 0;
        for (const auto& n : names)
            quiz.QuestionNames.at(k++) = n;
        quiz.LastIndex = k - 1;
        quiz.QuestionFolder = folder;
    }
};

// The questions as they were drawn when each was shown: the same generator, the same rules.
std::vector<std::pair<std::array<std::string, 3>, int>> DrawnAtShowTime(const std::vector<std::string>& names,
                                                                       unsigned seed, int questions)
{
    StdRandomSource random(seed);
    std::vector<std::pair<std::array<std::string, 3>, int>> shown;
    std::string current, previous;
    for (int q = 0; q < questions; ++q) {
        std::array<std::string, 3> choices;
        for (int slot = 0; slot < 3; ++slot) {
            for (;;) {
                const std::string& name = names.at(random.Random(static_cast<int>(names.size())));
                if (std::find(choices.begin(), choices.begin() + slot, name) == choices.begin() + slot
                    && name != current && name != previous) {
                    choices.at(slot) = name;
                    break;
                }
            }
        }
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
    const std::vector<std::string> names{"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp", "G.jpg"};
    UseSet(names);
    const auto expected = DrawnAtShowTime(names, 4242, 300);
    for (int q = 0; q < 300; ++q) {
        if (q == 0) {
            quiz.NextQuestion();
        } else {
            quiz.AnswerClick((quiz.CorrectSlot + 1) % 3);   // wrong clicks change nothing ahead
            quiz.AnswerClick(quiz.CorrectSlot);
        }
        ASSERT_EQ(quiz.ChoiceNames, expected[q].first) << "question " << q;
        ASSERT_EQ(quiz.CorrectSlot, expected[q].second) << "question " << q;
        ASSERT_EQ(view.pictures.back(), "/set/" + quiz.CurrentAnswer);
    }
}

TEST_F(DrawAheadFixture, TheQuestionDrawnAheadIsTheOneShownNextAndThePictureOrderIsTold)
{
    UseSet({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    quiz.NextQuestion();
    for (int q = 0; q < 50; ++q) {
        ASSERT_EQ(quiz.DrawnAhead().size(), static_cast<std::size_t>(kQuestionsAhead));
        const Quiz::DrawnQuestion next = quiz.DrawnAhead().front();
        const std::vector<std::string> toldAhead = view.ahead.back();
        ASSERT_EQ(toldAhead.size(), static_cast<std::size_t>(kQuestionsAhead));
        // The order told is the order of showing: each told picture comes up in turn.
        const std::size_t picturesBefore = view.pictures.size();
        quiz.AnswerClick(quiz.CorrectSlot);
        EXPECT_EQ(quiz.ChoiceNames, next.choices);
        EXPECT_EQ(quiz.CorrectSlot, next.correctSlot);
        EXPECT_EQ(view.pictures.at(picturesBefore), toldAhead.front());
        // Told before the picture step, so that it can be prepared while this one is shown.
        EXPECT_EQ(std::vector<std::string>(view.ahead.back().begin(), view.ahead.back().end() - 1),
                  std::vector<std::string>(toldAhead.begin() + 1, toldAhead.end()));
    }
}

TEST_F(DrawAheadFixture, AChangeOfSetDiscardsTheQuestionsDrawnAhead)
{
    UseSet({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    quiz.NextQuestion();
    quiz.AnswerClick(quiz.CorrectSlot);
    ASSERT_FALSE(quiz.DrawnAhead().empty());
    const std::string current = quiz.CurrentAnswer, previous = quiz.PreviousAnswer;

    // The built-in set has the same kind of names in another folder: nothing drawn for the old set
    // may show.
    quiz.UseBuiltInSet();
    EXPECT_TRUE(quiz.DrawnAhead().empty());
    EXPECT_TRUE(view.ahead.back().empty()) << "the window is told that nothing is ahead";
    quiz.NextQuestion();
    EXPECT_EQ(view.pictures.back().rfind("/prog/", 0), 0u) << view.pictures.back();
    for (const std::string& name : quiz.ChoiceNames) {
        EXPECT_NE(std::find(kBuiltInSet.begin(), kBuiltInSet.end(), name), kBuiltInSet.end()) << name;
        EXPECT_NE(name, current);
        EXPECT_NE(name, previous);
    }
    for (const std::string& path : view.ahead.back())
        EXPECT_EQ(path.rfind("/prog/", 0), 0u) << path;

    // A set changed behind the quiz's back (as a test may do) is noticed too.
    UseSet({"P.bmp", "Q.bmp", "R.bmp", "S.bmp", "T.bmp", "U.bmp"}, "/other/");
    quiz.NextQuestion();
    EXPECT_EQ(view.pictures.back().rfind("/other/", 0), 0u) << view.pictures.back();
    EXPECT_EQ(quiz.DrawnAhead().front().choices.at(0).size(), 5u);
}
