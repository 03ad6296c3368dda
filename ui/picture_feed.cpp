#include "ui/picture_feed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>

namespace orv14 {

PictureFeed::PictureFeed(const QWidget& window, std::function<DisplayRequest()> request)
    : window_(window),
      request_(std::move(request))
{
    aheadTimer_.setSingleShot(true);
    aheadTimer_.setInterval(kAheadAfter);
    connect(&aheadTimer_, &QTimer::timeout, this, [this] { preparer_.PutFirst(ahead_); });
    // The preparer tells on its own threads; the signal goes out on this object's. Its threads
    // end with preparer_, before this object's QObject part, which drops what is still posted.
    preparer_.OnKept([this](const std::string& path) {
        QMetaObject::invokeMethod(
            this, [this, p = QString::fromStdString(path)] { emit PictureReady(p); },
            Qt::QueuedConnection);
    });
}

PreparationKey PictureFeed::KeyOf(const DisplayRequest& request)
{
    return {static_cast<bool>(request.fit), request.clip, request.devicePixelRatio,
            request.output.id};
}

DisplayRequest PictureFeed::Request()
{
    DisplayRequest request = request_();
    if (outputProfile_) {
        request.output = outputProfile_();
    } else {
        const QScreen* screen = window_.screen();
        const int index = screen ? int(QGuiApplication::screens().indexOf(screen)) : 0;
        request.output = screenProfile_.For(index < 0 ? 0 : index);
    }
    return request;
}

void PictureFeed::UseOutputProfile(std::function<OutputProfile()> profile)
{
    outputProfile_ = std::move(profile);
}

void PictureFeed::QuestionSetInUse(std::vector<std::string> paths)
{
    setPaths_ = std::move(paths);
    ahead_.clear();
    aheadTimer_.stop();
    preparer_.Clear();
    pending_ = true;
}

void PictureFeed::QuestionsAhead(const std::vector<std::string>& paths)
{
    // A new set's first picture is decoded alone (at start-up, while nothing is on show yet),
    // and then the questions drawn, in their order.
    ahead_ = paths;
    if (!pending_ && !aheadTimer_.isActive())
        aheadTimer_.start();
}

void PictureFeed::PrepareAfresh(std::string shownFirst)
{
    const DisplayRequest request = Request();
    preparedKey_ = KeyOf(request);
    preparer_.Prepare(setPaths_, request, preparedKey_,
                      pending_ ? ahead_ : std::vector<std::string>{}, std::move(shownFirst));
    pending_ = false;
}

void PictureFeed::UsePictureLoader(PictureLoader loader)
{
    preparer_.UseLoader(std::move(loader));
    PrepareAfresh();
}

std::optional<DisplayPicture> PictureFeed::Fetch(const std::string& path)
{
    const PreparationKey key = KeyOf(Request());
    // Moved to a screen of another pixel ratio or profile, the screen's profile changed, or the
    // fitting changed: what is prepared no longer applies.
    if (!(key == preparedKey_) || pending_)
        PrepareAfresh(path);
    return Await(path, key);
}

// The picture comes from the preparer, which decodes it on its own threads; the GUI thread only
// waits for it. The wait blocks in short slices on the preparer's condition variable, so a picture
// is taken the moment it is done, and between slices the window's other events are served: it
// repaints, and its close box works. Clicks and keys are held back until the picture is shown, as
// they were when the picture was decoded here, so no answer can start another question inside this
// one. A wait longer than a moment shows the busy cursor.
std::optional<DisplayPicture> PictureFeed::Await(const std::string& path, const PreparationKey& key)
{
    using namespace std::chrono_literals;
    std::optional<DisplayPicture> picture = preparer_.Fetch(path, key, kWaitSlice);
    if (picture)
        return picture;
    // Before the window is shown (start-up) there is nothing to keep responsive.
    if (!window_.isVisible()) {
        while (!picture)
            picture = preparer_.Fetch(path, key, 1s);
        return picture;
    }
    QElapsedTimer waited;
    waited.start();
    bool busy = false;
    while (!picture && !ended_) {
        if (!busy && waited.elapsed() >= kBusyCursorAfter.count()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            busy = true;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        picture = preparer_.Fetch(path, key, kWaitSlice);
    }
    if (busy)
        QApplication::restoreOverrideCursor();
    return picture;
}

} // namespace orv14
