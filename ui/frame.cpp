#include "ui/frame.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace orv14 {

namespace {

constexpr int kPollMs = 50;
constexpr int kPolls = 100;

} // namespace

// Asked of the window system each time: a widget's own idea of its frame is brought up to date
// only when the window moves or is resized.
QMargins FrameOf(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

void WhenFrameKnown(QWidget& window, std::function<void(QMargins)> then)
{
    auto* poll = new QTimer(&window);
    poll->setInterval(kPollMs);
    QPointer<QWidget> watched(&window);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, watched, tries, then = std::move(then)] {
        const QMargins frame = watched ? FrameOf(*watched) : QMargins();
        if (!frame.isNull()) {
            poll->deleteLater();
            then(frame);
        } else if (++*tries >= kPolls) {
            poll->deleteLater();
        }
    });
    poll->start();
}

QMargins SeenFrame()
{
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !FrameOf(*w).isNull())
            return FrameOf(*w);
    }
    return {};
}

} // namespace orv14
