/*
 * Seeds a Mersenne Twister from two clocks and the system's random device, then draws whole
 * numbers from it.
 */
#include "random.h"

#include <chrono>

namespace orv14 {

void StdRandomSource::Randomize()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count()
        ^ std::chrono::system_clock::now().time_since_epoch().count();
    std::seed_seq seq{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32),
                      std::random_device{}()};
    engine_.seed(seq);
}

int StdRandomSource::Random(int n)
{
    // Both bounds count: n = 6 gives 0 to 5.
    std::uniform_int_distribution<int> dist(0, n - 1);
    return dist(engine_);
}

} // namespace orv14
