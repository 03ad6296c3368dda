#pragma once
// The main window's place: put at its saved bounds and state when the program starts, and read
// back for the settings when it closes.

#include <QObject>
#include <QRect>

#include "settings/settings.h"
#include "ui/window_bounds.h"

class QWidget;

namespace orv14 {

class WindowPlacement : public QObject {
    Q_OBJECT

public:
    // Watches `window`, which it belongs to, for its first showing and its changes of state.
    explicit WindowPlacement(QWidget& window);

    // Before the window is first shown: the saved bounds are its outer frame, applied as read
    // while the window can be seen and reached there (see ReachableBounds); it is to open in
    // `state`, and a maximized start restores once to those bounds.
    void Apply(WindowState state, SavedBounds saved);

    // What the settings keep of the window: its state and outer bounds while it is on show;
    // before it is first shown, what was applied, as read.
    WindowState State() const;
    SavedBounds Bounds() const;

signals:
    // The window stands on the bounds it was given, its frame included: after its first showing,
    // once the window manager has told the frame, and after the first restore of a maximized
    // start.
    void Placed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FirstShown();
    void StateChanged();

    QWidget& window_;
    WindowState startState_ = WindowState::Normal;
    SavedBounds saved_;
    // Where the window was put, outer bounds; a maximized start restores to it once.
    QRect placedBounds_;
    bool shown_ = false;
    bool restorePending_ = false;
};

} // namespace orv14
