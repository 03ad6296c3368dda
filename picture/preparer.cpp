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
      urgent_([this](std::stop_token stop) { RunUrgent(stop); })
{
    // A photo takes about as long to decode as a quick user takes to answer: every core helps.
    // A thread that cannot be made throws; the ones made stop as the members go.
    if (workers == 0)
        workers = std::min(std::max(1u, std::thread::hardware_concurrency()), 4u);
    for (const DecodePriority priority : {DecodePriority::Soon, DecodePriority::Later}) {
        for (unsigned i = 0; i < workers; ++i)
            workers_.emplace_back(
                [this, priority](std::stop_token stop) { RunAhead(stop, priority); });
    }
}

PicturePreparer::~PicturePreparer()
{
    // All are told before any is waited for, so that none starts another decode meanwhile.
    urgent_.request_stop();
    for (std::jthread& worker : workers_)
        worker.request_stop();
}

void PicturePreparer::Prepare(std::vector<std::string> paths, DisplayRequest request,
                              PreparationKey key, std::vector<std::string> first,
                              std::string shownFirst)
{
    {
        std::lock_guard lock(mutex_);
        rule_.Prepare(std::move(paths), std::move(request), key, std::move(first),
                      std::move(shownFirst));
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
        rule_.PutFirst(std::move(paths));
    }
    wake_.notify_all();
}

std::optional<DisplayPicture> PicturePreparer::Take(const std::string& path,
                                                    const PreparationKey& key)
{
    const std::optional<FileStamp> now = StampOf(path);
    std::lock_guard lock(mutex_);
    return rule_.Take(path, key, now);
}

std::optional<DisplayPicture> PicturePreparer::Fetch(const std::string& path,
                                                     const PreparationKey& key,
                                                     std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::optional<FileStamp> now = StampOf(path);
    std::unique_lock lock(mutex_);
    bool firstLook = true, lastLook = false;
    for (;;) {
        PrepareRule::Answer answer = rule_.Ask(path, key, now, firstLook);
        if (answer.wake)
            wake_.notify_all();
        if (answer.picture || lastLook)
            return std::move(answer.picture);
        firstLook = false;
        lastLook = finished_.wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

bool PicturePreparer::Idle() const
{
    std::lock_guard lock(mutex_);
    return rule_.Idle();
}

bool PicturePreparer::WaitUntilIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, timeout, [this] { return rule_.Idle(); });
}

std::size_t PicturePreparer::ReadyCount() const
{
    std::lock_guard lock(mutex_);
    return rule_.ReadyCount();
}

std::size_t PicturePreparer::ServedCount() const
{
    std::lock_guard lock(mutex_);
    return rule_.ServedCount();
}

std::size_t PicturePreparer::DecodeCount() const
{
    std::lock_guard lock(mutex_);
    return rule_.DecodeCount();
}

std::vector<std::string> PicturePreparer::StartedOrder(DecodePriority priority) const
{
    std::lock_guard lock(mutex_);
    return rule_.StartedOrder(priority);
}

void PicturePreparer::UseLoader(PictureLoader loader)
{
    std::lock_guard lock(mutex_);
    loader_ = std::move(loader);
}

void PicturePreparer::OnKept(std::function<void(const std::string& path)> told)
{
    std::lock_guard lock(mutex_);
    kept_ = std::move(told);
}

// Every thread: decodes one picture with the lock let go, and tells the rule how it went.
void PicturePreparer::Decode(std::unique_lock<std::mutex>& lock, const DecodeJob& job)
{
    const PictureLoader load = loader_;
    const std::function<void(const std::string&)> told = kept_;
    lock.unlock();
    const std::optional<FileStamp> before = StampOf(job.path);
    DisplayPicture picture;
    try {
        picture = load(job.path, job.request);
    } catch (const std::exception& e) {
        // On these threads an exception would end the program.
        picture = DisplayPicture{};
        picture.reason = std::string("it could not be read (") + e.what() + ")";
    }
    const bool unchanged = before && StampOf(job.path) == before;
    lock.lock();
    const bool kept = rule_.Finish(job.id, unchanged ? before : std::nullopt, std::move(picture));
    // Told with the lock let go: a thread below normal priority that wakes the window's thread
    // while holding it is put aside at once, and on a busy machine the window would wait for it.
    lock.unlock();
    if (kept && told)
        told(job.path);
    finished_.notify_all();
    wake_.notify_all();
    lock.lock();
}

void PicturePreparer::RunAhead(std::stop_token stop, DecodePriority priority)
{
    if (priority == DecodePriority::Later)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (const std::optional<DecodeJob> job = rule_.Claim(priority)) {
            Decode(lock, *job);
            continue;
        }
        // Skipping pictures made ready by a fetch can leave the job done without a decode: the
        // waiters are told (with the lock let go, as in Decode) before this thread sleeps.
        lock.unlock();
        finished_.notify_all();
        lock.lock();
        wake_.wait(lock, stop, [&] { return rule_.HasWork(priority); });
    }
}

void PicturePreparer::RunUrgent(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [this] { return rule_.HasWork(DecodePriority::Urgent); });
        if (stop.stop_requested())
            return;
        if (const std::optional<DecodeJob> job = rule_.Claim(DecodePriority::Urgent))
            Decode(lock, *job);
    }
}

} // namespace orv14
