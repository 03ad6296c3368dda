// The DC reader against libjpeg. An input that starts as a JPEG is read as it is: rows stay inside
// the picture, and when libjpeg reads the whole file without a warning the picture is libjpeg's
// own. Any other input chooses a progressive file for libjpeg's compressor to write (sampling
// factors, size, quality, restart interval, content, and a scan script: each component's DC at Al
// 0 to 5, in one scan or several, refined bit by bit in scans that may group the components
// differently, AC scans in between), which the reader must take and give libjpeg's pixels for.
#include "picture/jpeg_internal.h"
#include "testsupport/test_pictures.h"

#include <QImage>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace orv14;
using namespace orv14::picture_internal;
using orv14::testing::EnlargedInTheIdct;
using orv14::testing::ScanSpec;
using Factors = std::vector<std::pair<int, int>>;

class CheckedSink final : public RowSink {
public:
    CheckedSink(int width, int height) : image_(width, height, QImage::Format_RGB32) { }
    bool WantsRow(int) const noexcept override { return true; }
    void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept override
    {
        if (y < 0 || y >= image_.height() || x0 != 0 || count != image_.width()
            || seen_[std::size_t(y)])
            __builtin_trap();
        seen_[std::size_t(y)] = 1;
        std::memcpy(image_.scanLine(y), pixels, std::size_t(count) * 4);
    }
    QImage image_;
    std::vector<char> seen_ = std::vector<char>(std::size_t(image_.height()));
};

// Word for word, the alpha too.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

// The reader's result, checked against libjpeg's decodes where they are clean; `mustBeRead`: the
// reader must take the file, and libjpeg must read it cleanly.
void Check(const std::string& jpeg, Size size, const Factors& factors, bool mustBeRead)
{
    CheckedSink sink((size.width + 7) / 8, (size.height + 7) / 8);
    std::FILE* f = ::fmemopen(const_cast<char*>(jpeg.data()), jpeg.size(), "rb");
    if (f == nullptr)
        return;
    std::string reason;
    const DcScanResult result = DecodeDcFile(f, size, sink, &reason);
    std::fclose(f);
    if (result == DcScanResult::Damaged && reason.empty())
        __builtin_trap();
    if (result != DcScanResult::Done) {
        if (mustBeRead)
            __builtin_trap();
        return;
    }
    for (char s : sink.seen_)
        if (!s)
            __builtin_trap();
    // Without block smoothing, which moves the DC of a component that has no AC.
    const QImage whole = orv14::testing::DecodeJpegEighth(jpeg, false);
    if (whole.isNull()) {
        if (mustBeRead)
            __builtin_trap();
        return; // libjpeg warns: not a picture to compare
    }
    if (!factors.empty() && !EnlargedInTheIdct(factors) && !SamePixels(whole, sink.image_))
        __builtin_trap();
    const QImage dc = orv14::testing::DecodeJpegDcImage(jpeg);
    if (mustBeRead && dc.isNull())
        __builtin_trap();
    if (!dc.isNull() && !SamePixels(dc, sink.image_))
        __builtin_trap();
}

void CheckFile(const std::uint8_t* data, std::size_t size)
{
    // The size and factors from the first progressive frame header found, for the sink; the
    // reader refuses the file when libjpeg's header pass finds another size.
    int width = 0, height = 0;
    Factors factors;
    for (std::size_t i = 0; i + 9 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC2) {
            height = data[i + 5] << 8 | data[i + 6];
            width = data[i + 7] << 8 | data[i + 8];
            const int count = data[i + 9];
            for (int c = 0; c < count && i + 12 + 3 * std::size_t(c) < size; ++c) {
                const int hv = data[i + 11 + 3 * std::size_t(c)];
                factors.emplace_back(std::max(1, hv >> 4), std::max(1, hv & 15));
            }
            break;
        }
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > 4'000'000)
        return;
    Check(std::string(reinterpret_cast<const char*>(data), size), {width, height}, factors, false);
}

int BlocksIn(const std::vector<int>& components, const Factors& factors)
{
    int blocks = 0;
    for (int c : components)
        blocks += factors[std::size_t(c)].first * factors[std::size_t(c)].second;
    return blocks;
}

void CheckMadeFile(FuzzedDataProvider& p)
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
    std::vector<ScanSpec> first;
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
    std::vector<ScanSpec> refine;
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
    std::vector<std::vector<ScanSpec>> ac(static_cast<std::size_t>(count));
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
    // Far outside the sample range, blocks of a component libjpeg enlarges are left to it.
    Check(orv14::testing::EncodeJpeg(picture, o), size, factors, !EnlargedInTheIdct(factors));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        CheckFile(data, size);
        return 0;
    }
    FuzzedDataProvider p(data, size);
    CheckMadeFile(p);
    return 0;
}
