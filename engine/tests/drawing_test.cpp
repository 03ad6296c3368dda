#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/quiz.h"
#include "engine/tests/quiz_under_test.h"
#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

struct DrawingFixture : ::testing::Test, QuizUnderTest {
    DrawingFixture() : QuizUnderTest([] { return std::string("/prog/"); }, 12345) { }
    TempDir set;

    std::set<std::string> Offered() const
    {
        return {quiz.ChoiceNames().begin(), quiz.ChoiceNames().end()};
    }
};

} // namespace

TEST_F(DrawingFixture, ScriptedDrawFollowsTheStepsInOrder)
{
    // The scan lists the set as A.bmp D.bmp E.bmp F.bmp B.jpg C.jpeg, indexes 0 to 5.
    // The first question: B, A, D, slot 0, so B.jpg is right. The second: A, E, F, slot 0.
    // The third, with A the last right answer and B the one before: A and B rejected, then C;
    // C again rejected, then D; D and C rejected, then F. Slot 2. The draws of the questions to
    // come are taken in the order of showing, so the script serves them in turn.
    random.script = {4, 0, 1, 0, 0, 2, 3, 0, 0, 4, 5, 5, 1, 1, 5, 3, 2};
    UseSet(set, {"A.bmp", "B.jpg", "C.jpeg", "D.bmp", "E.bmp", "F.bmp"});
    EXPECT_TRUE(random.script.empty());
    ASSERT_EQ(quiz.CurrentAnswer(), "B.jpg");
    Right();
    ASSERT_EQ(quiz.CurrentAnswer(), "A.bmp");
    for (int i = 0; i < 7; ++i)
        quiz.AnswerClick(1);
    ASSERT_EQ(view.colours[1], AnswerColour::Red);
    view.pictures.clear();
    view.calls.clear();
    Right();
    EXPECT_EQ(quiz.ChoiceNames(), (std::array<std::string, 3>{"C.jpeg", "D.bmp", "F.bmp"}));
    EXPECT_EQ(quiz.CorrectSlot(), 2);
    EXPECT_EQ(view.pictures, std::vector<std::string>{set.folder() + "F.bmp"});
    EXPECT_EQ(view.captions, (std::array<std::string, 3>{"C", "D", "F"}));
    EXPECT_EQ(view.calls.front(), "picture"); // the picture comes before any caption
    EXPECT_EQ(view.colours[1], AnswerColour::Normal);
    EXPECT_EQ(quiz.PreviousAnswer(), "A.bmp");
    EXPECT_EQ(quiz.CurrentAnswer(), "F.bmp");
    EXPECT_EQ(quiz.AnswerClicks(), 0);
}

TEST_F(DrawingFixture, ManySeededDrawsKeepTheRules)
{
    UseSet(set, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    std::array<int, 3> slotCounts{};
    std::set<std::string> rightAnswers;
    std::string twoBack, oneBack;
    for (int q = 0; q < 3000; ++q) {
        if (q > 0)
            Right();
        const auto offered = Offered();
        ASSERT_EQ(offered.size(), 3u) << "three different names";
        EXPECT_EQ(offered.count(oneBack), 0u) << "last right answer offered";
        EXPECT_EQ(offered.count(twoBack), 0u) << "right answer before that offered";
        ++slotCounts.at(quiz.CorrectSlot());
        rightAnswers.insert(quiz.CurrentAnswer());
        twoBack = oneBack;
        oneBack = quiz.CurrentAnswer();
        EXPECT_EQ(view.pictures.back(), set.folder() + quiz.CurrentAnswer());
    }
    for (int count : slotCounts)
        EXPECT_GT(count, 800) << "every slot is reachable and about equally likely";
    EXPECT_EQ(rightAnswers.size(), 6u);
}

TEST_F(DrawingFixture, AnswerReturnsOnlyFromTheThirdQuestionAfter)
{
    UseSet(set, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp", "G.bmp"});
    // With seven names, the name just answered can return as soon as it is two questions back.
    bool seenAgainAfterTwo = false;
    std::vector<std::string> answers;
    std::vector<std::set<std::string>> offers;
    for (int q = 0; q < 500; ++q) {
        if (q > 0)
            Right();
        answers.push_back(quiz.CurrentAnswer());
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
    UseSet(set, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    const int wrong = (quiz.CorrectSlot() + 1) % 3;
    const int other = (quiz.CorrectSlot() + 2) % 3;
    quiz.AnswerClick(wrong);
    quiz.AnswerClick(wrong);
    EXPECT_EQ(view.colours[wrong], AnswerColour::Red);
    EXPECT_EQ(view.colours[other], AnswerColour::Normal);
    EXPECT_EQ(view.colours[quiz.CorrectSlot()], AnswerColour::Normal);
    EXPECT_EQ(quiz.AnswerClicks(), 2);
    EXPECT_EQ(view.pictures.size(), 1u) << "the question stays";

    const std::string answered = quiz.CurrentAnswer();
    Right();
    EXPECT_EQ(view.pictures.size(), 2u);
    EXPECT_EQ(quiz.PreviousAnswer(), answered);
    EXPECT_EQ(quiz.AnswerClicks(), 0);
    for (auto c : view.colours)
        EXPECT_EQ(c, AnswerColour::Normal);
}

TEST_F(DrawingFixture, ClicksSaturateAt255)
{
    UseSet(set, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    const int wrong = (quiz.CorrectSlot() + 1) % 3;
    for (int i = 0; i < 300; ++i)
        quiz.AnswerClick(wrong);
    EXPECT_EQ(quiz.AnswerClicks(), 255);
}

TEST_F(DrawingFixture, UnshowablePictureIsReportedOnceAndTheQuestionStaysWhole)
{
    view.badPictures = {set.folder() + "A.bmp"};
    random.script = {0, 1, 2, 0};
    UseSet(set, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"});
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_NE(prompts.messages()[0].find(set.folder() + "A.bmp"), std::string::npos);
    EXPECT_NE(prompts.messages()[0].find("it is damaged"), std::string::npos);
    EXPECT_EQ(view.captions, (std::array<std::string, 3>{"A", "B", "C"}));
    EXPECT_EQ(quiz.CurrentAnswer(), "A.bmp");
    EXPECT_EQ(quiz.AnswerClicks(), 0);
}

TEST(CaptionFromFileName, DropsOnlyTheLastExtension)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Red.bmp", "Red"},        {"Tulip.jpeg", "Tulip"}, {"a.b.bmp", "a.b"},
        {"my.cat.jpeg", "my.cat"}, {"noext", "noext"},      {"Tom & Jerry.jpg", "Tom & Jerry"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Quiz::CaptionFromFileName(in), out) << in;
}
