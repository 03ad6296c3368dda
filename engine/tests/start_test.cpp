/*
 * Checks how a quiz settles on a folder of questions at start-up, on a change of set and when the
 * folder in use vanishes. Each quiz gets a program folder that holds the built-in names, to fall
 * back on when the folder asked for is missing or refused. BeginStart comes before Start; the last
 * test leaves out both. The checks compare the folder in use, the candidate folder, the notices
 * given, the picture on show and the score.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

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
using ::testing::IsEmpty;
using ::testing::Matcher;

namespace {

// The engine never opens the pictures: files of the right names make a question set.
struct StartFixture : ::testing::Test {
    StartFixture()
    {
        for (const char* name : kBuiltInSet)
            programDir.write(name);
    }
    static void Files(const TempDir& dir, std::initializer_list<std::string> names)
    {
        for (const auto& n : names)
            dir.write(n);
    }

    TempDir programDir;
    // Declared between programDir and t on purpose: members are built in this order, t takes a
    // copy of the function, and the function reads programDir through this.
    std::function<std::string()> programFolder = [this] { return programDir.folder(); };
    QuizUnderTest t{programFolder};
};

const std::vector<std::string> kZeroScore{"Right First Time: 0", "Right Second Time: 0",
                                          "Problems done: 0", "Percent right first time: 0.0"};

} // namespace

TEST_F(StartFixture, StartUpSettlesTheFolderThenShowsTheFirstQuestion)
{
    // Six names are enough for a set and five are one too few, so the first folder is taken and
    // the second refused.
    TempDir set, refused;
    Files(set, {"Ash.jpg", "Beech.jpg", "Elm.jpg", "Fir.jpg", "Oak.jpg", "Yew.jpg"});
    Files(refused, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp"});
    // The folder in use and the candidate differ only in the last case: a refused folder remains
    // the candidate while the program's folder is used. A vanished one does not remain.
    const struct {
        const char* name;
        std::string saved;
        std::string inUse;
        std::string candidate;
        Matcher<std::vector<std::string>> notices;
    } cases[] = {
        {"remembered folder", set.folder(), set.folder(), set.folder(), IsEmpty()},
        // No notice: the folder may simply have been moved since the last run.
        {"remembered folder vanished", set.folder() + "gone/", programDir.folder(),
         programDir.folder(), IsEmpty()},
        {"first run", std::string(kFirstCall) + kPathSeparator, programDir.folder(),
         programDir.folder(), IsEmpty()},
        {"remembered folder refused", refused.folder(), programDir.folder(), refused.folder(),
         ElementsAre(IsTooFewNotice(), IsFolderProblemNotice(UnscrambleText(stored::StartupTag)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuizUnderTest run{programFolder};
        run.quiz.BeginStart();
        // Counted here and again after Start, so the one call is known to come from BeginStart and
        // none from Start.
        EXPECT_EQ(run.random.randomizeCalls, 1);
        run.quiz.Start(c.saved);
        EXPECT_THAT(run.prompts.messages(), c.notices);
        EXPECT_EQ(run.quiz.QuestionFolder(), c.inUse);
        EXPECT_EQ(run.quiz.CandidateFolder(), c.candidate);
        EXPECT_EQ(run.view.dataFrom, c.inUse);
        EXPECT_EQ(run.quiz.LastIndex(), 5);
        EXPECT_EQ(run.quiz.RestartCount(), 99) << "the first restart question is the long one";
        EXPECT_EQ(run.random.randomizeCalls, 1);
        // Exactly one picture: settling the folder, even after a refusal, shows nothing before the
        // first question.
        ASSERT_EQ(run.view.pictures.size(), 1u);
        EXPECT_EQ(run.view.pictures[0], c.inUse + run.quiz.CurrentAnswer());
        EXPECT_TRUE(std::filesystem::exists(run.view.pictures[0])) << run.view.pictures[0];
        EXPECT_TRUE(run.quiz.PreviousAnswer().empty());
        EXPECT_EQ(run.Labels(), kZeroScore);
    }
}

TEST_F(StartFixture, AChangeOfSetStartsTheScoreAfreshOnlyWhenAccepted)
{
    TempDir birds, few;
    Files(birds, {"Crow.bmp", "Jay.bmp", "Owl.bmp", "Robin.bmp", "Tit.bmp", "Wren.bmp"});
    Files(few, {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp"});
    t.quiz.BeginStart();
    t.quiz.Start(kFirstCall);
    // Two right first clicks give a score that a refused change must leave alone and an accepted
    // one must clear.
    for (int i = 0; i < 2; ++i)
        t.quiz.AnswerClick(t.quiz.CorrectSlot());
    const std::string onShow = t.view.pictures.back();

    EXPECT_FALSE(t.quiz.TryQuestionFolder(few.folder()));
    EXPECT_EQ(t.quiz.RightFirstTime(), 2);
    EXPECT_EQ(t.view.labels[ScoreLine::ProblemsDone], "Problems done: 2");
    EXPECT_EQ(t.view.pictures.back(), onShow);
    EXPECT_EQ(t.quiz.QuestionFolder(), programDir.folder());
    // The refusal keeps the set, score and picture, but the candidate moves to the folder that was
    // tried.
    EXPECT_EQ(t.quiz.CandidateFolder(), few.folder());

    EXPECT_TRUE(t.quiz.TryQuestionFolder(birds.folder()));
    EXPECT_EQ(t.Labels(), kZeroScore);
    EXPECT_EQ(t.quiz.RightFirstTime(), 0);
    EXPECT_EQ(t.quiz.ProblemsDone(), 0);
    EXPECT_EQ(t.quiz.QuestionFolder(), birds.folder());
    EXPECT_EQ(t.view.pictures.back(), birds.folder() + t.quiz.CurrentAnswer());
    EXPECT_EQ(t.quiz.AnswerClicks(), 0);
    // The list covers the whole test, so the start and the accepted change gave no notice.
    EXPECT_THAT(t.prompts.messages(), ElementsAre(IsTooFewNotice()));
}

// The chooser opens in the folder in use; one that vanished since it was adopted is reported and
// the program's folder takes its place, names and all.
TEST_F(StartFixture, FolderToPickFromReplacesAVanishedFolderByTheProgramsOwn)
{
    TempDir set;
    // A subfolder, so that the folder in use can be deleted while the temporary folder around it
    // stays.
    const std::filesystem::path sub = set.mkdir("birds");
    for (const char* n : {"Crow.bmp", "Jay.bmp", "Owl.bmp", "Robin.bmp", "Tit.bmp", "Wren.bmp"})
        set.write(std::string("birds/") + n);
    // Picture paths are made by joining folder and name directly, so the folder must end in a
    // separator.
    const std::string folder = sub.string() + "/";
    t.quiz.BeginStart();
    t.quiz.Start(folder);
    ASSERT_EQ(t.quiz.QuestionFolder(), folder);
    const auto names = t.quiz.QuestionNames();

    EXPECT_EQ(t.quiz.FolderToPickFrom(), folder);
    EXPECT_TRUE(t.prompts.boxes.empty());

    std::filesystem::remove_all(sub);
    EXPECT_EQ(t.quiz.FolderToPickFrom(), programDir.folder());
    EXPECT_THAT(t.prompts.messages(), ElementsAre(IsFolderProblemNotice("4Aug12")));
    EXPECT_EQ(t.quiz.QuestionFolder(), programDir.folder());
    // The list compared was copied before the folder vanished: the call changes the folder in use
    // but leaves the question names as they were.
    EXPECT_EQ(t.quiz.QuestionNames(), names);
    t.quiz.AnswerClick(t.quiz.CorrectSlot());
    EXPECT_EQ(t.view.pictures.back(), programDir.folder() + t.quiz.CurrentAnswer());
}

// A start-up that failed before the set was taken (its error shown, the steps after it not done)
// still leaves a quiz that plays: the first answer draws from the built-in set.
TEST_F(StartFixture, AQuizThatWasNeverStartedPlaysTheBuiltInSet)
{
    // Neither BeginStart nor Start has run, so this click itself has to bring in the set.
    t.quiz.AnswerClick(t.quiz.CorrectSlot());
    EXPECT_EQ(t.quiz.QuestionFolder(), programDir.folder());
    EXPECT_EQ(t.quiz.LastIndex() + 1, static_cast<int>(kBuiltInSet.size()));
    for (const std::string& name : t.quiz.ChoiceNames())
        EXPECT_NE(std::find(kBuiltInSet.begin(), kBuiltInSet.end(), name), kBuiltInSet.end())
            << name;
    t.quiz.AnswerClick(t.quiz.CorrectSlot());
    // Two clicks give two problems done, so the click made before there was a set counts as well.
    EXPECT_EQ(t.view.labels[ScoreLine::ProblemsDone], "Problems done: 2");
}
