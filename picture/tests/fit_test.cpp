/*
 * Checks the arithmetic that fits a picture into 383 x 207 and then centres it in a panel of 385 x
 * 209. Each fitted size is computed through both the Qt sizes and the loader's rule, which must
 * agree, and then goes on to the placing.
 */
#include <gtest/gtest.h>

#include "picture/fit.h"

using orv14::FitImageToBoxSize;
using orv14::FitRuleForBox;
using orv14::PlaceInPanel;
using orv14::Size;

TEST(FitImageToBox, FittedSizesAndPlacesHoldToThePixel)
{
    // Exact proportion would make 800 x 600 into 276 x 207; the expected size is 275 x 206, placed
    // at (385 - 275) / 2 = 55.
    struct Case {
        QSize natural, fitted;
        QPoint at;
    };
    const Case cases[] = {
        {{100, 50}, {382, 191}, {1, 9}},     {{800, 600}, {275, 206}, {55, 1}},
        {{1024, 768}, {276, 207}, {54, 1}},  {{200, 200}, {206, 206}, {89, 1}},
        {{766, 414}, {383, 207}, {1, 1}},    {{383, 207}, {383, 207}, {1, 1}},
        {{6000, 4000}, {310, 207}, {37, 1}}, {{1, 1000}, {0, 207}, {192, 1}},
    };
    const QSize panel(385, 209);
    // The same rule in the loader's sizes, as a request takes it.
    const orv14::FitRule rule = FitRuleForBox(383, 207);
    for (const auto& c : cases) {
        const QSize fitted = FitImageToBoxSize(c.natural, 383, 207);
        EXPECT_EQ(fitted, c.fitted) << c.natural.width() << "x" << c.natural.height();
        EXPECT_EQ(rule(Size{c.natural.width(), c.natural.height()}),
                  (Size{c.fitted.width(), c.fitted.height()}))
            << c.natural.width() << "x" << c.natural.height();
        EXPECT_EQ(PlaceInPanel(fitted, panel), c.at)
            << c.natural.width() << "x" << c.natural.height();
    }
}

TEST(PlaceInPanel, UnfittedPicturesAreCentredOnTheOuterSize)
{
    const QSize panel(385, 209);
    EXPECT_EQ(PlaceInPanel({100, 50}, panel), QPoint(142, 79));
    EXPECT_EQ(PlaceInPanel({1000, 1000}, panel), QPoint(1, 1));
    // One spare pixel halves to 0, but a side that fills or exceeds the panel starts at 1.
    EXPECT_EQ(PlaceInPanel({384, 10}, panel), QPoint(0, 99));
    EXPECT_EQ(PlaceInPanel({385, 10}, panel), QPoint(1, 99));
    EXPECT_EQ(PlaceInPanel({10, 209}, panel), QPoint(187, 1));
}
