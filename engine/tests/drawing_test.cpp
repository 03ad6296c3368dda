#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/quiz.h"
#include "engine/tests/recording_view.h"
#include "testsupport/fake_prompts.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

struct DrawingFixture : ::testing::Test {
    FakePrompts prompts;
    ScriptedRandom random{12345};
    Services services{prompts, random, [] { return std::string("/prog/"); }};
    RecordingView view;
    Quiz quiz{view, services};

    void UseSet(std::initializer_list<std::string> names, const std::string& folder = "/set/")
    {
        int k = 0;
        for (const auto& n : names)
            quiz.QuestionNames.at(k++) = n;
        quiz.LastIndex = k - 1;
        quiz.QuestionFolder = folder;
    }
    std::set<std::string> Offered() const { return {quiz.ChoiceNames.begin(), quiz.ChoiceNames.end()}; }
};

} // namespace

TEST_F(DrawingFixture, ScriptedDrawFollowsTheStepsInOrder)
{
    UseSet({"A.bmp", "B.jpg", "C.jpeg", "D.bmp", "E.bmp", "F.bmp"});
    quiz.CurrentAnswer = "A.bmp";
    quiz.PreviousAnswer = "B.jpg";
    quiz.AnswerClicks = 7;
    view.colours[1] = AnswerColour::Red;
    // First draw: A (current) and B (previous) rejected, then C. Second: C again rejected, then D.
    // Third: D, C rejected, then F. Slot 2.
    random.script = {0, 1, 2, 2, 3, 3, 2, 5, 2};
    quiz.NextQuestion();
    EXPECT_EQ(quiz.ChoiceNames, (std::array<std::string, 3>{"C.jpeg", "D.bmp", "F.bmp"}));
    EXPECT_EQ(quiz.CorrectSlot, 2);
    EXPECT_EQ(view.pictures, std::vector<std::string>{"/set/F.bmp"});
    EXPECT_EQ(view.captions, (std::array<std::string, 3>{"C", "D", "F"}));
    EXPECT_EQ(view.calls.front(), "picture"); // the picture comes before any caption
    EXPECT_EQ(view.colours[1], AnswerColour::Normal);
    EXPECT_EQ(quiz.PreviousAnswer, "A.bmp");
    EXPECT_EQ(quiz.CurrentAnswer, "F.bmp");
    EXPECT_EQ(quiz.AnswerClicks, 0);
    EXPECT_TRUE(random.script.empty());
}

TEST_F(DrawingFixture, ManySeededDrawsKeepTheRules)
{
    UseSet({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    std::array<int, 3> slotCounts{};
    std::set<std::string> rightAnswers;
    std::string twoBack, oneBack;
    for (int q = 0; q < 3000; ++q) {
        quiz.NextQuestion();
        const auto offered = Offered();
        ASSERT_EQ(offered.size(), 3u) << "three different names";
        EXPECT_EQ(offered.count(oneBack), 0u) << "last right answer offered";
        EXPECT_EQ(offered.count(twoBack), 0u) << "right answer before that offered";
        ++slotCounts.at(quiz.CorrectSlot);
        rightAnswers.insert(quiz.CurrentAnswer);
        twoBack = oneBack;
        oneBack = quiz.CurrentAnswer;
        EXPECT_EQ(view.pictures.back(), "/set/" + quiz.CurrentAnswer);
    }
    for (int count : slotCounts)
        EXPECT_GT(count, 800) << "every slot is reachable and about equally likely";
    EXPECT_EQ(rightAnswers.size(), 6u);
}

TEST_F(DrawingFixture, AnswerReturnsOnlyFromTheThirdQuestionAfter)
{
    UseSet({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp", "G.bmp"});
    // With seven names, the name just answered can return as soon as it is two questions back.
    bool seenAgainAfterTwo = false;
    std::vector<std::string> answers;
    std::vector<std::set<std::string>> offers;
    for (int q = 0; q < 500; ++q) {
        quiz.NextQuestion();
        answers.push_back(quiz.CurrentAnswer);
        offers.push_back(Offered());
    }
    for (std::size_t q = 0; q + 3 < answers.size(); ++q) {
        EXPECT_EQ(offers[q + 1].count(answers[q]), 0u);
        EXPECT_EQ(offers[q + 2].count(answers[q]), 0u);
        seenAgainAfterTwo = seenAgainAfterTwo || offers[q + 3].count(answers[q]) > 0;
    }
    EXPECT_TRUE(seenAgainAfterTwo);
}

TEST_F(DrawingFixture, WrongThenRightClicks)
{
    UseSet({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    quiz.NextQuestion();
    const int wrong = (quiz.CorrectSlot + 1) % 3;
    const int other = (quiz.CorrectSlot + 2) % 3;
    quiz.AnswerClick(wrong);
    quiz.AnswerClick(wrong);
    EXPECT_EQ(view.colours[wrong], AnswerColour::Red);
    EXPECT_EQ(view.colours[other], AnswerColour::Normal);
    EXPECT_EQ(view.colours[quiz.CorrectSlot], AnswerColour::Normal);
    EXPECT_EQ(quiz.AnswerClicks, 2);
    EXPECT_EQ(view.pictures.size(), 1u) << "the question stays";

    const std::string answered = quiz.CurrentAnswer;
    quiz.AnswerClick(quiz.CorrectSlot);
    EXPECT_EQ(view.pictures.size(), 2u);
    EXPECT_EQ(quiz.PreviousAnswer, answered);
    EXPECT_EQ(quiz.AnswerClicks, 0);
    for (auto c : view.colours)
        EXPECT_EQ(c, AnswerColour::Normal);
}

TEST_F(DrawingFixture, ClicksSaturateAt255)
{
    UseSet({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    quiz.NextQuestion();
    const int wrong = (quiz.CorrectSlot + 1) % 3;
    for (int i = 0; i < 300; ++i)
        quiz.AnswerClick(wrong);
    EXPECT_EQ(quiz.AnswerClicks, 255);
}

TEST_F(DrawingFixture, UnshowablePictureIsReportedOnceAndTheQuestionStaysWhole)
{
    UseSet({"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    view.badPictures = {"/set/A.bmp"};
    random.script = {0, 1, 2, 0};
    quiz.NextQuestion();
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_NE(prompts.messages()[0].find("/set/A.bmp"), std::string::npos);
    EXPECT_NE(prompts.messages()[0].find("it is damaged"), std::string::npos);
    EXPECT_EQ(view.captions, (std::array<std::string, 3>{"A", "B", "C"}));
    EXPECT_EQ(quiz.CurrentAnswer, "A.bmp");
    EXPECT_EQ(quiz.AnswerClicks, 0);
}

TEST(CaptionFromFileName, DropsOnlyTheLastExtension)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Red.bmp", "Red"}, {"Tulip.jpeg", "Tulip"}, {"a.b.bmp", "a.b"}, {"my.cat.jpeg", "my.cat"},
        {"noext", "noext"}, {"Tom & Jerry.jpg", "Tom & Jerry"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Quiz::CaptionFromFileName(in), out) << in;
}
