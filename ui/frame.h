#pragma once
// The frame that the window manager puts around the program's windows, which it tells only some
// time after a window is first shown.

#include <QMargins>
#include <QSize>
#include <functional>

class QWidget;

namespace orv14 {

// The frame around a window: how far it reaches out on each side (zero without a frame).
QMargins FrameOf(const QWidget& window);
inline QSize FrameExtra(QMargins frame) { return {frame.left() + frame.right(), frame.top() + frame.bottom()}; }

// Calls `then` once with the frame around `window` as soon as the window manager has told it;
// never when the window has no frame (or gets none within five seconds).
void WhenFrameKnown(QWidget& window, std::function<void(QMargins frame)> then);

// The frame of a window of the program that has one on show, or none.
QMargins SeenFrame();

} // namespace orv14
