#pragma once
// What every form does with its controls: takes from its Designer file what uic leaves out (its
// place on the screen) and the fonts its style sheet gives; widens a control whose caption the
// desktop's font cuts off; runs its handlers so that an error is shown and the program goes on.

#include <QObject>
#include <QRect>
#include <functional>
#include <utility>

#include "platform/prompts.h"

class QLabel;
class QString;
class QWidget;

namespace orv14 {

// The form's outer bounds on the screen as designed, frame included: the size uic gave it, at the
// corner its Designer file names in the property "screenPos" (uic sizes a top-level form but does
// not place it). Read before the form is placed.
QRect DesignedBounds(const QWidget& form);

// The forms are laid out in pixels, and Designer's fonts are in points, which the screen's dots per
// inch would scale: each form gives its fonts' sizes in pixels in its style sheet, which Designer's
// preview shows too. Qt applies a style sheet's fonts when it polishes a widget; the form and its
// controls are polished here, so that captions measured before the form is shown are measured in
// the form's fonts.
void ApplyDesignedFonts(QWidget& form);

// The part of a control's designed place that stays where it is when the control widens.
enum class KeptEdge { Left, Right, Centre };

// The width that shows the control's whole caption (a button's or a label's) in its font.
int CaptionWidth(const QWidget& control);

// Captions are drawn in the desktop's font, which may be wider than the one the forms were laid out
// for: a button or label too narrow for its caption grows, keeping its `kept` edge (or its centre)
// where the design put it. One wide enough keeps its designed size.
void WidenForCaption(QWidget* control, KeptEdge kept);

// A control on the same row as a caption that grew to its right starts after the caption's text
// and a blank, keeping its right edge: it narrows rather than be drawn over the caption.
void StartAfterCaption(QWidget* control, const QWidget& caption);

// Shows as much of `text` as the label's width holds, cut where `mode` says with an ellipsis; the
// whole text is its tooltip and what a screen reader reads.
void SetElidedText(QLabel* label, const QString& text, Qt::TextElideMode mode);

// Runs a handler; an error that abandons it is shown in the error box and the program goes on.
// Returns whether the handler ran to its end.
bool RunGuarded(Prompts& prompts, const std::function<void()>& handler);

// Runs `handler` (which takes no arguments) guarded each time `sender` emits `signal`, for as long
// as `context` lives.
template <typename Sender, typename Signal, typename Handler>
void ConnectGuarded(Sender* sender, Signal signal, QObject* context, Prompts& prompts,
                    Handler handler)
{
    QObject::connect(sender, signal, context,
                     [&prompts, handler = std::move(handler)] { RunGuarded(prompts, handler); });
}

} // namespace orv14
