/*
 * Plays whole quizzes to check how missed names are brought back among the questions drawn ahead.
 * A Practice sets the mode, takes a folder of made-up names and then answers through the quiz's
 * own clicks, while its view keeps each list of pictures told to be ahead. The tests compare three
 * things that must agree: the questions drawn, the lists told, and the box of misses. Seeds are
 * fixed, so one test can set two quizzes side by side, and another can script single draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/quiz.h"
#include "engine/tests/quiz_under_test.h"
#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

// Numbers start at 10 so that up to 90 names have two digits and sort alphabetically in the order
// they were made: N10.bmp, N11.bmp and so on.
std::vector<std::string> Names(int count)
{
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k)
        names.push_back("N" + std::to_string(10 + k) + ".bmp");
    return names;
}

// The mode is set before UseSet, so the first questions of the set are already drawn under it.
struct Practice : QuizUnder<AheadView> {
    explicit Practice(unsigned seed, int names = 10, bool on = true)
        : QuizUnder([] { return std::string("/prog/"); }, seed)
    {
        quiz.SetPractiseMisses(on);
        UseSet(set, Names(names));
    }
    // A wrong first click, then the right one.
    void Miss()
    {
        // The wrong click must come first, since the box goes by the first click on a question.
        // The right one after it only moves the quiz on and does not count as a right first click.
        Wrong();
        Right();
    }
    // The names of the pictures last told to be ahead.
    std::vector<std::string> Told() const
    {
        std::vector<std::string> names;
        // Needs at least one list told already, which the constructor's UseSet brings about. The
        // folder is cut off by its length, so the paths must begin with the folder of this set.
        for (const std::string& path : view.ahead.back())
            names.push_back(path.substr(set.folder().size()));
        return names;
    }
    int IndexOf(const std::string& name) const
    {
        const auto& names = quiz.QuestionNames();
        // A name outside the set gives the number of names, one past the last valid index.
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }
    TempDir set;
};

} // namespace

TEST(PractiseMisses, OffAtTheStartAndWithoutMissesTheDrawIsTheEvenOne)
{
    Practice off(99, 10, false), on(99, 10, true);
    EXPECT_FALSE(off.quiz.PractiseMisses());
    // Both quizzes have the same seed and get the same clicks. If the mode used even one extra
    // random number while nothing is missed, the later draws would drift apart and a comparison
    // here would fail.
    for (int q = 0; q < 400; ++q) {
        ASSERT_EQ(on.quiz.ChoiceNames(), off.quiz.ChoiceNames()) << "question " << q;
        ASSERT_EQ(on.quiz.CorrectSlot(), off.quiz.CorrectSlot()) << "question " << q;
        ASSERT_EQ(on.view.ahead.size(), off.view.ahead.size()) << "question " << q;
        ASSERT_EQ(on.Told(), off.Told()) << "question " << q;
        on.Right();
        off.Right();
    }
    EXPECT_TRUE(on.quiz.Misses().Empty());
}

TEST(PractiseMisses, AMissComesBackThreeQuestionsOnThenSixThenLeavesTheBox)
{
    Practice p(2025);
    for (int q = 0; q < 5; ++q)
        p.Right();
    const std::string missed = p.quiz.CurrentAnswer();
    // A copy, because the wrong click adds another list to view.ahead, and a growing vector may
    // move its elements.
    const std::vector<std::string> toldBefore = p.view.ahead.back();
    p.Wrong();
    // Told at the wrong click: the next two stay, the missed name's picture is third.
    const std::vector<std::string>& told = p.view.ahead.back();
    ASSERT_EQ(told.size(), static_cast<std::size_t>(kQuestionsAhead));
    EXPECT_EQ(std::vector<std::string>(told.begin(), told.begin() + 2),
              std::vector<std::string>(toldBefore.begin(), toldBefore.begin() + 2));
    EXPECT_EQ(told[2], p.set.folder() + missed);
    p.Right();

    // Right at the first click from here on: back at the third question, then the sixth after it
    // (this seed's even draws bring it no sooner).
    std::vector<int> backAt;
    // q counts the questions after the miss. The front of DrawnAhead is the question after the one
    // on show, so a practised front at q = 2 and q = 8 means the name is on show at 3 and 9. Right
    // at 3 sets the wait of six, and right at 9 takes the name out.
    for (int q = 1; q <= 12; ++q) {
        if (p.quiz.CurrentAnswer() == missed)
            backAt.push_back(q);
        if (q < 12) {
            EXPECT_EQ(p.quiz.DrawnAhead().front().practised, q == 2 || q == 8) << q;
        }
        p.Right();
    }
    EXPECT_EQ(backAt, (std::vector<int>{3, 9}));
    EXPECT_TRUE(p.quiz.Misses().Empty()) << "two right first clicks in a row take it out";
    for (const Quiz::DrawnQuestion& q : p.quiz.DrawnAhead())
        EXPECT_FALSE(q.practised);
}

// The practised name's question: the two other names and the right button come from the
// generator, in that order, and the name goes to the button drawn.
TEST(PractiseMisses, ThePractisedQuestionDrawsItsOtherNamesAndButtonAsEver)
{
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        Practice p(31);
        p.Right();
        const std::string missed = p.quiz.CurrentAnswer();
        const auto answerOf = [](const Quiz::DrawnQuestion& q) {
            return q.choices.at(q.correctSlot);
        };
        // Besides the missed name itself, the right answers of the two questions just before its
        // return may not be offered in it.
        const std::set<std::string> barred{missed, answerOf(p.quiz.DrawnAhead()[0]),
                                           answerOf(p.quiz.DrawnAhead()[1])};
        std::vector<std::string> free;
        for (int k = 0; k <= p.quiz.LastIndex(); ++k)
            if (!barred.count(p.quiz.QuestionNames().at(k)))
                free.push_back(p.quiz.QuestionNames().at(k));
        // A barred name drawn first is drawn again, as in every draw.
        p.random.script = {p.IndexOf(answerOf(p.quiz.DrawnAhead()[1])), p.IndexOf(free[0]),
                           p.IndexOf(free[0]), p.IndexOf(free[1]), slot};
        // This click uses up the five scripted numbers: a barred name, which is refused; free[0],
        // taken; free[0] again, refused as a duplicate; free[1], taken; and last the button. An
        // empty script afterwards shows that no draw was left out.
        p.Wrong();
        EXPECT_TRUE(p.random.script.empty());
        const Quiz::DrawnQuestion& back = p.quiz.DrawnAhead()[2];
        std::array<std::string, 3> expected{missed, free[0], free[1]};
        // The missed name trades places with whatever stands at the drawn button: slot 2 turns
        // {missed, free[0], free[1]} into {free[1], free[0], missed}.
        std::swap(expected[0], expected[slot]);
        EXPECT_EQ(back.choices, expected);
        EXPECT_EQ(back.correctSlot, slot);
        EXPECT_TRUE(back.practised);
    }
}

TEST(PractiseMisses, ManySeededDrawsWithMissesKeepTheRules)
{
    Practice p(777, 12);
    // A generator apart from the quiz's own, so deciding which questions to miss takes no numbers
    // from the draws under test.
    std::mt19937 clicks(5);
    std::array<int, 3> slotCounts{};
    std::map<std::string, int> asRight;
    std::set<std::string> everMissed;
    // Both start empty, a name no file of the set has, so the checks on earlier answers hold for
    // the first two questions too.
    std::string twoBack, oneBack;
    bool lastPractised = false;
    int practised = 0;
    const int questions = 3000;
    for (int q = 0; q < questions; ++q) {
        // A set drops duplicates, so a size of three proves that the three names differ.
        const std::set<std::string> offered(p.quiz.ChoiceNames().begin(),
                                            p.quiz.ChoiceNames().end());
        ASSERT_EQ(offered.size(), 3u) << "three different names";
        ASSERT_EQ(offered.count(oneBack), 0u) << "last right answer offered";
        ASSERT_EQ(offered.count(twoBack), 0u) << "right answer before that offered";
        ASSERT_EQ(p.view.pictures.back(), p.set.folder() + p.quiz.CurrentAnswer());
        ++slotCounts.at(p.quiz.CorrectSlot());
        ++asRight[p.quiz.CurrentAnswer()];
        twoBack = oneBack;
        oneBack = p.quiz.CurrentAnswer();
        // A third of the questions are missed, among them most of the practised ones at first.
        const bool miss = clicks() % 3 == 0;
        if (miss)
            everMissed.insert(p.quiz.CurrentAnswer());
        // Read before the click, as the right answer puts this question on show and takes it off
        // the front. A miss does not alter it, since a missed name returns at the third question
        // at the soonest.
        const bool nextPractised = p.quiz.DrawnAhead().front().practised;
        if (miss)
            p.Miss();
        else
            p.Right();
        const bool shownPractised = nextPractised;
        ASSERT_FALSE(lastPractised && shownPractised) << "two practised in a row, question " << q;
        lastPractised = shownPractised;
        practised += shownPractised;
    }
    // An even spread gives each slot about 1000 of the 3000 questions.
    for (int count : slotCounts)
        EXPECT_GT(count, 900) << "every slot is reachable and about equally likely";
    EXPECT_EQ(asRight.size(), 12u);
    EXPECT_GT(practised, questions / 10) << "misses come back";
    // The upper limit follows from the rule above: with no two practised in a row, at most every
    // other question can be one.
    EXPECT_LE(practised, questions / 2);
}

// How often a name missed once is the right answer within the five questions after it, over many
// seeded runs, with the mode on and with the even draw.
TEST(PractiseMisses, AMissedNameComesBackSoonFarMoreOftenThanByAnEvenDraw)
{
    const auto backWithinFive = [](bool on) {
        int back = 0;
        const int runs = 400;
        for (unsigned seed = 1; seed <= runs; ++seed) {
            Practice p(seed, 20, on);
            for (int q = 0; q < 4; ++q)
                p.Right();
            const std::string missed = p.quiz.CurrentAnswer();
            p.Miss();
            bool seen = false;
            for (int q = 0; q < 5; ++q) {
                // The first look is at the question right after the miss. A run counts once, even
                // if the name turns up twice in the five.
                seen = seen || p.quiz.CurrentAnswer() == missed;
                p.Right();
            }
            back += seen;
        }
        return static_cast<double>(back) / runs;
    };
    const double practised = backWithinFive(true);
    const double even = backWithinFive(false);
    // The even draw offers each of about 18 names in turn, and the missed one only from the third
    // question on: 1 - (17/18)^3, some 16 percent.
    EXPECT_GT(even, 0.08);
    // At 16 percent some 64 of the 400 runs bring the name back; the limits leave room for chance,
    // from above 32 to below 104.
    EXPECT_LT(even, 0.26);
    EXPECT_GT(practised, 0.95);
    EXPECT_GT(practised, 4 * even);
}

TEST(PractiseMisses, MissesAreForgottenOnAChangeOfSetAtRestartAndWhenTurnedOff)
{
    const auto missedWithOneAhead = [](Practice& p) {
        p.Right();
        p.Miss();
        // A failed ASSERT inside a lambda leaves only the lambda, so the test itself would go on
        // with its next steps.
        ASSERT_FALSE(p.quiz.Misses().Empty());
        ASSERT_TRUE(std::any_of(p.quiz.DrawnAhead().begin(), p.quiz.DrawnAhead().end(),
                                [](const Quiz::DrawnQuestion& q) { return q.practised; }));
    };
    // Dropping the practised questions must leave the queue full again, and the last list told
    // must match it entry by entry. A queue redrawn without telling the window would fail the path
    // comparison.
    const auto noneAheadPractised = [](const Practice& p) {
        EXPECT_EQ(p.quiz.DrawnAhead().size(), static_cast<std::size_t>(kQuestionsAhead));
        for (const Quiz::DrawnQuestion& q : p.quiz.DrawnAhead())
            EXPECT_FALSE(q.practised);
        EXPECT_EQ(p.view.ahead.back().size(), static_cast<std::size_t>(kQuestionsAhead));
        for (std::size_t k = 0; k < p.quiz.DrawnAhead().size(); ++k) {
            const Quiz::DrawnQuestion& q = p.quiz.DrawnAhead()[k];
            EXPECT_EQ(p.view.ahead.back()[k], p.set.folder() + q.choices.at(q.correctSlot))
                << "the window is told the questions ahead as they are now";
        }
    };
    {
        SCOPED_TRACE("restart");
        Practice p(5);
        missedWithOneAhead(p);
        // The same misses go through No first and Yes after it, so the emptied box can only come
        // from the Yes.
        p.prompts.answers = {ModalResult::No};
        p.quiz.ConfirmRestart();
        EXPECT_FALSE(p.quiz.Misses().Empty()) << "No keeps them";
        p.prompts.answers = {ModalResult::Yes};
        p.quiz.ConfirmRestart();
        EXPECT_TRUE(p.quiz.Misses().Empty());
        EXPECT_TRUE(p.quiz.PractiseMisses());
        noneAheadPractised(p);
    }
    {
        SCOPED_TRACE("turned off");
        Practice p(6);
        missedWithOneAhead(p);
        p.quiz.SetPractiseMisses(false);
        EXPECT_TRUE(p.quiz.Misses().Empty());
        noneAheadPractised(p);
        // A new miss after turning the mode off shows that the box is not merely emptied once but
        // takes in nothing more.
        p.Miss();
        EXPECT_TRUE(p.quiz.Misses().Empty()) << "nothing is kept while off";
    }
    {
        SCOPED_TRACE("another set");
        Practice p(7);
        missedWithOneAhead(p);
        TempDir other;
        p.UseSet(other, Names(10)); // the same names elsewhere are another set
        EXPECT_TRUE(p.quiz.Misses().Empty());
        EXPECT_TRUE(p.quiz.PractiseMisses());
    }
}
