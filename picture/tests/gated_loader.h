#pragma once
// A picture loader the test holds: each decode is recorded when it starts and then waits until
// the test lets it go, so that a test puts the preparer's threads exactly where it wants them.

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "picture/preparer.h"

namespace orv14::testing {

class GatedLoader {
public:
    struct Call {
        std::string path;
        DisplayRequest request;
        int nice = 0; // of the thread that decodes it
        bool released = false;
        bool finished = false;
    };

    // Never outlived by the preparer using it: the preparer goes first (or Open is called).
    PictureLoader Loader()
    {
        return [this](const std::string& path, const DisplayRequest& request) {
            std::unique_lock lock(mutex_);
            const std::size_t i = calls_.size();
            const int nice = ThreadNice();
            calls_.push_back({path, request, nice});
            // The same picture for the same request at the same priority: the clip tells the
            // preparations apart.
            int& same = running_[{path, request.clip.width, nice}];
            maxSame_ = std::max(maxSame_, ++same);
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_ || calls_[i].released; });
            if (open_) {
                // Let the other threads run while this decode is under way.
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
            --running_[{path, request.clip.width, nice}];
            calls_[i].finished = true;
            changed_.notify_all();
            return PictureOf(path, request);
        };
    }

    // A picture that tells where it came from: its box is the request's clip, its colour the
    // path's; a path with "bad" in its name cannot be shown.
    static DisplayPicture PictureOf(const std::string& path, const DisplayRequest& request)
    {
        DisplayPicture p;
        if (path.find("bad") != std::string::npos) {
            p.reason = "the file is damaged (" + path + ")";
            return p;
        }
        p.ok = true;
        p.natural = p.box = request.clip;
        p.image = QImage(4, 4, QImage::Format_RGB32);
        p.image.fill(QColor::fromRgb(static_cast<QRgb>(std::hash<std::string>{}(path))));
        return p;
    }

    static int ThreadNice()
    {
        return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    }

    // Waits until `n` decodes have started in all; false after ten seconds.
    bool WaitForCalls(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return calls_.size() >= n; });
    }
    // Lets the i-th decode (from 0, in the order they started) go, and waits until it has.
    bool Release(std::size_t i)
    {
        std::unique_lock lock(mutex_);
        calls_.at(i).released = true;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return calls_[i].finished; });
    }
    // Every decode, now and from now on, goes straight through.
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t CallCount() const
    {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    // The most decodes at once of one picture for one request at one priority.
    int MaxSameAtOnce() const
    {
        std::lock_guard lock(mutex_);
        return maxSame_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::map<std::tuple<std::string, int, int>, int> running_;
    int maxSame_ = 0;
    bool open_ = false;
};

} // namespace orv14::testing
