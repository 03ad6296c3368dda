/*
 * Measures captions in a control's current font and style, and fits controls to them by changing
 * their geometry. ApplyDesignedFonts has to run before WidenForCaption, or widths are measured in
 * the wrong font. StartAfterCaption reads the caption's geometry as it stands, so it belongs after
 * the caption's own widening. RunGuarded stands apart, turning a handler's exception into an error
 * box.
 */
#include "ui/controls.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>
#include <exception>

namespace orv14 {

// A button's own size hint would do, but it holds the style's least width for a button too, wider
// than some of the design's buttons.
int CaptionWidth(const QWidget& control)
{
    if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
        QString caption = button->text();
        // Drops the mnemonic marks, which take no width: "&Quit" measures as "Quit", and "A&&B" as
        // "A&B", the way it is drawn.
        caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        const QStyle* style = button->style();
        int margin = 2
            * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
               + style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
        if (button->autoDefault())
            margin += 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, button);
        return button->fontMetrics().horizontalAdvance(caption) + margin;
    }
    return control.sizeHint().width();
}

QRect DesignedBounds(const QWidget& form)
{
    return {form.property("screenPos").toPoint(), form.size()};
}

void ApplyDesignedFonts(QWidget& form)
{
    form.ensurePolished();
}

void WidenForCaption(QWidget* control, KeptEdge kept)
{
    int needed = CaptionWidth(*control);
    const QRect g = control->geometry();
    if (needed <= g.width())
        return;
    int left = g.left();
    if (kept == KeptEdge::Right) {
        // QRect::right() is left + width - 1, hence the 1: from left 100 and width 75, a need of
        // 91 gives left 84.
        left = g.right() + 1 - needed;
    } else if (kept == KeptEdge::Centre) {
        // Grown by the same on both sides, the centre stays to the pixel.
        needed += (needed - g.width()) % 2;
        // For width 75 and a need of 90, needed becomes 91 and left moves 8.
        left = g.left() - (needed - g.width()) / 2;
    }
    control->setGeometry(left, g.top(), needed, g.height());
}

void StartAfterCaption(QWidget* control, const QWidget& caption)
{
    const QRect g = control->geometry();
    const int left = std::max(g.left(),
                              caption.geometry().right() + 1
                                  + caption.fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    // A caption reaching past the control's right edge leaves width 0, not a negative one.
    if (left != g.left())
        control->setGeometry(left, g.top(), std::max(0, g.right() + 1 - left), g.height());
}

void SetElidedText(QLabel* label, const QString& text, Qt::TextElideMode mode)
{
    const int room = label->contentsRect().width() - 2 * label->margin();
    label->setText(label->fontMetrics().elidedText(text, mode, room));
    label->setToolTip(text);
    label->setAccessibleName(text);
}

bool RunGuarded(Prompts& prompts, const std::function<void()>& handler)
{
    // Exceptions not derived from std::exception pass on to the caller.
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        prompts.ShowError(e.what());
    }
    return false;
}

} // namespace orv14
