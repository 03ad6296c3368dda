#include "ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/frame.h"
#include "ui/window_place_rule.h"

namespace orv14 {

WindowPlacement::WindowPlacement(QWidget& window) : QObject(&window), window_(window)
{
    window.installEventFilter(this);
}

// A window saved on a monitor that is gone, or too small or too large for any screen, is made
// reachable the way a user could have made it by hand.
void WindowPlacement::Apply(WindowState state, SavedBounds saved)
{
    startState_ = state;
    saved_ = saved;
    std::vector<QRect> workAreas;
    for (const QScreen* screen : QGuiApplication::screens())
        workAreas.push_back(screen->availableGeometry());
    placedBounds_ = ReachableBounds(saved_, window_.minimumSize(), workAreas);
    window_.move(placedBounds_.topLeft());
    window_.resize(placedBounds_.size());
    restorePending_ = startState_ == WindowState::Maximized;
    window_.setWindowState(startState_ == WindowState::Maximized ? Qt::WindowMaximized
                                                                 : Qt::WindowNoState);
}

WindowState WindowPlacement::State() const
{
    if (!window_.isVisible() && !shown_)
        return startState_;
    if (window_.isMinimized())
        return WindowState::Minimized;
    if (window_.isMaximized())
        return WindowState::Maximized;
    return WindowState::Normal;
}

SavedBounds WindowPlacement::Bounds() const
{
    if (!window_.isVisible())
        return saved_;
    const QRect frame = window_.frameGeometry();
    const Edges edges = EdgesToWrite(QGuiApplication::platformName().toStdString(),
                                     {frame.x(), frame.y()}, {saved_.left, saved_.top});
    return {edges.left, edges.top, frame.width(), frame.height()};
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_) {
        if (event->type() == QEvent::Show)
            FirstShown();
        else if (event->type() == QEvent::WindowStateChange)
            StateChanged();
    }
    return false;
}

void WindowPlacement::FirstShown()
{
    if (shown_)
        return;
    shown_ = true;
    // Width and height are the outer size: take the frame off the client size once it is known.
    WhenFrameKnown(window_, [this](QMargins frame) {
        if (window_.isMaximized() || window_.isMinimized())
            return;
        window_.resize(placedBounds_.size() - FrameExtra(frame));
        emit Placed();
    });
}

// A window that starts maximized was handed to the window system before its frame was known, so
// the first restore would give it the saved size as its inside and grow it by the frame.
void WindowPlacement::StateChanged()
{
    if (!restorePending_)
        return;
    if (window_.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    restorePending_ = false;
    // The window manager restores first and tells the restored frame after that: put the window
    // back on its saved bounds, again whenever the frame turns out other than it was taken to be.
    SettleFrame(window_, [this, polls = 0, moves = 0, lastExtra = QSize(-1, -1)](QMargins) mutable {
        const QSize frameExtra = window_.frameGeometry().size() - window_.geometry().size();
        const bool placed = window_.frameGeometry() == placedBounds_ && frameExtra == lastExtra;
        // A few tries, so that a window the user takes hold of at once is not pulled back.
        if (placed)
            emit Placed();
        if (placed || ++polls > 40 || moves >= 3 || window_.isMaximized() || window_.isMinimized())
            return true;
        ++moves;
        lastExtra = frameExtra;
        window_.move(placedBounds_.topLeft());
        window_.resize(placedBounds_.size() - frameExtra);
        return false;
    });
}

} // namespace orv14
