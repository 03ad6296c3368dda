#pragma once
// The fitting rule of the picture box and the centring in its panel: the window uses them, and
// the decoder tests, fuzz targets and benchmarks ask for pictures fitted by the same rule.

#include "picture/picture.h"

#include <QPoint>
#include <QSize>

namespace orv14 {

// The largest size of the same proportions that fits the box, with the ratios held in single
// precision and the products cut toward zero (a side may come out one pixel short).
QSize FitImageToBoxSize(QSize natural, int boxWidth, int boxHeight);

// That rule for a box of this size, as a `DisplayRequest` takes it.
FitRule FitRuleForBox(int boxWidth, int boxHeight);

// Where a box of this size sits in the panel: (1, 1), or centred with whole-number division on
// the panel's outer size along any side where it is smaller.
QPoint PlaceInPanel(QSize box, QSize panel);

} // namespace orv14
