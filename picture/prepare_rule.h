#pragma once
// What the preparer's threads do next, decided without threads: the caller holds one lock around
// every call and does the decoding and the waiting itself (PicturePreparer).
//
// Three kinds of decode, by priority. Urgent: the picture the window waits for (Ask), one at a
// time. Soon: the questions already drawn, in the order they will be shown. Later: the rest of
// the set, in its order. A new set's first picture (Prepare's `shownFirst`) is decoded alone:
// nothing Soon or Later starts before the window has had it.
//
// What holds: for the preparation in use a picture is decoded at most once at a time at each
// priority (one under way Later that is now drawn is started Soon as well, and whichever ends
// first is kept); a picture the window asks for is decoded urgently unless a decode of it at
// normal priority (Soon or Urgent) is under way; only a decode for the preparation in use is
// kept, and only while its file stayed the same; a picture that cannot be shown is kept like one
// that can, so that it is not decoded again; the rule is idle only when no decode of any
// preparation is under way and nothing of the current one is left to start.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace orv14 {

// What decides how a picture is prepared; a prepared picture serves only an equal request.
struct PreparationKey {
    bool fitted = false;
    Size clip;
    double devicePixelRatio = 1.0;
    std::uint64_t outputProfile = 0; // OutputProfile::id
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

// Ordered: a decode at a priority counts for every priority at or below it.
enum class DecodePriority { Later, Soon, Urgent };

// A decode a thread has claimed: it is under way until Finish is called with its id.
struct DecodeJob {
    std::uint64_t id = 0;
    std::string path;
    DisplayRequest request;
};

class PrepareRule {
public:
    // What the window gets when it asks for a picture.
    struct Answer {
        std::optional<DisplayPicture> picture; // nothing: not ready yet
        bool wake = false; // the threads have work they did not have before
    };

    // Forgets what was prepared and starts on these paths. `first`: the questions drawn (as
    // PutFirst); when empty, those given before stay, as far as they belong to the new set.
    void Prepare(std::vector<std::string> paths, DisplayRequest request, PreparationKey key,
                 std::vector<std::string> first, std::string shownFirst);
    // The questions drawn, in the order they will be shown: Soon's work.
    void PutFirst(std::vector<std::string> paths) { first_ = std::move(paths); }

    // Whether a thread at `priority` has a decode to claim.
    bool HasWork(DecodePriority priority) const;
    // The next decode at `priority`, now under way; nothing when there is none.
    std::optional<DecodeJob> Claim(DecodePriority priority);
    // The decode `id` has ended. `stamp`: the file's, when it stayed the same all through the
    // decode. Returns whether the picture was kept.
    bool Finish(std::uint64_t id, std::optional<FileStamp> stamp, DisplayPicture picture);

    // The kept picture of `path` for `key`, while its file is as `now` says (a stale one is
    // dropped). Counted as served.
    std::optional<DisplayPicture> Take(const std::string& path, const PreparationKey& key,
                                       const std::optional<FileStamp>& now);
    // The window asks for the picture it shows now; `firstLook`: not yet waited for it (only a
    // picture ready then counts as served). When it is not ready, an urgent decode is asked
    // for, unless a decode at normal priority will bring it. For another key than the
    // preparation's, it is decoded for that key and not kept.
    Answer Ask(const std::string& path, const PreparationKey& key,
               const std::optional<FileStamp>& now, bool firstLook);

    bool Idle() const;
    std::size_t ReadyCount() const; // pictures that can be shown
    std::size_t ServedCount() const { return served_; }
    std::size_t DecodeCount() const { return decodes_; }
    // What Soon or Later started on since the last Prepare, in order (nothing for Urgent).
    std::vector<std::string> StartedOrder(DecodePriority priority) const;

private:
    struct Kept {
        FileStamp stamp;
        DisplayPicture picture;
    };
    struct UnderWay {
        std::uint64_t id = 0;
        std::string path;
        std::uint64_t generation = 0; // the preparation it was started for
        bool keep = false; // for that preparation's key
        DecodePriority priority = DecodePriority::Later;
    };
    // The picture the window waits for; its id is its decode's.
    struct Demand {
        std::uint64_t id = 0;
        std::string path;
        std::uint64_t generation = 0;
        PreparationKey key;
        DisplayRequest request;
        bool keep = false;
        bool started = false;
        std::optional<DisplayPicture> picture; // set: done
    };
    // What Soon or Later has started on for the preparation in use: tried once.
    struct Lane {
        std::vector<std::string> started;
        std::set<std::string> tried;
    };

    std::optional<std::string> NextAhead(DecodePriority priority) const;
    bool DemandWaiting() const;
    std::optional<DecodeJob> ClaimDemand();
    DecodeJob Start(UnderWay decode, DisplayRequest request);
    bool Claimed(const std::string& path, DecodePriority atLeast) const;
    bool Tried(const std::string& path, DecodePriority priority) const;
    void SkipTried();
    std::optional<DisplayPicture> Ready(const std::string& path,
                                        const std::optional<FileStamp>& now, bool count);
    bool Demanded(const std::string& path, const PreparationKey& key) const;
    std::optional<DisplayPicture> DemandDone(const std::string& path, const PreparationKey& key);
    Demand NewDemand(const std::string& path, const PreparationKey& key);
    bool HandedOut(const std::string& path);

    std::uint64_t generation_ = 0;
    std::vector<std::string> queue_;
    std::size_t next_ = 0; // those before it in the queue are tried
    std::vector<std::string> first_;
    std::string shownFirst_; // while set, nothing Soon or Later starts
    DisplayRequest request_;
    PreparationKey key_;
    std::map<std::string, Kept> ready_;
    std::vector<UnderWay> underWay_;
    std::uint64_t lastId_ = 0;
    std::optional<Demand> demand_;
    Lane soon_;
    Lane later_;
    std::size_t served_ = 0;
    std::size_t decodes_ = 0;
};

} // namespace orv14
