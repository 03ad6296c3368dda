#include "picture/preparer.h"

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv14 {

std::optional<FileStamp> StampOf(const std::string& path)
{
    struct stat st { };
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp{
        static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

PicturePreparer::PicturePreparer(unsigned workers)
    : loader_([](const std::string& path, const DisplayRequest& request) {
          return LoadForDisplay(path, request);
      }),
      urgent_([this] { RunUrgent(); })
{
    // A photo takes about as long to decode as a quick user takes to answer: every core helps.
    if (workers == 0)
        workers = std::min(std::max(1u, std::thread::hardware_concurrency()), 4u);
    const unsigned soon = workers, later = workers;
    try {
        for (unsigned i = 0; i < soon; ++i)
            workers_.emplace_back([this] { RunWorker(true); });
        for (unsigned i = 0; i < later; ++i)
            workers_.emplace_back([this] { RunWorker(false); });
    } catch (...) {
        // A thread that cannot be made: the ones running are ended here, as the destructor will
        // not run, and a running thread left behind would end the program.
        Stop();
        throw;
    }
}

PicturePreparer::~PicturePreparer()
{
    Stop();
}

void PicturePreparer::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    urgent_.join();
}

void PicturePreparer::Prepare(std::vector<std::string> paths, DisplayRequest request,
                              PreparationKey key, std::vector<std::string> first,
                              std::string shownFirst)
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        queue_ = std::move(paths);
        next_ = 0;
        // The pictures wanted next stay first while they belong to the set (another fitting
        // mode, say), and go with it.
        if (!first.empty())
            first_ = std::move(first);
        std::erase_if(first_, [this](const std::string& p) {
            return std::find(queue_.begin(), queue_.end(), p) == queue_.end();
        });
        shownFirst_ = std::move(shownFirst);
        startedSoon_.clear();
        startedLater_.clear();
        triedSoon_.clear();
        triedLater_.clear();
        request_ = std::move(request);
        key_ = key;
        ready_.clear();
    }
    wake_.notify_all();
}

void PicturePreparer::Clear()
{
    Prepare({}, {}, {});
}

void PicturePreparer::PutFirst(std::vector<std::string> paths)
{
    {
        std::lock_guard lock(mutex_);
        first_ = std::move(paths);
    }
    wake_.notify_all();
}

std::optional<DisplayPicture> PicturePreparer::ReadyLocked(const std::string& path,
                                                           const std::optional<FileStamp>& now,
                                                           bool count)
{
    const auto it = ready_.find(path);
    if (it == ready_.end())
        return std::nullopt;
    // A file removed, replaced or rewritten since it was read is shown as it is now.
    if (now != std::optional<FileStamp>(it->second.stamp)) {
        ready_.erase(it);
        return std::nullopt;
    }
    if (count)
        ++served_;
    return it->second.picture; // the pixels are shared, not copied
}

std::optional<DisplayPicture> PicturePreparer::Take(const std::string& path,
                                                    const PreparationKey& key)
{
    const std::optional<FileStamp> now = StampOf(path);
    std::lock_guard lock(mutex_);
    if (!(key == key_))
        return std::nullopt;
    return ReadyLocked(path, now, true);
}

std::optional<DisplayPicture> PicturePreparer::Fetch(const std::string& path,
                                                     const PreparationKey& key,
                                                     std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::optional<FileStamp> now = StampOf(path);
    std::unique_lock lock(mutex_);
    bool waited = false;
    for (bool timedOut = false;;
         timedOut = timedOut || finished_.wait_until(lock, deadline) == std::cv_status::timeout) {
        const bool prepared = key == key_;
        if (prepared) {
            if (std::optional<DisplayPicture> p = ReadyLocked(path, now, !waited)) {
                if (demand_ && demand_->path == path)
                    demand_.reset();
                HandedOut(path);
                return p;
            }
        }
        const bool ours = demand_ && demand_->path == path && demand_->generation == generation_
            && demand_->key == key;
        if (ours && demand_->done) {
            std::optional<DisplayPicture> p = std::move(demand_->picture);
            demand_.reset();
            if (prepared)
                HandedOut(path);
            return p;
        }
        // A decode of it at normal priority is waited for; otherwise the urgent thread decodes it
        // (a ready picture dropped above as stale may have left it to do so), even beside a
        // decode below normal priority, which a busy machine may hardly run.
        if (!ours && !(prepared && Claimed(path, false))) {
            Demand demand;
            demand.id = ++lastId_;
            demand.path = path;
            demand.generation = generation_;
            demand.key = key;
            demand.request = request_;
            demand.keep = prepared;
            if (!prepared) {
                // Asked for another mode than the one prepared: decoded for it, not kept.
                demand.request.fit = key.fitted ? request_.fit : FitRule();
                demand.request.clip = key.clip;
                demand.request.devicePixelRatio = key.devicePixelRatio;
            }
            demand_ = std::move(demand);
        }
        if (demand_ && !demand_->started)
            wake_.notify_all();
        if (timedOut)
            return std::nullopt;
        waited = true;
    }
}

void PicturePreparer::HandedOut(const std::string& path)
{
    if (!shownFirst_.empty() && path == shownFirst_) {
        shownFirst_.clear();
        wake_.notify_all();
    }
}

bool PicturePreparer::Claimed(const std::string& path, bool anyPriority) const
{
    const bool decoding = std::any_of(inFlight_.begin(), inFlight_.end(), [&](const InFlight& f) {
        return f.keep && f.generation == generation_ && f.path == path && (anyPriority || !f.low);
    });
    return decoding
        || (demand_ && demand_->keep && !demand_->done && demand_->generation == generation_
            && demand_->path == path);
}

bool PicturePreparer::Soon(const std::string& path) const
{
    return std::find(first_.begin(), first_.end(), path) != first_.end();
}

bool PicturePreparer::TriedSoon(const std::string& path) const
{
    return ready_.count(path) > 0 || Claimed(path, false) || triedSoon_.count(path) > 0;
}

bool PicturePreparer::TriedLater(const std::string& path) const
{
    return ready_.count(path) > 0 || Claimed(path, true) || triedSoon_.count(path) > 0
        || triedLater_.count(path) > 0;
}

bool PicturePreparer::SoonHasWork() const
{
    std::string path;
    return NextSoon(&path);
}

bool PicturePreparer::LaterHasWork() const
{
    std::string path;
    return NextLater(&path);
}

bool PicturePreparer::UrgentHasWork() const
{
    return demand_ && !demand_->started && demand_->generation == generation_
        && !(demand_->keep && ready_.count(demand_->path) > 0);
}

bool PicturePreparer::Idle() const
{
    std::lock_guard lock(mutex_);
    return IdleLocked();
}

bool PicturePreparer::WaitUntilIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, timeout, [this] { return IdleLocked(); });
}

bool PicturePreparer::IdleLocked() const
{
    return inFlight_.empty() && !UrgentHasWork() && !SoonHasWork() && !LaterHasWork();
}

std::size_t PicturePreparer::ReadyCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        ready_.begin(), ready_.end(), [](const auto& entry) { return entry.second.picture.ok; }));
}

std::size_t PicturePreparer::ServedCount() const
{
    std::lock_guard lock(mutex_);
    return served_;
}

std::size_t PicturePreparer::DecodeCount() const
{
    std::lock_guard lock(mutex_);
    return decodes_;
}

void PicturePreparer::UseLoader(PictureLoader loader)
{
    std::lock_guard lock(mutex_);
    loader_ = std::move(loader);
}

std::vector<std::string> PicturePreparer::StartedOrder(bool soon) const
{
    std::lock_guard lock(mutex_);
    return soon ? startedSoon_ : startedLater_;
}

DisplayPicture PicturePreparer::Decode(std::unique_lock<std::mutex>& lock, const std::string& path,
                                       const DisplayRequest& request, std::uint64_t generation,
                                       bool keep, bool low)
{
    const std::uint64_t id = ++lastId_;
    inFlight_.push_back({id, path, generation, keep, low});
    const PictureLoader load = loader_;
    lock.unlock();

    const std::optional<FileStamp> before = StampOf(path);
    DisplayPicture picture;
    try {
        picture = load(path, request);
    } catch (const std::exception& e) {
        // On these threads an exception would end the program.
        picture = DisplayPicture{};
        picture.reason = std::string("it could not be read (") + e.what() + ")";
    }
    const bool unchanged = before && StampOf(path) == before;

    lock.lock();
    std::erase_if(inFlight_, [id](const InFlight& f) { return f.id == id; });
    ++decodes_;
    // Kept whether it can be shown or not: a damaged file is not decoded again while it stays
    // the same file.
    if (keep && unchanged && generation == generation_)
        ready_[path] = Prepared{*before, picture};
    // Told with the lock let go: a thread below normal priority that wakes the window's thread
    // while holding it is put aside at once, and on a busy machine the window would wait for it.
    lock.unlock();
    finished_.notify_all();
    wake_.notify_all();
    lock.lock();
    return picture;
}

bool PicturePreparer::NextSoon(std::string* path) const
{
    if (!shownFirst_.empty())
        return false;
    for (const std::string& p : first_) {
        if (!TriedSoon(p)) {
            *path = p;
            return true;
        }
    }
    return false;
}

bool PicturePreparer::NextLater(std::string* path) const
{
    if (!shownFirst_.empty())
        return false;
    for (std::size_t i = next_; i < queue_.size(); ++i) {
        if (!TriedLater(queue_[i]) && !Soon(queue_[i])) {
            *path = queue_[i];
            return true;
        }
    }
    return false;
}

void PicturePreparer::RunWorker(bool soon)
{
    if (!soon)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    std::unique_lock lock(mutex_);
    bool told = false;
    for (;;) {
        if (stop_)
            return;
        std::string path;
        // Those already tried stay behind the cursor, so that a large set is not walked again.
        while (next_ < queue_.size() && TriedLater(queue_[next_]))
            ++next_;
        if (soon ? NextSoon(&path) : NextLater(&path)) {
            (soon ? startedSoon_ : startedLater_).push_back(path);
            (soon ? triedSoon_ : triedLater_).insert(path);
            const DisplayRequest request = request_;
            Decode(lock, path, request, generation_, true, !soon);
            continue;
        }
        // Skipping pictures made ready by a fetch can leave the job done without a decode. The
        // waiters are told with the lock let go (as in Decode), and then the work is looked at
        // again before sleeping.
        if (!told) {
            told = true;
            lock.unlock();
            finished_.notify_all();
            lock.lock();
            continue;
        }
        told = false;
        wake_.wait(lock);
    }
}

void PicturePreparer::RunUrgent()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            return;
        if (!UrgentHasWork()) {
            wake_.wait(lock);
            continue;
        }
        demand_->started = true;
        const std::uint64_t id = demand_->id;
        const std::string path = demand_->path;
        DisplayRequest request = demand_->request;
        request.urgent = true;
        DisplayPicture picture =
            Decode(lock, path, request, demand_->generation, demand_->keep, false);
        // The window may have asked for another picture meanwhile.
        if (demand_ && demand_->id == id) {
            demand_->picture = std::move(picture);
            demand_->done = true;
        }
        finished_.notify_all();
    }
}

} // namespace orv14
