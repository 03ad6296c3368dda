#pragma once
// Prepares the pictures of the question set in use on threads of their own, so that the next
// question's picture is ready when the answer is clicked. The questions already drawn, which the
// user will see within a few answers, are prepared in the order they will be shown at the
// window's own priority (one thread a core, at most four): on a busy machine they are what the
// user waits for. The rest of the set is prepared below it (as many threads), so that preparing
// far ahead never slows what the user or other programs are doing; a picture under way there when
// it is drawn is taken over. A picture the window needs now and that is not ready is decoded on a
// thread of its own at normal priority, or the decode of it at normal priority is waited for; the
// GUI thread only waits. A new set's first picture is decoded before anything else is started
// (Prepare's `shownFirst`).
//
// What holds: a decode under way is known by its path, the preparation (Prepare) it belongs to
// and its priority; for the preparation in use a picture is decoded at most once at a time at
// each priority (a low-priority decode of a picture that is now wanted soon is run again at
// normal priority, and whichever ends first is kept); only a decode for the preparation in use is
// kept; the preparer is idle only when no decode of any preparation is under way and nothing of
// the current one is left to try; every decode goes through the loader (LoadForDisplay, which
// takes its memory from the program's shared budget, unless UseLoader gave another).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "picture/picture.h"

namespace orv14 {

// What decides how a picture is prepared; a prepared picture serves only an equal request.
struct PreparationKey {
    bool fitted = false;
    Size clip;
    double devicePixelRatio = 1.0;
    friend bool operator==(const PreparationKey&, const PreparationKey&) = default;
};

// The file as it was when it was read: a picture is used only while all of this still holds.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::int64_t ctimeNs = 0; // also moves when the file's permissions change
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> StampOf(const std::string& path);

using PictureLoader =
    std::function<DisplayPicture(const std::string& path, const DisplayRequest& request)>;

class PicturePreparer {
public:
    // `workers`: the threads that prepare ahead at each priority; 0 for the counts above.
    explicit PicturePreparer(unsigned workers = 0);
    ~PicturePreparer();
    PicturePreparer(const PicturePreparer&) = delete;
    PicturePreparer& operator=(const PicturePreparer&) = delete;

    // Forgets what was prepared and starts on these paths: `first` in its order (as PutFirst),
    // then the rest in order. The fit rule must be safe to call from the worker (it is copied).
    // `shownFirst`: the picture the window asks for at once (Fetch); nothing else is started
    // before it has been handed out, so that it has the machine to itself.
    void Prepare(std::vector<std::string> paths, DisplayRequest request, PreparationKey key,
                 std::vector<std::string> first = {}, std::string shownFirst = {});
    // Forgets everything and stops the work under way.
    void Clear();
    // These pictures are wanted next, in this order: they go before the rest of the set (and
    // replace the ones put first before).
    void PutFirst(std::vector<std::string> paths);

    // The prepared picture of this path, when it was prepared for an equal key and its file is
    // unchanged since. It stays prepared for the next time the same picture comes up; a picture
    // whose file changed is dropped. A picture that could not be shown is remembered the same way
    // and comes back with its reason.
    std::optional<DisplayPicture> Take(const std::string& path, const PreparationKey& key);

    // The picture the window needs now. When it is not ready it is decoded at once (or the
    // worker's decode of it is waited for); returns nothing when that has not finished within
    // `wait`, and may be called again for the same picture. For another key than the last
    // Prepare's it is decoded for that key and not kept.
    std::optional<DisplayPicture> Fetch(const std::string& path, const PreparationKey& key,
                                        std::chrono::milliseconds wait);

    // For tests and benchmarks: true once every path of the current job has been tried.
    bool Idle() const;
    // Waits until Idle or the timeout has passed; returns Idle.
    bool WaitUntilIdle(std::chrono::milliseconds timeout) const;
    // Pictures ready to be shown (remembered failures are not counted).
    std::size_t ReadyCount() const;
    // How many times Take or Fetch has handed out a picture that was ready when asked for.
    std::size_t ServedCount() const;
    // How many pictures have been decoded, by either thread (each decode of a file counts).
    std::size_t DecodeCount() const;
    // The paths in the order the threads that prepare ahead started on them since the last
    // Prepare: those at normal priority (the questions drawn) or those below it (the rest).
    std::vector<std::string> StartedOrder(bool soon) const;
    // For tests: decodes through `loader` from the next decode on (LoadForDisplay otherwise).
    void UseLoader(PictureLoader loader);

private:
    struct Prepared {
        FileStamp stamp;
        DisplayPicture picture;
    };
    // A decode under way: `keep` when its picture is for the preparation `generation`; `low`
    // on a thread below normal priority.
    struct InFlight {
        std::uint64_t id = 0;
        std::string path;
        std::uint64_t generation = 0;
        bool keep = false;
        bool low = false;
    };
    // The picture the window waits for, decoded by the urgent thread.
    struct Demand {
        std::uint64_t id = 0;
        std::string path;
        std::uint64_t generation = 0;
        PreparationKey key;
        DisplayRequest request;
        bool keep = false; // for the prepared key: kept with the prepared pictures
        bool started = false;
        bool done = false;
        std::optional<DisplayPicture> picture;
    };
    void RunWorker(bool soon);
    void RunUrgent();
    void Stop();
    // Every thread: decodes one picture with the lock released, keeps what may be kept.
    DisplayPicture Decode(std::unique_lock<std::mutex>& lock, const std::string& path,
                          const DisplayRequest& request, std::uint64_t generation, bool keep,
                          bool low);
    // The current preparation's picture of `path` is being decoded (at normal priority, unless
    // `anyPriority`), or the urgent thread is to.
    bool Claimed(const std::string& path, bool anyPriority) const;
    // Among the questions drawn, which are prepared at normal priority.
    bool Soon(const std::string& path) const;
    bool TriedSoon(const std::string& path) const;
    bool TriedLater(const std::string& path) const;
    bool SoonHasWork() const;
    bool LaterHasWork() const;
    bool UrgentHasWork() const;
    bool IdleLocked() const;
    std::optional<DisplayPicture> ReadyLocked(const std::string& path,
                                              const std::optional<FileStamp>& now, bool count);
    // The window has had its picture of `path` for the preparation in use.
    void HandedOut(const std::string& path);
    // The next picture for a thread at normal priority, or below it.
    bool NextSoon(std::string* path) const;
    bool NextLater(std::string* path) const;

    mutable std::mutex mutex_;
    std::condition_variable wake_; // work for a thread, or the end
    mutable std::condition_variable finished_; // a decode ended, or a worker ran out of work
    std::uint64_t generation_ = 0;
    std::vector<std::string> queue_;
    std::size_t next_ = 0;
    std::vector<std::string> first_;
    std::string shownFirst_; // while set, the threads that prepare ahead start nothing
    DisplayRequest request_;
    PreparationKey key_;
    PictureLoader loader_;
    std::map<std::string, Prepared> ready_;
    std::vector<InFlight> inFlight_;
    std::uint64_t lastId_ = 0;
    std::optional<Demand> demand_;
    std::vector<std::string> startedSoon_;
    std::vector<std::string> startedLater_;
    // What each kind of thread has started on for the preparation in use: tried once.
    std::set<std::string> triedSoon_;
    std::set<std::string> triedLater_;
    std::size_t served_ = 0;
    std::size_t decodes_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
    std::thread urgent_;
};

} // namespace orv14
