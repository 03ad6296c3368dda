#pragma once
// The program's one pseudo-random source: seeded once at start-up, drawn from by the quiz.
// Injectable so that tests can fix or script the draws.

#include <cstdint>
#include <random>

namespace orv14 {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Seeds the generator (from the clock in the real program).
    virtual void Randomize() = 0;
    // A whole number drawn uniformly from 0 to n - 1; n is at least 1.
    virtual int Random(int n) = 0;
};

class StdRandomSource final : public RandomSource {
public:
    explicit StdRandomSource(std::uint32_t seed = 1) : engine_(seed) { }
    void Randomize() override;
    int Random(int n) override;

private:
    std::mt19937 engine_;
};

} // namespace orv14
