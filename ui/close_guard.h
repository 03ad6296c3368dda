#pragma once
// While a window asks whether it may close, the window system's close requests for it are held
// back. Qt lets a close request through to a window that is itself closing, even past the modal
// box that asks, and then destroys the window's native window whatever the answer: the program
// would run on without a window.

#include <QObject>
#include <functional>

class QWidget;

namespace orv14 {

class CloseGuard : public QObject {
    Q_OBJECT

public:
    explicit CloseGuard(QWidget& window);

    // Runs `asking` with close requests for the window held back.
    void Hold(const std::function<void()>& asking);
    bool Holding() const { return holding_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    bool holding_ = false;
};

} // namespace orv14
