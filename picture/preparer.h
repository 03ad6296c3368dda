#pragma once
// Prepares the pictures of the question set in use on threads of their own, so that the next
// question's picture is ready when the answer is clicked. PrepareRule says what each thread
// decodes next; this class runs the threads, holds the lock and does the waiting.
//
// Soon: the questions already drawn, which the user will see within a few answers, at the
// window's own priority (one thread a core, at most four): on a busy machine they are what the
// user waits for. Later: the rest of the set, below it (as many threads), so that preparing far
// ahead never slows what the user or other programs are doing. Urgent: a picture the window needs
// now and that is not ready, on a thread of its own at normal priority; the GUI thread only
// waits. Every decode goes through the loader (LoadForDisplay, which takes its memory from the
// program's shared budget, unless UseLoader gave another).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "picture/picture.h"
#include "picture/prepare_rule.h"

namespace orv14 {

std::optional<FileStamp> StampOf(const std::string& path);

using PictureLoader =
    std::function<DisplayPicture(const std::string& path, const DisplayRequest& request)>;

// The threads, the lock and the waits; what to decode next is PrepareRule's to say.
class PicturePreparer {
public:
    // `workers`: the threads that prepare ahead at each priority; 0 for the counts above.
    explicit PicturePreparer(unsigned workers = 0);
    // Stops the threads: a decode under way is finished first, and nothing more is started.
    ~PicturePreparer();
    PicturePreparer(const PicturePreparer&) = delete;
    PicturePreparer& operator=(const PicturePreparer&) = delete;

    // Forgets what was prepared and starts on these paths: `first` in its order (as PutFirst),
    // then the rest in order. The fit rule must be safe to call from the worker (it is copied).
    // `shownFirst`: the picture the window asks for at once (Fetch); nothing else is started
    // before it has been handed out, so that it has the machine to itself.
    void Prepare(std::vector<std::string> paths, DisplayRequest request, PreparationKey key,
                 std::vector<std::string> first = {}, std::string shownFirst = {});
    // Forgets everything; what is under way is not kept.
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
    // The paths in the order the threads that prepare ahead at `priority` (Soon: the questions
    // drawn; Later: the rest) started on them since the last Prepare.
    std::vector<std::string> StartedOrder(DecodePriority priority) const;
    // For tests: decodes through `loader` from the next decode on (LoadForDisplay otherwise).
    void UseLoader(PictureLoader loader);
    // Told on a preparing thread, with no lock held, of each picture kept for the preparation in
    // use (a failure too): from the next decode on.
    void OnKept(std::function<void(const std::string& path)> told);

private:
    void RunAhead(std::stop_token stop, DecodePriority priority);
    void RunUrgent(std::stop_token stop);
    void Decode(std::unique_lock<std::mutex>& lock, const DecodeJob& job);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_; // work for a thread
    mutable std::condition_variable finished_; // a decode ended, or a worker ran out of work
    PrepareRule rule_;
    PictureLoader loader_;
    std::function<void(const std::string&)> kept_;
    // Last, so that they stop before anything they use goes.
    std::vector<std::jthread> workers_;
    std::jthread urgent_;
};

} // namespace orv14
