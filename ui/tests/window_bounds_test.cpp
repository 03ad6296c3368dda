/*
 * Checks where saved window bounds end up on a given set of screens. One parameterized test runs
 * over a table of saved bounds, screens and expected rectangles. The screens are passed in as
 * plain rectangles, so no window is opened and monitors can be added or taken away by row.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ui/window_bounds.h"

using namespace orv14;

namespace {

const QRect kScreen(0, 0, 1280, 1024);
// Ends at x = 0, where kScreen begins: the two touch without overlapping.
const QRect kLeftScreen(-1280, 0, 1280, 1024);
const QSize kMinimum(200, 30);

struct Row {
    const char* name;
    SavedBounds saved;
    std::vector<QRect> screens;
    QRect expected;
};

class ReachableBoundsTest : public ::testing::TestWithParam<Row> { };

TEST_P(ReachableBoundsTest, Placed)
{
    const Row& row = GetParam();
    EXPECT_EQ(ReachableBounds(row.saved, kMinimum, row.screens), row.expected);
}

// Bounds read left, top, width, height. The two grip rows sit on either side of the limit: at left
// -376 a width of 440 leaves 64 pixels on the screen and the window stays, at -377 it leaves 63
// and the window moves to 0. Tops of -10 and -11 do the same for the bar's height. A window
// brought back lands flush with the edge it was beyond: 1280 - 440 = 840 from the right, 1024 -
// 580 = 444 from below.
const Row kRows[] = {
    {"on_screen_as_read", {100, 120, 500, 600}, {kScreen}, {100, 120, 500, 600}},
    {"defaults", {20, 60, 440, 580}, {kScreen}, {20, 60, 440, 580}},
    {"partly_off_but_title_bar_on_screen", {1000, 800, 440, 580}, {kScreen}, {1000, 800, 440, 580}},
    {"zero_size_takes_the_minimum", {20, 60, 0, 0}, {kScreen}, {20, 60, 200, 30}},
    {"negative_size_takes_the_minimum",
     {20, 60, -5, -2147483647 - 1},
     {kScreen},
     {20, 60, 200, 30}},
    {"larger_than_the_screen_takes_the_work_area", {20, 60, 100000, 100000}, {kScreen}, kScreen},
    {"largest_values", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {kScreen}, kScreen},
    {"smallest_edges", {INT_MIN, INT_MIN, 440, 580}, {kScreen}, {0, 0, 440, 580}},
    {"far_left_and_too_large", {-5000, 100, 3000, 2000}, {kScreen}, kScreen},
    {"far_left_keeps_its_top", {-5000, 300, 440, 580}, {kScreen}, {0, 300, 440, 580}},
    {"far_right_and_above", {5000, -3000, 440, 580}, {kScreen}, {840, 0, 440, 580}},
    {"below_keeps_its_left", {100, 1100, 440, 580}, {kScreen}, {100, 444, 440, 580}},
    {"title_bar_grip_just_on_screen", {-376, 100, 440, 580}, {kScreen}, {-376, 100, 440, 580}},
    {"title_bar_grip_one_short", {-377, 100, 440, 580}, {kScreen}, {0, 100, 440, 580}},
    {"title_bar_half_above_the_screen", {100, -10, 440, 580}, {kScreen}, {100, -10, 440, 580}},
    {"title_bar_mostly_above_the_screen", {100, -11, 440, 580}, {kScreen}, {100, 0, 440, 580}},
    {"monitor_on_the_left_as_read",
     {-1200, 60, 440, 580},
     {kScreen, kLeftScreen},
     {-1200, 60, 440, 580}},
    {"across_two_monitors_as_read",
     {-200, 60, 440, 580},
     {kScreen, kLeftScreen},
     {-200, 60, 440, 580}},
    {"off_both_goes_to_the_nearest",
     {-5000, 60, 440, 580},
     {kScreen, kLeftScreen},
     {-1280, 60, 440, 580}},
    {"on_the_left_monitor_cut_to_it",
     {-1280, 0, 2000, 500},
     {kScreen, kLeftScreen},
     {-1280, 0, 1280, 500}},
    {"monitor_gone_brought_to_the_one_left", {-1200, 60, 440, 580}, {kScreen}, {0, 60, 440, 580}},
    {"no_screens_only_the_minimum", {-5000, 60, 0, 580}, {}, {-5000, 60, 200, 580}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReachableBoundsTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
