#pragma once
// Prepares the pictures of the question set in use on worker threads of lower priority (one a
// core, four at most), so that the next question's picture is ready when the answer is clicked.
// The questions already drawn are taken first, in the order they will be shown. A picture the
// window needs now and that is not ready is decoded on a thread of its own at normal priority, or
// taken from the worker when one is already decoding it: a picture is never decoded twice at
// once, and the GUI thread only waits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
    PicturePreparer();
    ~PicturePreparer();
    PicturePreparer(const PicturePreparer&) = delete;
    PicturePreparer& operator=(const PicturePreparer&) = delete;

    // Forgets what was prepared and starts on these paths: `first` in its order (as PutFirst),
    // then the rest in order. The fit rule must be safe to call from the worker (it is copied).
    void Prepare(std::vector<std::string> paths, DisplayRequest request, PreparationKey key,
                 std::vector<std::string> first = {});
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

    // The picture the window needs now, for the key of the last Prepare. When it is not ready it
    // is decoded at once (or the worker's decode of it is waited for); returns nothing when that
    // has not finished within `wait`, and may be called again for the same picture.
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
    // The paths in the order the worker started on them since the last Prepare.
    std::vector<std::string> StartedOrder() const;
    // For tests: decodes through `loader` from the next Prepare on (LoadForDisplay otherwise).
    void UseLoader(PictureLoader loader);

private:
    struct Prepared {
        FileStamp stamp;
        DisplayPicture picture;
    };
    struct Demand {
        std::string path;
        std::uint64_t generation = 0;
        bool started = false;
        bool done = false;
        std::optional<DisplayPicture> picture;
    };
    void RunWorker();
    void RunUrgent();
    // Both threads: decodes one picture with the lock released, keeps what may be kept.
    std::optional<DisplayPicture> Decode(std::unique_lock<std::mutex>& lock,
                                         const std::string& path);
    bool Busy(const std::string& path) const;
    bool IdleLocked() const;
    std::optional<DisplayPicture> ReadyLocked(const std::string& path,
                                              const std::optional<FileStamp>& now, bool count);
    bool NextForWorker(std::string* path);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable finished_; // a decode ended, or the worker ran out of work
    std::uint64_t generation_ = 0;
    std::vector<std::string> queue_;
    std::size_t next_ = 0;
    std::vector<std::string> first_;
    DisplayRequest request_;
    PreparationKey key_;
    PictureLoader loader_;
    std::map<std::string, Prepared> ready_;
    std::map<std::string, std::uint64_t> decoding_; // path, generation
    std::optional<Demand> demand_;
    std::vector<std::string> started_;
    std::size_t served_ = 0;
    std::size_t decodes_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
    std::thread urgent_;
};

} // namespace orv14
