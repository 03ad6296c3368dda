#pragma once
// Prepares the pictures of the question set in use on a worker thread of lower priority, so that
// the next question's picture is ready when the answer is clicked. The GUI thread never waits for
// it: a picture that is not ready, or whose file changed since it was prepared, is decoded on the
// spot as before.

#include <condition_variable>
#include <cstdint>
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
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> StampOf(const std::string& path);

class PicturePreparer {
public:
    PicturePreparer();
    ~PicturePreparer();
    PicturePreparer(const PicturePreparer&) = delete;
    PicturePreparer& operator=(const PicturePreparer&) = delete;

    // Forgets what was prepared and starts on these paths, in order. The fit rule must be safe to
    // call from the worker (it is copied).
    void Prepare(std::vector<std::string> paths, DisplayRequest request, PreparationKey key);
    // Forgets everything and stops the work under way.
    void Clear();
    // The prepared picture of this path, when it was prepared for an equal key and its file is
    // unchanged since. It stays prepared for the next time the same picture comes up; a picture
    // whose file changed is dropped.
    std::optional<DisplayPicture> Take(const std::string& path, const PreparationKey& key);

    // For tests and benchmarks: true once every path of the current job has been tried.
    bool Idle() const;
    std::size_t ReadyCount() const;
    // How many times Take has handed out a prepared picture.
    std::size_t ServedCount() const;

private:
    struct Prepared {
        FileStamp stamp;
        DisplayPicture picture;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t generation_ = 0;
    std::vector<std::string> queue_;
    std::size_t next_ = 0;
    DisplayRequest request_;
    PreparationKey key_;
    std::map<std::string, Prepared> ready_;
    std::size_t served_ = 0;
    bool working_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace orv14
