#pragma once
// Memory that the decodes running at once share. Each decode works out from the file's header
// what it will allocate on the way it takes, and holds that much of the budget until it ends. A
// decode that does not fit beside the others waits until they have made room; only one that could
// never fit, not even alone, is refused.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace orv14 {

class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t bytes);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // A share of the budget, given back when it ends (or at Release).
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();
        std::int64_t Bytes() const { return bytes_; }
        void Release();

    private:
        friend class MemoryBudget;
        Hold(MemoryBudget* budget, std::int64_t bytes) : budget_(budget), bytes_(bytes) { }
        MemoryBudget* budget_ = nullptr;
        std::int64_t bytes_ = 0;
    };

    // Waits until `bytes` fit beside what is held, then holds them. Waiters are served in turn,
    // urgent ones (a picture the user is waiting for) before the others, so a large decode is
    // never passed over for ever by small ones. Nothing when `bytes` exceed the whole budget.
    // A thread must not take a second share while it holds one: it could wait for itself.
    std::optional<Hold> Take(std::int64_t bytes, bool urgent = false);

    std::int64_t Bytes() const { return size_; }
    std::int64_t InUse() const;
    // The most held at once since the budget was made.
    std::int64_t Peak() const;
    // Decodes waiting for room now.
    std::size_t Waiting() const;

private:
    void Give(std::int64_t bytes);

    const std::int64_t size_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::int64_t inUse_ = 0;
    std::int64_t peak_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::deque<std::uint64_t> urgentTurns_;
    std::deque<std::uint64_t> turns_;
};

// The budget of every decode the program runs: the preparer's threads and any direct load.
MemoryBudget& ProgramMemoryBudget();

} // namespace orv14
