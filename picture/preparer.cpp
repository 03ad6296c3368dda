#include "picture/preparer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv14 {

std::optional<FileStamp> StampOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

PicturePreparer::PicturePreparer() : thread_([this] { Run(); }) {}

PicturePreparer::~PicturePreparer()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PicturePreparer::Prepare(std::vector<std::string> paths, DisplayRequest request, PreparationKey key)
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        queue_ = std::move(paths);
        next_ = 0;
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

std::optional<DisplayPicture> PicturePreparer::Take(const std::string& path, const PreparationKey& key)
{
    const std::optional<FileStamp> now = StampOf(path);
    std::lock_guard lock(mutex_);
    if (!(key == key_))
        return std::nullopt;
    const auto it = ready_.find(path);
    if (it == ready_.end())
        return std::nullopt;
    // A file removed, replaced or rewritten since it was read is shown as it is now.
    if (now != std::optional<FileStamp>(it->second.stamp)) {
        ready_.erase(it);
        return std::nullopt;
    }
    ++served_;
    return it->second.picture; // the pixels are shared, not copied
}

bool PicturePreparer::Idle() const
{
    std::lock_guard lock(mutex_);
    return !working_ && next_ >= queue_.size();
}

std::size_t PicturePreparer::ReadyCount() const
{
    std::lock_guard lock(mutex_);
    return ready_.size();
}

std::size_t PicturePreparer::ServedCount() const
{
    std::lock_guard lock(mutex_);
    return served_;
}

void PicturePreparer::Run()
{
    // Below the GUI thread: preparing ahead must never slow what the user is doing.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || next_ < queue_.size(); });
        if (stop_)
            return;
        const std::uint64_t generation = generation_;
        const std::string path = queue_[next_++];
        const DisplayRequest request = request_;
        working_ = true;
        lock.unlock();

        const std::optional<FileStamp> before = StampOf(path);
        std::optional<DisplayPicture> picture;
        if (before)
            picture = LoadForDisplay(path, request);
        // A picture that cannot be shown is left to the GUI thread, which reports it.
        const bool keep = before && picture->ok && StampOf(path) == before;

        lock.lock();
        working_ = false;
        if (keep && generation == generation_)
            ready_[path] = Prepared{*before, std::move(*picture)};
    }
}

} // namespace orv14
