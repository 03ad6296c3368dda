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

PicturePreparer::PicturePreparer()
    : loader_([](const std::string& path, const DisplayRequest& request) {
          return LoadForDisplay(path, request);
      }),
      urgent_([this] { RunUrgent(); })
{
    // A photo takes about as long to decode as a quick user takes to answer: every core helps.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < std::min(cores, 4u); ++i)
        workers_.emplace_back([this] { RunWorker(); });
}

PicturePreparer::~PicturePreparer()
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
                              PreparationKey key, std::vector<std::string> first)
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
        started_.clear();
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
    if (!(key == key_)) {
        // Asked for another mode than the one prepared: decoded here, as nothing else fits.
        DisplayRequest request = request_;
        lock.unlock();
        request.fit = key.fitted ? request.fit : FitRule();
        request.clip = key.clip;
        request.devicePixelRatio = key.devicePixelRatio;
        return LoadForDisplay(path, request);
    }
    bool waited = false;
    bool timedOut = false;
    for (;;) {
        if (std::optional<DisplayPicture> p = ReadyLocked(path, now, !waited)) {
            if (demand_ && demand_->path == path)
                demand_.reset();
            return p;
        }
        const bool ours = demand_ && demand_->path == path && demand_->generation == generation_;
        if (ours && demand_->done) {
            std::optional<DisplayPicture> p = std::move(demand_->picture);
            demand_.reset();
            return p;
        }
        if (timedOut)
            return std::nullopt;
        if (!ours) {
            // Not emplace(): clang holds a nested struct with member initializers to be not
            // default-constructible inside its class.
            demand_ = Demand{};
            demand_->path = path;
            demand_->generation = generation_;
            wake_.notify_all();
        }
        waited = true;
        timedOut = finished_.wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

bool PicturePreparer::Busy(const std::string& path) const
{
    const auto it = decoding_.find(path);
    return it != decoding_.end() && it->second == generation_;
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
    const bool firstDone = std::all_of(
        first_.begin(), first_.end(), [this](const std::string& p) { return ready_.count(p) > 0; });
    return decoding_.empty() && next_ >= queue_.size() && firstDone;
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

std::vector<std::string> PicturePreparer::StartedOrder() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

std::optional<DisplayPicture> PicturePreparer::Decode(std::unique_lock<std::mutex>& lock,
                                                      const std::string& path)
{
    const std::uint64_t generation = generation_;
    const DisplayRequest request = request_;
    const PictureLoader load = loader_;
    decoding_[path] = generation;
    lock.unlock();

    const std::optional<FileStamp> before = StampOf(path);
    DisplayPicture picture = load(path, request);
    const bool unchanged = before && StampOf(path) == before;

    lock.lock();
    decoding_.erase(path);
    ++decodes_;
    // Kept whether it can be shown or not: a damaged file is not decoded again while it stays
    // the same file.
    if (unchanged && generation == generation_)
        ready_[path] = Prepared{*before, picture};
    finished_.notify_all();
    wake_.notify_all();
    if (generation != generation_)
        return std::nullopt;
    return picture;
}

bool PicturePreparer::NextForWorker(std::string* path)
{
    // What is shown next comes first; each is tried once.
    while (!first_.empty()) {
        const std::string p = first_.front();
        first_.erase(first_.begin());
        if (!ready_.count(p) && !Busy(p)) {
            *path = p;
            return true;
        }
    }
    while (next_ < queue_.size()) {
        const std::string& p = queue_[next_++];
        if (!ready_.count(p) && !Busy(p)) {
            *path = p;
            return true;
        }
    }
    return false;
}

void PicturePreparer::RunWorker()
{
    // Below the GUI thread: preparing ahead must never slow what the user is doing.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    std::unique_lock lock(mutex_);
    for (;;) {
        std::string path;
        wake_.wait(lock, [&] {
            if (stop_ || NextForWorker(&path))
                return true;
            // Skipping pictures made ready by a fetch can leave the job done without a decode.
            finished_.notify_all();
            return false;
        });
        if (stop_)
            return;
        started_.push_back(path);
        Decode(lock, path);
    }
}

void PicturePreparer::RunUrgent()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // A picture the worker is decoding already is waited for, not decoded a second time.
        wake_.wait(lock, [&] {
            return stop_
                || (demand_ && !demand_->started && demand_->generation == generation_
                    && !Busy(demand_->path) && !ready_.count(demand_->path));
        });
        if (stop_)
            return;
        demand_->started = true;
        const std::string path = demand_->path;
        const std::uint64_t generation = demand_->generation;
        std::optional<DisplayPicture> picture = Decode(lock, path);
        if (demand_ && demand_->path == path && demand_->generation == generation
            && demand_->started) {
            demand_->picture = std::move(picture);
            demand_->done = demand_->picture.has_value();
            if (!demand_->done)
                demand_->started = false;
        }
        finished_.notify_all();
    }
}

} // namespace orv14
