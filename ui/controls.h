#pragma once
// What every form does with its controls: makes them at their designed places, named as in the
// design; widens one whose caption the desktop's font cuts off; runs its handlers so that an error
// is shown and the program goes on.

#include <QObject>
#include <QRect>
#include <functional>
#include <utility>

#include "platform/prompts.h"
#include "ui/form_layout.h"

class QLabel;
class QPushButton;
class QWidget;

namespace orv14 {

inline QRect ToRect(Place place)
{
    return {place.left, place.top, place.width, place.height};
}

// Names the form, gives it its designed title and its font.
void SetUpForm(QWidget& form, const FormLayout& layout);
// A push button that is neither the default button nor pressed by Enter unless it has the focus.
QPushButton* MakeButton(QWidget* parent, const FormControl& control);
// A label that shows its text as plain text (a folder name is never markup).
QLabel* MakeLabel(QWidget* parent, const FormControl& control);

// The part of a control's designed place that stays where it is when the control widens.
enum class KeptEdge { Left, Right, Centre };

// Captions are drawn in the desktop's font, which may be wider than the one the forms were laid out
// for: a button or label too narrow for its caption grows, keeping its `kept` edge (or its centre)
// where the design put it. One wide enough keeps its designed size.
void WidenForCaption(QWidget* control, KeptEdge kept);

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
