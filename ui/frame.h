#pragma once
// The frame that the window manager puts around the program's windows, which it tells only some
// time after a window is first shown.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace orv14 {

// The frame around a window: how far it reaches out on each side (zero without a frame).
QMargins FrameOf(const QWidget& window);
inline QSize FrameExtra(QMargins frame)
{
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

// The one way the program waits for the frame: from the window's first showing (at once when it
// is on show), `settle` is called every 50 ms with the frame the window system reports (none while
// it has told none) until it returns true, for five seconds at most.
void SettleFrame(QWidget& window, std::function<bool(QMargins frame)> settle);

// Calls `then` once with the frame around `window` as soon as the window manager has told it;
// never when the window has no frame (or gets none within five seconds of its showing).
void WhenFrameKnown(QWidget& window, std::function<void(QMargins frame)> then);

// Places a form as designed: left and top are the frame's corner, width and height its outer
// size once the window system reports a frame. It never gets a client area smaller than
// `minimumClient`, so a wider desktop font cannot cut captions off.
void PlaceForm(QWidget& form, QRect outer, QSize minimumClient = {});

// The frame of a window of the program that has one on show, or none.
QMargins SeenFrame();

} // namespace orv14
