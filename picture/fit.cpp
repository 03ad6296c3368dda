/*
 * Scales a picture to a box by the smaller of its two side ratios, wraps that rule as a callable
 * for decode requests, and centres a box within a panel.
 */
#include "picture/fit.h"

#include <cmath>

namespace orv14 {

QSize FitImageToBoxSize(QSize natural, int boxWidth, int boxHeight)
{
    const float heightRatio = static_cast<float>(static_cast<double>(boxHeight) / natural.height());
    const float widthRatio = static_cast<float>(static_cast<double>(boxWidth) / natural.width());
    const float scale = heightRatio > widthRatio ? widthRatio : heightRatio;
    // The float ratio can lie just under the exact one: 1000 pixels into a box of 700 give about
    // 699.99999, which is cut to 699.
    const int width = static_cast<int>(std::trunc(natural.width() * static_cast<double>(scale)));
    const int height = static_cast<int>(std::trunc(natural.height() * static_cast<double>(scale)));
    return {width, height};
}

FitRule FitRuleForBox(int boxWidth, int boxHeight)
{
    return [boxWidth, boxHeight](Size natural) {
        const QSize s =
            FitImageToBoxSize(QSize(natural.width, natural.height), boxWidth, boxHeight);
        return Size{s.width(), s.height()};
    };
}

QPoint PlaceInPanel(QSize box, QSize panel)
{
    QPoint at(1, 1);
    if (panel.width() > box.width())
        at.setX((panel.width() - box.width()) / 2);
    if (panel.height() > box.height())
        at.setY((panel.height() - box.height()) / 2);
    return at;
}

} // namespace orv14
