// The rule alone, no threads and no files: each row prepares the set a, b, c, d, takes some steps
// and says what each kind of thread would start on next, whether the rule is idle and what it
// keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "picture/prepare_rule.h"

using namespace orv14;

namespace {

// Drives PrepareRule on a single thread by playing the parts of the decoding threads and of the
// window. Each row of a table runs its steps on a fresh Steps, which holds the rule and the jobs
// claimed from it but not yet finished. The parameterised test then questions copies of that rule,
// so that no question changes the answer to the next. The tests after the table cover what a row
// cannot express: the counters, the pictures handed out and the wake flags.
const std::vector<std::string> kSet{"a", "b", "c", "d"};
// The key every preparation here is made with. The one below differs in its flag and its clip, so
// a picture kept under this key cannot answer a request made with that one.
const PreparationKey kKey{true, {385, 209}, 1.0};
const PreparationKey kNaturalKey{false, {300, 200}, 1.0};
const FileStamp kStamp{1000, 1, 2, 3, 4};
// Differs from kStamp in three of its values, as if the file had been written again after its
// decode.
const FileStamp kRewritten{2000, 5, 2, 3, 6};

DisplayRequest Fitted()
{
    DisplayRequest r;
    // Gives the same box whatever the natural size, so no picture has to be read.
    r.fit = [](Size) { return Size{383, 207}; };
    return r;
}

enum class Outcome { Shown, Damaged, FileChanged };

// Drives the rule as the threads and the window would.
struct Steps {
    PrepareRule rule;
    // A claimed job stays here until Finish removes it. The same path can be in the list twice,
    // since an urgent decode may run beside a later one.
    std::vector<DecodeJob> underWay; // oldest first

    void Prepare(std::vector<std::string> first = {}, std::string shownFirst = {})
    {
        rule.Prepare(kSet, Fitted(), kKey, std::move(first), std::move(shownFirst));
    }
    void Claim(DecodePriority priority)
    {
        const std::optional<DecodeJob> job = rule.Claim(priority);
        // Returns from this helper only: the row's remaining steps still run after a failure here.
        ASSERT_TRUE(job) << "nothing to claim";
        underWay.push_back(*job);
    }
    // Ends the oldest decode of `path` under way.
    void Finish(const std::string& path, Outcome outcome = Outcome::Shown)
    {
        // Searching from the front finds the earliest claim when a path is under way twice.
        const auto it = std::find_if(underWay.begin(), underWay.end(),
                                     [&](const DecodeJob& job) { return job.path == path; });
        ASSERT_NE(it, underWay.end()) << path << " is not under way";
        // No pixels are needed: the success flag, the reason and the box are all that is filled
        // in.
        DisplayPicture picture;
        picture.ok = outcome != Outcome::Damaged;
        picture.reason = picture.ok ? "" : "the file is damaged";
        picture.box = it->request.clip;
        // A missing stamp tells the rule that the file changed while it was being read, so the
        // result belongs to no known state of it.
        const std::optional<FileStamp> stamp =
            outcome == Outcome::FileChanged ? std::nullopt : std::optional(kStamp);
        // The job is reported by its id and not its path, which lets the rule tell a decode of an
        // earlier preparation from one of the current. The entry is erased afterwards because the
        // id is read from it.
        rule.Finish(it->id, stamp, picture);
        underWay.erase(it);
    }
    PrepareRule::Answer Ask(const std::string& path, const FileStamp& now = kStamp,
                            const PreparationKey& key = kKey)
    {
        // The last argument marks this as the window's first look, which makes a picture found
        // ready count as served.
        return rule.Ask(path, key, now, true);
    }
};

// What a thread at `priority` would start on next ("" for nothing); the rule is copied, so the
// row's rule is left as it was.
std::string NextOf(PrepareRule rule, DecodePriority priority)
{
    // Has to be read before the claim, which may take the last job and so change the answer.
    const bool hasWork = rule.HasWork(priority);
    const std::optional<DecodeJob> job = rule.Claim(priority);
    EXPECT_EQ(hasWork, job.has_value()) << "HasWork and Claim disagree";
    return job ? job->path : "";
}

std::vector<std::string> KeptOf(PrepareRule rule)
{
    // Works on a copy because Take changes the served count. The result follows the order of kSet,
    // not the order of decoding, and includes damaged pictures, which are kept for their reason.
    std::vector<std::string> kept;
    for (const std::string& path : kSet) {
        if (rule.Take(path, kKey, kStamp))
            kept.push_back(path);
    }
    return kept;
}

// Fields a row leaves out are still checked, against their defaults: a row that names only a later
// job also states that soon and urgent threads find nothing, that the rule is not idle and that
// nothing is kept.
struct Row {
    const char* name;
    std::function<void(Steps&)> steps;
    // What each kind of thread would start on next.
    std::string soon = "";
    std::string later = "";
    std::string urgent = "";
    bool idle = false;
    std::vector<std::string> kept = {};
    // Smaller than the number kept when some are damaged: four kept with one of them damaged gives
    // 3.
    std::size_t ready = 0; // kept pictures that can be shown
};

// A failing row is shown by its name.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class PrepareRuleTest : public ::testing::TestWithParam<Row> { };

TEST_P(PrepareRuleTest, Decides)
{
    const Row& row = GetParam();
    Steps steps;
    row.steps(steps);
    EXPECT_EQ(NextOf(steps.rule, DecodePriority::Soon), row.soon) << "Soon";
    EXPECT_EQ(NextOf(steps.rule, DecodePriority::Later), row.later) << "Later";
    EXPECT_EQ(NextOf(steps.rule, DecodePriority::Urgent), row.urgent) << "Urgent";
    EXPECT_EQ(steps.rule.Idle(), row.idle);
    EXPECT_EQ(KeptOf(steps.rule), row.kept);
    EXPECT_EQ(steps.rule.ReadyCount(), row.ready);
}

using enum DecodePriority;

const Row kRows[] = {
    {.name = "a_new_set_goes_in_its_order", .steps = [](Steps& s) { s.Prepare(); }, .later = "a"},
    {.name = "the_questions_drawn_go_soon_in_their_order_and_not_later",
     .steps =
         [](Steps& s) {
             // Soon follows the drawn order and starts with c, not a. Later passes over both drawn
             // pictures and gets b.
             s.Prepare({"c", "a"});
         },
     .soon = "c",
     .later = "b"},
    {.name = "soon_takes_the_next_drawn_beside_one_under_way",
     .steps =
         [](Steps& s) {
             s.Prepare({"c", "a"});
             s.Claim(Soon);
         },
     .soon = "a",
     .later = "b"},
    {.name = "the_questions_drawn_before_stay_while_they_belong_to_the_set",
     .steps =
         [](Steps& s) {
             // The path x is not in the set and drops out. The second preparation names no drawn
             // pictures, yet c keeps its place from the first.
             s.Prepare({"x", "c"});
             s.Prepare();
         },
     .soon = "c",
     .later = "a"},
    {.name = "later_leaves_what_soon_has_under_way",
     .steps =
         [](Steps& s) {
             s.Prepare({"a"});
             s.Claim(Soon);
             // Nothing is drawn any more, but the decode of a still runs, so Later moves on to b
             // and does not start a twice.
             s.rule.PutFirst({});
         },
     .later = "b"},
    {.name = "one_under_way_later_is_started_soon_as_well_when_drawn",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Claim(Later);
             // Later already has a under way, but once drawn it is due at the higher priority too,
             // so two decodes of it may overlap.
             s.rule.PutFirst({"a"});
         },
     .soon = "a",
     .later = "b"},
    {.name = "the_first_shown_holds_everything_back_until_asked_for",
     .steps = [](Steps& s) { s.Prepare({"c"}, "a"); },
     .idle = true},
    {.name = "the_first_shown_asked_for_is_urgent_alone",
     .steps =
         [](Steps& s) {
             s.Prepare({"c"}, "a");
             // Asking opens the urgent queue only. The drawn c and the rest of the set stay held
             // back until a has been handed out.
             s.Ask("a");
         },
     .urgent = "a"},
    {.name = "the_first_shown_decoded_holds_back_until_handed_out",
     .steps =
         [](Steps& s) {
             s.Prepare({"c"}, "a");
             s.Ask("a");
             s.Claim(Urgent);
             // The decode is done but nobody has collected it, so the rest is still held. With
             // nothing to start and nothing under way, the rule counts as idle.
             s.Finish("a");
         },
     .idle = true,
     .kept = {"a"},
     .ready = 1},
    {.name = "the_first_shown_handed_out_lets_the_rest_start",
     .steps =
         [](Steps& s) {
             s.Prepare({"c"}, "a");
             s.Ask("a");
             s.Claim(Urgent);
             s.Finish("a");
             // The first Ask demanded the picture and this one receives it, which releases the
             // others: c for Soon, and b for Later because a is already kept.
             s.Ask("a");
         },
     .soon = "c",
     .later = "b",
     .kept = {"a"},
     .ready = 1},
    {.name = "asked_for_while_later_decodes_it_is_decoded_urgently_beside",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Claim(Later);
             // A decode at the lowest priority is not waited for: an urgent one of the same
             // picture is offered beside it.
             s.Ask("a");
         },
     .later = "b",
     .urgent = "a"},
    {.name = "asked_for_while_soon_decodes_it_waits_for_that_decode",
     .steps =
         [](Steps& s) {
             s.Prepare({"c"});
             s.Claim(Soon);
             // Unlike a later decode, one started as Soon is good enough to wait for, so no urgent
             // job appears.
             s.Ask("c");
         },
     .later = "a"},
    {.name = "asked_for_again_while_urgent_decodes_it_asks_nothing_more",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Ask("a");
             s.Claim(Urgent);
             s.Ask("a");
         },
     .later = "b"},
    {.name = "a_kept_picture_is_not_decoded_again",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Claim(Later);
             s.Finish("a");
         },
     .later = "b",
     .kept = {"a"},
     .ready = 1},
    {.name = "a_damaged_picture_is_kept_and_not_tried_again",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Claim(Later);
             // Kept without being ready, so the failure is remembered and Later goes on to b.
             s.Finish("a", Outcome::Damaged);
         },
     .later = "b",
     .kept = {"a"}},
    {.name = "a_file_changed_during_its_decode_is_tried_once_and_not_kept",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Claim(Later);
             // Nothing is kept, yet a does not come round again: one attempt per preparation, so a
             // file that keeps changing cannot hold up the rest.
             s.Finish("a", Outcome::FileChanged);
         },
     .later = "b"},
    {.name = "a_new_preparation_starts_again_beside_a_decode_of_the_old",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Claim(Later);
             // Set and key are the same as before, but a new preparation forgets what was started,
             // so a is on offer again while its old decode still runs.
             s.Prepare();
         },
     .later = "a"},
    {.name = "a_decode_of_the_old_preparation_is_not_kept",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Claim(Later);
             s.Prepare();
             // The finished job belongs to the first preparation, so its picture is discarded and
             // a is still to be done.
             s.Finish("a");
         },
     .later = "a"},
    {.name = "a_demand_of_the_old_preparation_is_not_started",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Ask("b");
             // The demand for b goes with the old preparation. A window that still wants it has to
             // ask again.
             s.Prepare();
         },
     .later = "a"},
    {.name = "not_idle_while_a_decode_is_under_way",
     .steps =
         [](Steps& s) {
             s.Prepare({"b"});
             s.Claim(Soon);
             for (int i = 0; i < 3; ++i)
                 s.Claim(Later);
             // Soon took b, and Later took a, c and d. With d unfinished there is nothing left to
             // start, but the rule is not idle.
             for (const char* p : {"a", "b", "c"})
                 s.Finish(p);
         },
     .kept = {"a", "b", "c"},
     .ready = 3},
    {.name = "idle_once_every_picture_is_tried",
     .steps =
         [](Steps& s) {
             s.Prepare({"b"});
             s.Claim(Soon);
             for (int i = 0; i < 3; ++i)
                 s.Claim(Later);
             // A damaged picture counts as tried, so the rule becomes idle with four kept and
             // three ready.
             for (const char* p : {"a", "b", "c", "d"})
                 s.Finish(p, p == std::string("d") ? Outcome::Damaged : Outcome::Shown);
         },
     .idle = true,
     .kept = {"a", "b", "c", "d"},
     .ready = 3},
    {.name = "another_mode_is_decoded_urgently_and_not_kept",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Ask("b", kStamp, kNaturalKey);
             s.Claim(Urgent);
             // The result is in the other mode, so it is not kept with the set, and the set's own
             // work still starts at a.
             s.Finish("b");
         },
     .later = "a"},
    {.name = "a_kept_picture_whose_file_changed_is_dropped_and_decoded_urgently",
     .steps =
         [](Steps& s) {
             s.Prepare();
             s.Claim(Later);
             s.Finish("a");
             // The kept picture carries the old stamp and no longer matches, so it is dropped and
             // demanded again at once, ahead of b.
             s.Ask("a", kRewritten);
         },
     .later = "b",
     .urgent = "a"},
};

INSTANTIATE_TEST_SUITE_P(Rows, PrepareRuleTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and made of letters, digits and underscores only.
                             return std::string(info.param.name);
                         });

} // namespace

TEST(PrepareRule, AReadyPictureIsServedAtTheWindowsFirstLookOnly)
{
    Steps s;
    s.Prepare();
    s.Claim(Later);
    s.Finish("a");
    // The picture is handed out, but with the first-look flag false it does not count as served.
    ASSERT_TRUE(s.rule.Ask("a", kKey, kStamp, false).picture);
    EXPECT_EQ(s.rule.ServedCount(), 0u) << "it was waited for";
    ASSERT_TRUE(s.rule.Ask("a", kKey, kStamp, true).picture);
    ASSERT_TRUE(s.rule.Take("a", kKey, kStamp));
    // One for the Ask at first look and one for the Take, which counts as well.
    EXPECT_EQ(s.rule.ServedCount(), 2u);
    EXPECT_FALSE(s.rule.Take("a", kNaturalKey, kStamp));
    EXPECT_EQ(s.rule.DecodeCount(), 1u);
}

TEST(PrepareRule, AnotherModesPictureIsDecodedForItAndHandedOutOnce)
{
    Steps s;
    s.Prepare();
    // Nothing is ready in this mode, so the answer has no picture, and the wake flag is set
    // because an urgent job now exists.
    PrepareRule::Answer answer = s.Ask("b", kStamp, kNaturalKey);
    EXPECT_FALSE(answer.picture);
    EXPECT_TRUE(answer.wake);
    const std::optional<DecodeJob> job = s.rule.Claim(DecodePriority::Urgent);
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->request.urgent);
    // The set was prepared with a fit, but the job is built from the key that was asked for: no
    // fit function, and that key's clip.
    EXPECT_FALSE(job->request.fit) << "natural size";
    EXPECT_EQ(job->request.clip, kNaturalKey.clip);

    DisplayPicture picture;
    picture.ok = true;
    EXPECT_FALSE(s.rule.Finish(job->id, kStamp, picture)) << "not kept";
    // Collects the finished picture, which the rule held for this one request. No new work arises,
    // so nobody needs waking.
    answer = s.Ask("b", kStamp, kNaturalKey);
    ASSERT_TRUE(answer.picture);
    EXPECT_TRUE(answer.picture->ok);
    EXPECT_FALSE(answer.wake);
    EXPECT_FALSE(s.Ask("b", kStamp, kNaturalKey).picture) << "decoded again for the next ask";
    EXPECT_EQ(NextOf(s.rule, DecodePriority::Urgent), "b");
}

// The runner wakes its threads only when told to: each change that gives them work says so.
TEST(PrepareRule, HandingOutTheFirstShownWakesTheThreads)
{
    Steps s;
    s.Prepare({"c"}, "a");
    EXPECT_TRUE(s.Ask("a").wake) << "the urgent thread has the picture to decode";
    s.Claim(DecodePriority::Urgent);
    EXPECT_FALSE(s.Ask("a").wake) << "already under way";
    s.Finish("a");
    const PrepareRule::Answer handedOut = s.Ask("a");
    ASSERT_TRUE(handedOut.picture);
    // This answer brings a picture and still asks for a wake, because handing it out releases the
    // work held back for the other threads.
    EXPECT_TRUE(handedOut.wake);
    // The decode of a was started as urgent, so it is missing from this list.
    EXPECT_EQ(s.rule.StartedOrder(DecodePriority::Soon), std::vector<std::string>{});
    s.Claim(DecodePriority::Soon);
    s.Claim(DecodePriority::Later);
    EXPECT_EQ(s.rule.StartedOrder(DecodePriority::Soon), std::vector<std::string>{"c"});
    EXPECT_EQ(s.rule.StartedOrder(DecodePriority::Later), std::vector<std::string>{"b"});
}
