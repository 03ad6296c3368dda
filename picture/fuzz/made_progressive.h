#pragma once
// A progressive file for libjpeg's compressor to write, chosen by the fuzz input: sampling
// factors, size, quality, restart interval, content, and a scan script (each component's DC at Al
// 0 to 5, in one scan or several, refined bit by bit in scans that may group the components
// differently; each component's AC none, whole, or in two bands refined bit by bit; all merged in
// an order the input chooses).

#include "picture/internal.h"
#include "testsupport/test_pictures.h"

#include <QImage>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace orv14::picture_fuzz {

using Factors = std::vector<std::pair<int, int>>;

struct MadeProgressive {
    std::string jpeg;
    Size size;
    Factors factors;
    bool everyAc; // every component's AC sent whole
};

inline int BlocksIn(const std::vector<int>& components, const Factors& factors)
{
    int blocks = 0;
    for (int c : components)
        blocks += factors[std::size_t(c)].first * factors[std::size_t(c)].second;
    return blocks;
}

inline MadeProgressive MakeProgressive(FuzzedDataProvider& p)
{
    const int count = p.ConsumeBool() ? 1 : 3;
    // Factors that divide the largest ones, as libjpeg needs: the divisors of a number up to 4
    // divide one another.
    const int most[2] = {p.ConsumeIntegralInRange(1, 4), p.ConsumeIntegralInRange(1, 4)};
    const auto divisor = [&](int n) {
        std::vector<int> d;
        for (int k = 1; k <= n; ++k)
            if (n % k == 0)
                d.push_back(k);
        return d[p.ConsumeIntegralInRange<std::size_t>(0, d.size() - 1)];
    };
    Factors factors;
    for (int c = 0; c < count; ++c)
        factors.emplace_back(divisor(most[0]), divisor(most[1]));
    const Size size{p.ConsumeIntegralInRange(1, 260), p.ConsumeIntegralInRange(1, 260)};

    orv14::testing::JpegOptions o;
    o.quality = p.ConsumeIntegralInRange(1, 100);
    o.baselineTables = p.ConsumeBool();
    o.restartInterval = p.ConsumeIntegralInRange(0, 5);
    o.colour =
        count == 1 ? orv14::testing::JpegColour::Grayscale : orv14::testing::JpegColour::YCbCr;
    o.factors = factors;
    o.scans = orv14::testing::Scans::Script;

    // Each component's DC first, in groups of rising components that libjpeg can interleave.
    std::vector<std::vector<int>> groups;
    for (int c = 0; c < count; ++c) {
        if (c > 0 && p.ConsumeBool() && BlocksIn(groups.back(), factors) <= 10) {
            groups.back().push_back(c);
            if (BlocksIn(groups.back(), factors) <= 10)
                continue;
            groups.back().pop_back();
        }
        groups.push_back({c});
    }
    if (groups.size() > 1 && p.ConsumeBool())
        std::rotate(groups.begin(), groups.begin() + 1, groups.end());
    std::vector<orv14::testing::ScanSpec> first;
    std::vector<int> al(static_cast<std::size_t>(count)), lowest(static_cast<std::size_t>(count));
    for (const auto& g : groups) {
        const int a = p.ConsumeIntegralInRange(0, 5);
        first.push_back({g, 0, 0, 0, a});
        for (int c : g) {
            al[std::size_t(c)] = a;
            lowest[std::size_t(c)] = p.ConsumeIntegralInRange(0, a);
        }
    }
    // The refinements, one bit a scan, components with the same bit to go together or not.
    std::vector<orv14::testing::ScanSpec> refine;
    for (;;) {
        std::vector<int> open;
        for (int c = 0; c < count; ++c)
            if (al[std::size_t(c)] > lowest[std::size_t(c)])
                open.push_back(c);
        if (open.empty())
            break;
        const int lead = open[p.ConsumeIntegralInRange<std::size_t>(0, open.size() - 1)];
        const int bit = al[std::size_t(lead)];
        std::vector<int> g;
        for (int c : open)
            if (c == lead
                || (al[std::size_t(c)] == bit && p.ConsumeBool()
                    && BlocksIn(g, factors)
                            + factors[std::size_t(c)].first * factors[std::size_t(c)].second
                        <= 10))
                g.push_back(c);
        if (BlocksIn(g, factors) > 10)
            g = {lead};
        for (int c : g)
            --al[std::size_t(c)];
        refine.push_back({g, 0, 0, bit, bit - 1});
    }
    // Each component's AC: none, all at once, or two bands and refinements.
    std::vector<std::vector<orv14::testing::ScanSpec>> ac(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        switch (p.ConsumeIntegralInRange(0, 2)) {
        case 0: break;
        case 1: ac[std::size_t(c)].push_back({{c}, 1, 63, 0, 0}); break;
        default: {
            const int split = p.ConsumeIntegralInRange(1, 62);
            int a = p.ConsumeIntegralInRange(0, 2);
            ac[std::size_t(c)].push_back({{c}, 1, split, 0, a});
            ac[std::size_t(c)].push_back({{c}, split + 1, 63, 0, a});
            for (; a > 0; --a)
                ac[std::size_t(c)].push_back({{c}, 1, 63, a, a - 1});
        }
        }
    }
    // Merged in an order the bytes choose, each list in its own order, nothing before its DC.
    std::vector<bool> hasDc(static_cast<std::size_t>(count));
    std::size_t nextFirst = 0, nextRefine = 0;
    std::vector<std::size_t> nextAc(static_cast<std::size_t>(count));
    for (;;) {
        std::vector<int> ready; // -1: a first scan, -2: a refinement, c: AC of c
        if (nextFirst < first.size())
            ready.push_back(-1);
        if (nextRefine < refine.size()
            && std::all_of(refine[nextRefine].components.begin(),
                           refine[nextRefine].components.end(),
                           [&](int c) { return bool(hasDc[std::size_t(c)]); }))
            ready.push_back(-2);
        for (int c = 0; c < count; ++c)
            if (hasDc[std::size_t(c)] && nextAc[std::size_t(c)] < ac[std::size_t(c)].size())
                ready.push_back(c);
        if (ready.empty())
            break;
        const int pick = ready[p.ConsumeIntegralInRange<std::size_t>(0, ready.size() - 1)];
        if (pick == -1) {
            for (int c : first[nextFirst].components)
                hasDc[std::size_t(c)] = true;
            o.script.push_back(first[nextFirst++]);
        } else if (pick == -2) {
            o.script.push_back(refine[nextRefine++]);
        } else {
            o.script.push_back(ac[std::size_t(pick)][nextAc[std::size_t(pick)]++]);
        }
    }

    // A smooth picture, or noise from the bytes left for extreme values.
    QImage picture;
    if (p.ConsumeBool()) {
        picture = orv14::testing::SyntheticPhoto(size.width, size.height,
                                                 p.ConsumeIntegral<std::uint8_t>());
    } else {
        const std::vector<std::uint8_t> noise = p.ConsumeRemainingBytes<std::uint8_t>();
        picture = QImage(size.width, size.height, QImage::Format_RGB32);
        std::size_t k = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x, k += 3)
                picture.setPixel(x, y,
                                 noise.empty()
                                     ? 0xFF808080u
                                     : qRgb(noise[k % noise.size()], noise[(k + 1) % noise.size()],
                                            noise[(k + 2) % noise.size()]));
    }
    bool everyAc = true;
    for (const auto& scans : ac)
        everyAc = everyAc && !scans.empty();
    return {orv14::testing::EncodeJpeg(picture, o), size, factors, everyAc};
}

} // namespace orv14::picture_fuzz
