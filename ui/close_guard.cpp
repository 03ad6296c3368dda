/*
 * Keeps a window open while a question runs: Hold filters the native handle's events, and
 * eventFilter swallows close requests until the outermost Hold ends.
 */
#include "ui/close_guard.h"

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace orv14 {

CloseGuard::CloseGuard(QWidget& window) : QObject(&window), window_(window) { }

void CloseGuard::Hold(const std::function<void()>& asking)
{
    // The close requests reach the native window's handle before the widget.
    QPointer<QWindow> handle = window_.windowHandle();
    if (handle)
        handle->installEventFilter(this);
    // A nested Hold saves true, so its Release keeps the filter; the outermost removes it, even
    // when asking throws. QPointer covers a handle destroyed meanwhile.
    const bool wasHolding = holding_;
    holding_ = true;
    struct Release {
        CloseGuard& guard;
        QPointer<QWindow>& handle;
        bool was;
        ~Release()
        {
            guard.holding_ = was;
            if (handle && !was)
                handle->removeEventFilter(&guard);
        }
    } release{*this, handle, wasHolding};
    asking();
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (holding_ && event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orv14
