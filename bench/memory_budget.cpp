// Prints the program's memory budget for decoding, for scripts/bench.py's gate on the peak memory:
//   orv14_bench_budget   ->   kMemoryBudget=<bytes>

#include <cstdio>

#include "picture/picture.h"

int main()
{
    std::printf("kMemoryBudget=%lld\n", static_cast<long long>(orv14::kMemoryBudget));
    return 0;
}
