#include "ui/frame.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace orv14 {

namespace {

constexpr int kPollMs = 50;
constexpr int kPolls = 100;

QSize FrameExtra(const QWidget& window)
{
    return window.frameGeometry().size() - window.geometry().size();
}

} // namespace

void WhenFrameKnown(QWidget& window, std::function<void(QSize)> then)
{
    auto* poll = new QTimer(&window);
    poll->setInterval(kPollMs);
    QPointer<QWidget> watched(&window);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, watched, tries, then = std::move(then)] {
        const QSize extra = watched ? FrameExtra(*watched) : QSize();
        if (extra != QSize(0, 0)) {
            poll->deleteLater();
            then(extra);
        } else if (++*tries >= kPolls) {
            poll->deleteLater();
        }
    });
    poll->start();
}

QSize SeenFrameExtra()
{
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && FrameExtra(*w) != QSize(0, 0))
            return FrameExtra(*w);
    }
    return {};
}

} // namespace orv14
