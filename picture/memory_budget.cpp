/*
 * Grants byte counts to decodes without allocating anything itself. Each caller of Take queues a
 * ticket in one of two lines, sleeps on a shared condition variable and leaves with a Hold, whose
 * release subtracts the bytes and wakes the sleepers. One mutex guards the counters and both
 * lines.
 */
#include "picture/memory_budget.h"

#include "picture/picture.h"

#include <algorithm>

namespace orv14 {

MemoryBudget::MemoryBudget(std::int64_t bytes) : size_(std::max<std::int64_t>(bytes, 0)) { }

MemoryBudget::Hold::Hold(Hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_)
{
    other.budget_ = nullptr;
    other.bytes_ = 0;
}

MemoryBudget::Hold& MemoryBudget::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        Release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.budget_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}

MemoryBudget::Hold::~Hold()
{
    Release();
}

void MemoryBudget::Hold::Release()
{
    if (budget_)
        budget_->Give(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

std::optional<MemoryBudget::Hold> MemoryBudget::Take(std::int64_t bytes, bool urgent)
{
    bytes = std::max<std::int64_t>(bytes, 0);
    // Refused before queueing: at the head of its line it could never fit, and would block
    // everyone behind it.
    if (bytes > size_)
        return std::nullopt;
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    std::deque<std::uint64_t>& line = urgent ? urgentTurns_ : turns_;
    line.push_back(ticket);
    const auto turn = [&] {
        // Only the head ticket may go, even if a later one would fit: with 60 of 100 bytes held, a
        // request for 50 keeps back one for 10.
        const std::uint64_t first = urgentTurns_.empty() ? turns_.front() : urgentTurns_.front();
        return first == ticket && inUse_ + bytes <= size_;
    };
    room_.wait(lock, turn);
    // The head is this caller's own ticket, as `turn` has just checked.
    line.pop_front();
    inUse_ += bytes;
    peak_ = std::max(peak_, inUse_);
    // The next in turn may fit beside this one.
    room_.notify_all();
    return Hold(this, bytes);
}

void MemoryBudget::Give(std::int64_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        inUse_ -= bytes;
    }
    room_.notify_all();
}

std::int64_t MemoryBudget::InUse() const
{
    std::lock_guard lock(mutex_);
    return inUse_;
}

std::int64_t MemoryBudget::Peak() const
{
    std::lock_guard lock(mutex_);
    return peak_;
}

std::size_t MemoryBudget::Waiting() const
{
    std::lock_guard lock(mutex_);
    return urgentTurns_.size() + turns_.size();
}

MemoryBudget& ProgramMemoryBudget()
{
    static MemoryBudget budget(kMemoryBudget);
    return budget;
}

} // namespace orv14
