#include "picture/prepare_rule.h"

#include <algorithm>

namespace orv14 {

void PrepareRule::Prepare(std::vector<std::string> paths, DisplayRequest request,
                          PreparationKey key, std::vector<std::string> first,
                          std::string shownFirst)
{
    ++generation_;
    queue_ = std::move(paths);
    next_ = 0;
    // The pictures wanted next stay first while they belong to the set (another fitting mode,
    // say), and go with it.
    if (!first.empty())
        first_ = std::move(first);
    std::erase_if(first_, [this](const std::string& p) {
        return std::find(queue_.begin(), queue_.end(), p) == queue_.end();
    });
    shownFirst_ = std::move(shownFirst);
    soon_ = {};
    later_ = {};
    request_ = std::move(request);
    key_ = key;
    ready_.clear();
}

bool PrepareRule::HasWork(DecodePriority priority) const
{
    if (priority == DecodePriority::Urgent)
        return DemandWaiting();
    return NextAhead(priority).has_value();
}

std::optional<DecodeJob> PrepareRule::Claim(DecodePriority priority)
{
    if (priority == DecodePriority::Urgent)
        return ClaimDemand();
    SkipTried();
    const std::optional<std::string> path = NextAhead(priority);
    if (!path)
        return std::nullopt;
    Lane& lane = priority == DecodePriority::Soon ? soon_ : later_;
    lane.started.push_back(*path);
    lane.tried.insert(*path);
    return Start({++lastId_, *path, generation_, true, priority}, request_);
}

std::optional<DecodeJob> PrepareRule::ClaimDemand()
{
    if (!DemandWaiting())
        return std::nullopt;
    demand_->started = true;
    DisplayRequest request = demand_->request;
    request.urgent = true;
    return Start(
        {demand_->id, demand_->path, demand_->generation, demand_->keep, DecodePriority::Urgent},
        std::move(request));
}

DecodeJob PrepareRule::Start(UnderWay decode, DisplayRequest request)
{
    underWay_.push_back(decode);
    return {decode.id, std::move(decode.path), std::move(request)};
}

bool PrepareRule::Finish(std::uint64_t id, std::optional<FileStamp> stamp, DisplayPicture picture)
{
    const auto it = std::find_if(underWay_.begin(), underWay_.end(),
                                 [id](const UnderWay& d) { return d.id == id; });
    if (it == underWay_.end())
        return false;
    const UnderWay decode = std::move(*it);
    underWay_.erase(it);
    ++decodes_;
    // Kept whether it can be shown or not: a damaged file is not decoded again while it stays
    // the same file.
    const bool keep = decode.keep && stamp && decode.generation == generation_;
    if (keep)
        ready_[decode.path] = Kept{*stamp, picture};
    // The window may have asked for another picture meanwhile.
    if (demand_ && demand_->id == id)
        demand_->picture = std::move(picture);
    return keep;
}

std::optional<std::string> PrepareRule::NextAhead(DecodePriority priority) const
{
    if (!shownFirst_.empty())
        return std::nullopt;
    if (priority == DecodePriority::Soon) {
        const auto it = std::find_if(first_.begin(), first_.end(), [this](const std::string& p) {
            return !Tried(p, DecodePriority::Soon);
        });
        return it == first_.end() ? std::nullopt : std::optional<std::string>(*it);
    }
    for (std::size_t i = next_; i < queue_.size(); ++i) {
        const std::string& p = queue_[i];
        // The questions drawn are Soon's.
        if (!Tried(p, DecodePriority::Later)
            && std::find(first_.begin(), first_.end(), p) == first_.end())
            return p;
    }
    return std::nullopt;
}

// Those already tried stay behind the cursor, so that a large set is not walked again.
void PrepareRule::SkipTried()
{
    while (next_ < queue_.size() && Tried(queue_[next_], DecodePriority::Later))
        ++next_;
}

bool PrepareRule::Tried(const std::string& path, DecodePriority priority) const
{
    if (ready_.count(path) > 0 || Claimed(path, priority) || soon_.tried.count(path) > 0)
        return true;
    return priority == DecodePriority::Later && later_.tried.count(path) > 0;
}

// The current preparation's picture of `path` is being decoded at `atLeast` or above, or the
// urgent thread is to decode it.
bool PrepareRule::Claimed(const std::string& path, DecodePriority atLeast) const
{
    const bool decoding = std::any_of(underWay_.begin(), underWay_.end(), [&](const UnderWay& d) {
        return d.keep && d.generation == generation_ && d.path == path && d.priority >= atLeast;
    });
    return decoding
        || (demand_ && demand_->keep && !demand_->picture && demand_->generation == generation_
            && demand_->path == path);
}

bool PrepareRule::DemandWaiting() const
{
    return demand_ && !demand_->started && demand_->generation == generation_
        && !(demand_->keep && ready_.count(demand_->path) > 0);
}

std::optional<DisplayPicture> PrepareRule::Ready(const std::string& path,
                                                 const std::optional<FileStamp>& now, bool count)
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

std::optional<DisplayPicture> PrepareRule::Take(const std::string& path, const PreparationKey& key,
                                                const std::optional<FileStamp>& now)
{
    if (!(key == key_))
        return std::nullopt;
    return Ready(path, now, true);
}

PrepareRule::Answer PrepareRule::Ask(const std::string& path, const PreparationKey& key,
                                     const std::optional<FileStamp>& now, bool firstLook)
{
    const bool prepared = key == key_;
    if (prepared) {
        if (std::optional<DisplayPicture> picture = Ready(path, now, firstLook)) {
            if (demand_ && demand_->path == path)
                demand_.reset();
            return {std::move(picture), HandedOut(path)};
        }
    }
    if (std::optional<DisplayPicture> picture = DemandDone(path, key))
        return {std::move(picture), prepared && HandedOut(path)};
    // A decode of it at normal priority is waited for; otherwise the urgent thread decodes it (a
    // ready picture dropped above as stale may have left it to do so), even beside a decode
    // Later, which a busy machine may hardly run.
    if (!Demanded(path, key) && !(prepared && Claimed(path, DecodePriority::Soon)))
        demand_ = NewDemand(path, key);
    return {std::nullopt, demand_ && !demand_->started};
}

bool PrepareRule::Demanded(const std::string& path, const PreparationKey& key) const
{
    return demand_ && demand_->path == path && demand_->generation == generation_
        && demand_->key == key;
}

std::optional<DisplayPicture> PrepareRule::DemandDone(const std::string& path,
                                                      const PreparationKey& key)
{
    if (!Demanded(path, key) || !demand_->picture)
        return std::nullopt;
    std::optional<DisplayPicture> picture = std::move(demand_->picture);
    demand_.reset();
    return picture;
}

PrepareRule::Demand PrepareRule::NewDemand(const std::string& path, const PreparationKey& key)
{
    Demand demand;
    demand.id = ++lastId_;
    demand.path = path;
    demand.generation = generation_;
    demand.key = key;
    demand.request = request_;
    demand.keep = key == key_;
    if (!demand.keep) {
        // Asked for another mode than the one prepared: decoded for it, not kept.
        demand.request.fit = key.fitted ? request_.fit : FitRule();
        demand.request.clip = key.clip;
        demand.request.devicePixelRatio = key.devicePixelRatio;
    }
    return demand;
}

// The window has had its picture of `path` for the preparation in use: returns whether that
// lets Soon and Later start.
bool PrepareRule::HandedOut(const std::string& path)
{
    if (shownFirst_.empty() || path != shownFirst_)
        return false;
    shownFirst_.clear();
    return true;
}

bool PrepareRule::Idle() const
{
    return underWay_.empty() && !HasWork(DecodePriority::Urgent) && !HasWork(DecodePriority::Soon)
        && !HasWork(DecodePriority::Later);
}

std::size_t PrepareRule::ReadyCount() const
{
    return static_cast<std::size_t>(std::count_if(
        ready_.begin(), ready_.end(), [](const auto& entry) { return entry.second.picture.ok; }));
}

std::vector<std::string> PrepareRule::StartedOrder(DecodePriority priority) const
{
    switch (priority) {
    case DecodePriority::Soon: return soon_.started;
    case DecodePriority::Later: return later_.started;
    case DecodePriority::Urgent: break;
    }
    return {};
}

} // namespace orv14
