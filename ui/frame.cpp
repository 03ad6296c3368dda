#include "ui/frame.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace orv14 {

namespace {

constexpr int kPollMs = 50;
constexpr int kPolls = 100;

// Polls for SettleFrame; it belongs to the window, and goes when done or with the window.
class FrameSettler : public QObject {
    Q_OBJECT

public:
    FrameSettler(QWidget& window, std::function<bool(QMargins)> settle)
        : QObject(&window),
          window_(&window),
          settle_(std::move(settle))
    {
        poll_.setInterval(kPollMs);
        connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
        if (window.isVisible())
            poll_.start();
        else
            window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            poll_.start();
        }
        return false;
    }

private:
    void Poll()
    {
        if (!window_ || settle_(FrameOf(*window_)) || ++polls_ >= kPolls) {
            poll_.stop();
            deleteLater();
        }
    }

    QPointer<QWidget> window_;
    std::function<bool(QMargins)> settle_;
    QTimer poll_;
    int polls_ = 0;
};

} // namespace

// Asked of the window system each time: a widget's own idea of its frame is brought up to date
// only when the window moves or is resized.
QMargins FrameOf(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

void SettleFrame(QWidget& window, std::function<bool(QMargins)> settle)
{
    new FrameSettler(window, std::move(settle));
}

void WhenFrameKnown(QWidget& window, std::function<void(QMargins)> then)
{
    SettleFrame(window, [then = std::move(then)](QMargins frame) {
        if (frame.isNull())
            return false;
        then(frame);
        return true;
    });
}

void PlaceForm(QWidget& form, QRect outer, QSize minimumClient)
{
    form.move(outer.topLeft());
    form.resize(outer.size().expandedTo(minimumClient));
    WhenFrameKnown(form, [&form, outer, minimumClient](QMargins frame) {
        form.resize((outer.size() - FrameExtra(frame)).expandedTo(minimumClient));
    });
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

#include "frame.moc"
