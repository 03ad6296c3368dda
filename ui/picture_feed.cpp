#include "ui/picture_feed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>

#include "picture/fit.h"

namespace orv14 {

PictureFeed::PictureFeed(const QWidget& window, std::function<DisplayRequest()> request,
                         StartedPictures started)
    : window_(window),
      request_(std::move(request)),
      ownPreparer_(started.preparer ? std::move(started.preparer)
                                    : std::make_unique<PicturePreparer>()),
      preparer_(*ownPreparer_),
      started_(std::move(started))
{
    aheadTimer_.setSingleShot(true);
    aheadTimer_.setInterval(kAheadAfter);
    connect(&aheadTimer_, &QTimer::timeout, this, [this] { preparer_.PutFirst(ahead_); });
    // The preparer tells on its own threads; the signal goes out on this object's. Its threads
    // end with the preparer, before this object's QObject part, which drops what is still posted.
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

DisplayRequest PictureFeed::RequestFor(bool stretch, Size box, Size clip, double devicePixelRatio)
{
    DisplayRequest request;
    if (stretch)
        request.fit = FitRuleForBox(box.width, box.height);
    request.clip = clip;
    request.devicePixelRatio = devicePixelRatio;
    return request;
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
    // The set the preparer was started on keeps what is under way until its first picture is
    // asked for.
    if (started_.set.empty() || setPaths_ != started_.set) {
        started_ = {};
        preparer_.Clear();
    }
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
    // The start-up's fitting choice, before its set: what was started stands until Fetch
    // compares it with what is asked.
    if (!started_.set.empty())
        return;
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
    if (!started_.set.empty()) {
        // Asked as it was started (the screen's ratio is the one guessed): its decode is under way.
        if (pending_ && path == started_.first && key == started_.key) {
            preparedKey_ = key;
            pending_ = false;
            preparer_.PutFirst(ahead_);
        }
        started_ = {};
    }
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
