/*
 * Turns rows of decoded pixels into an upright picture of the size the screen needs. MakePlan
 * settles the sizes and whether the picture is reduced or a region of it is kept. Rows then go
 * into a sink, AreaReduceSink to average them down or RegionSink to copy a rectangle, and its Take
 * gives an image still in stored orientation. Finish turns that upright, rescales it if its size
 * is not yet right and fills in the result. PlanBytes works out the memory for the same steps
 * beforehand, so it has to change along with them.
 */
#include "picture/internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv14 {

int ChooseDctScale(Size picture, Size target)
{
    // Adding 7 rounds the division up, so 1001 pixels at 1/8 give 126. For a 1000 x 800 picture
    // and a 300 x 240 target, M = 2 gives 250 x 200, too small, and M = 4 gives 500 x 400, which
    // is chosen.
    for (const int m : {1, 2, 4}) {
        const std::int64_t w = (std::int64_t{picture.width} * m + 7) / 8;
        const std::int64_t h = (std::int64_t{picture.height} * m + 7) / 8;
        if (w >= target.width && h >= target.height)
            return m;
    }
    return 8;
}

} // namespace orv14

namespace orv14::picture_internal {

std::string SizeLimitReason(std::int64_t width, std::int64_t height, std::int64_t maxPixels)
{
    return "it is " + std::to_string(width) + " x " + std::to_string(height)
        + " pixels, more than the limit of " + std::to_string(maxPixels / 1'000'000)
        + " megapixels and " + std::to_string(kMaxPictureSide) + " pixels a side";
}

std::string ZeroSizeReason()
{
    return "it has a width or height of 0 pixels";
}

std::string NoMemoryReason()
{
    return "there is not enough memory to show it";
}

std::string OverBudgetReason(std::int64_t need, std::int64_t budget)
{
    // The need is rounded up and the budget down, so that one byte over 1024 MB reads as 1025 MB
    // and not as the limit itself.
    return "it would need " + std::to_string((need + (1 << 20) - 1) >> 20)
        + " MB of memory to be shown, more than the limit of " + std::to_string(budget >> 20)
        + " MB for the pictures being read";
}

std::string CheckPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels)
{
    if (width <= 0 || height <= 0)
        return ZeroSizeReason();
    // The sides are tested first, so the product is at most 65500 squared: too large for 32 bits,
    // but well within 64. An empty string means the size is accepted.
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > maxPixels)
        return SizeLimitReason(width, height, maxPixels);
    return {};
}

DisplayPicture Failure(std::string reason)
{
    DisplayPicture p;
    p.reason = std::move(reason);
    return p;
}

namespace {

bool SwapsSides(int orientation)
{
    // These four exchange rows and columns, so the upright width is the stored height.
    return orientation >= 5 && orientation <= 8;
}

// Where the upright pixel (x, y) comes from in a stored picture of size w x h.
void StoredPoint(int orientation, int w, int h, int x, int y, int* sx, int* sy)
{
    // For example, orientation 6 with a stored 4 x 3 picture gives an upright one of 3 x 4:
    // upright (0, 0) is read from stored (0, 2), the bottom left, and upright (2, 3) from stored
    // (3, 0), the top right.
    switch (orientation) {
    case 2:
        *sx = w - 1 - x;
        *sy = y;
        break;
    case 3:
        *sx = w - 1 - x;
        *sy = h - 1 - y;
        break;
    case 4:
        *sx = x;
        *sy = h - 1 - y;
        break;
    case 5:
        *sx = y;
        *sy = x;
        break;
    case 6:
        *sx = y;
        *sy = h - 1 - x;
        break;
    case 7:
        *sx = w - 1 - y;
        *sy = h - 1 - x;
        break;
    case 8:
        *sx = w - 1 - y;
        *sy = x;
        break;
    default:
        *sx = x;
        *sy = y;
        break;
    }
}

int DeviceLength(int logical, double dpr)
{
    // The lower bound keeps a tiny side from rounding to nothing; the upper one keeps the cast
    // within int. 383 at a ratio of 1.25 is 478.75, so 479.
    const double v = std::round(logical * dpr);
    return static_cast<int>(std::clamp(v, 1.0, 1e9));
}

} // namespace

std::optional<Plan> MakePlan(Size source, int orientation, const DisplayRequest& request,
                             std::string* reason)
{
    Plan plan;
    plan.source = source;
    plan.orientation = (orientation >= 1 && orientation <= 8) ? orientation : 1;
    plan.natural = SwapsSides(plan.orientation) ? Size{source.height, source.width} : source;
    const double dpr = request.devicePixelRatio;
    // A ratio that is not finite or is out of range is replaced by 1; the picture is not refused
    // for it.
    plan.dpr = (std::isfinite(dpr) && dpr >= 0.25 && dpr <= 8.0) ? dpr : 1.0;

    if (!request.fit) {
        plan.box = plan.natural;
        // The clip is measured on the upright picture. std::clamp needs an upper bound of at least
        // 1, so zero sizes must have been turned away before this.
        const Size shown{std::clamp(request.clip.width, 1, plan.natural.width),
                         std::clamp(request.clip.height, 1, plan.natural.height)};
        // Opposite corners stay opposite when turned, so two points give the stored rectangle.
        // With orientation 6, a 4000 x 3000 source and 385 x 209 shown, they land on (0, 2999) and
        // (208, 2615): the region starts at (0, 2615) and is 209 wide and 385 high.
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        StoredPoint(plan.orientation, source.width, source.height, 0, 0, &x0, &y0);
        StoredPoint(plan.orientation, source.width, source.height, shown.width - 1,
                    shown.height - 1, &x1, &y1);
        plan.region = {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1,
                       std::abs(y1 - y0) + 1};
        plan.device = {DeviceLength(shown.width, plan.dpr), DeviceLength(shown.height, plan.dpr)};
    } else {
        plan.box = request.fit(plan.natural);
        plan.device = {DeviceLength(plan.box.width, plan.dpr),
                       DeviceLength(plan.box.height, plan.dpr)};
        // Reduction happens before turning, so its target is the device size with the sides put
        // back in stored order: 155 x 207 upright becomes 207 x 155 for orientation 6.
        const Size stored = SwapsSides(plan.orientation)
            ? Size{plan.device.height, plan.device.width}
            : plan.device;
        // Averaging can only shrink. If even one side would grow, the whole source is kept as the
        // region and Finish scales it.
        if (stored.width <= source.width && stored.height <= source.height) {
            plan.kind = Plan::Kind::Reduce;
            plan.reduceTo = stored;
        } else {
            plan.region = {0, 0, source.width, source.height};
        }
    }
    // The area filter keeps four floats a pixel of its output, so a fitted size has its own limit.
    const std::int64_t limit = request.fit ? kMaxFittedPixels : request.maxPixels;
    // DeviceLength caps each side at 1e9, so the product fits in 64 bits.
    if (std::int64_t{plan.device.width} * plan.device.height > limit) {
        *reason = "it would be " + std::to_string(plan.device.width) + " x "
            + std::to_string(plan.device.height) + " pixels on the screen, more than the limit of "
            + std::to_string(limit / 1'000'000) + " megapixels";
        return std::nullopt;
    }
    return plan;
}

RegionSink::RegionSink(Rect rect, bool opaque)
    : rect_(rect),
      image_(rect.width, rect.height,
             opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied)
{
    // Rows or parts of rows that never arrive stay black, or transparent if the picture has alpha.
    // An image that could not be allocated stays null, which Finish reports as lack of memory.
    if (!image_.isNull())
        image_.fill(opaque ? 0xFF000000u : 0u);
}

bool RegionSink::WantsRow(int y) const noexcept
{
    return y >= rect_.y && y < rect_.y + rect_.height;
}

void RegionSink::Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept
{
    if (image_.isNull() || !WantsRow(y))
        return;
    // Cuts the run to the rectangle. With the rectangle at x = 10, 5 wide, and 4 pixels from x0 =
    // 8, pixels 10 and 11 are copied, from offset 2 of the run to offset 0 of the line.
    const int from = std::max(x0, rect_.x);
    const int to = std::min(x0 + count, rect_.x + rect_.width);
    if (from >= to)
        return;
    auto* line = reinterpret_cast<std::uint32_t*>(image_.scanLine(y - rect_.y));
    std::memcpy(line + (from - rect_.x), pixels + (from - x0), sizeof(std::uint32_t) * (to - from));
}

QImage RegionSink::Take()
{
    return std::move(image_);
}

namespace {

// Four lanes in the order of a pixel word's bytes in memory: B, G, R, A on a little-endian
// machine.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using B4 = std::uint8_t __attribute__((vector_size(4)));
// Alpha is the top byte of the word: the last in memory on a little-endian machine, the first on a
// big-endian one.
constexpr int kAlphaLane = std::endian::native == std::endian::little ? 3 : 0;

// The bytes of one pixel word, widened (GCC scalarises the generic conversion, hence SSE2's own).
I4 Channels(const std::uint32_t* pixel)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(*pixel));
    return reinterpret_cast<I4>(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
#else
    B4 b;
    std::memcpy(&b, pixel, sizeof b);
    return __builtin_convertvector(b, I4);
#endif
}

F4 ChannelsF(const std::uint32_t* pixel)
{
    return __builtin_convertvector(Channels(pixel), F4);
}

// A pixel word from lanes clamped to [0, 255] (and premultiplied: colours to at most the alpha),
// each rounded half up.
std::uint32_t PixelWord(F4 v, bool premultiplied)
{
#if defined(__SSE2__)
    // Float sums can leave a colour slightly above its alpha, which a premultiplied format does
    // not allow, hence the second minimum against the alpha lane.
    __m128 x =
        _mm_min_ps(_mm_max_ps(reinterpret_cast<__m128>(v), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    if (premultiplied)
        x = _mm_min_ps(
            x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(kAlphaLane, kAlphaLane, kAlphaLane, kAlphaLane)));
    const __m128i words = _mm_cvttps_epi32(_mm_add_ps(x, _mm_set1_ps(0.5f)));
    const __m128i shorts = _mm_packs_epi32(words, words);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(shorts, shorts)));
#else
    const F4 zero = {0, 0, 0, 0};
    v = v > zero ? v : zero;
    v = v < 255.0f ? v : zero + 255.0f;
    if (premultiplied)
        v = v < v[kAlphaLane] ? v : zero + v[kAlphaLane];
    const B4 bytes = __builtin_convertvector(__builtin_convertvector(v + 0.5f, I4), B4);
    std::uint32_t word;
    std::memcpy(&word, &bytes, sizeof word);
    return word;
#endif
}

template <class Q> F4 Load(const Q& q)
{
    // Copied as bytes, so Q needs no vector alignment, but it must hold at least 16 bytes.
    F4 v;
    std::memcpy(&v, &q, sizeof v);
    return v;
}

template <class Q> void Store(Q& q, F4 v)
{
    std::memcpy(&q, &v, sizeof v);
}

// Calls f(i, j, overlap) for every decoded cell i and output pixel j that overlap along one side,
// by i, then j. Lengths are in 1/out of a stored pixel, so that all of them are whole numbers:
// cell i covers [i * cell * out, min((i + 1) * cell, stored) * out), output pixel j covers
// [j * stored, (j + 1) * stored).
template <class F> void ForEachOverlap(int stored, int cell, int decoded, int out, F&& f)
{
    // With 10 stored pixels, cells of 1 and 4 output pixels, cell 2 covers [8, 12) and output
    // pixels 0 and 1 cover [0, 10) and [10, 20), so f gets an overlap of 2 for each. The products
    // need 64 bits.
    const std::int64_t s = stored, c = cell, n = out;
    for (int i = 0; i < decoded; ++i) {
        // The last cell may reach past the picture: with 10 stored pixels and cells of 8, cell 1
        // counts only for pixels 8 and 9. A cell that starts beyond the edge ends the loop.
        const std::int64_t a = i * c * n, b = std::min((i + 1) * c, s) * n;
        if (b <= a)
            break;
        for (std::int64_t j = a / s; j < n && j * s < b; ++j)
            f(i, int(j), std::min(b, (j + 1) * s) - std::max(a, j * s));
    }
}

} // namespace

std::vector<AreaReduceSink::Span> AreaReduceSink::Spans(int stored, int cell, int decoded, int out)
{
    // Only the first cell an output pixel meets can be cut by its near edge, and only the last by
    // its far edge or the picture's: those in between are whole.
    std::vector<Span> spans(static_cast<std::size_t>(out));
    const std::int64_t whole = std::int64_t{cell} * out;
    ForEachOverlap(stored, cell, decoded, out, [&](int i, int j, std::int64_t overlap) {
        Span& s = spans[std::size_t(j)];
        // In the 10 to 4 case output pixel 0 gets cells 0 and 1 whole and half of cell 2 as its
        // right part; pixel 1 gets the other half as its left part, then cells 3 and 4. Each adds
        // up to 2.5 cells.
        if (overlap == whole) {
            if (s.to == s.from)
                s.from = i;
            s.to = i + 1;
        } else if (s.to == s.from && s.left < 0) {
            s.left = i;
            s.leftPart = float(double(overlap) / double(whole));
        } else {
            s.right = i;
            s.rightPart = float(double(overlap) / double(whole));
        }
    });
    return spans;
}

AreaReduceSink::AreaReduceSink(Size stored, int cell, Size decoded, Size out, bool opaque)
    : decoded_(decoded),
      out_(out),
      opaque_(opaque)
{
    if (stored.width <= 0 || stored.height <= 0 || decoded.width <= 0 || decoded.height <= 0
        || out.width <= 0 || out.height <= 0 || cell <= 0)
        return;
    try {
        columns_ = Spans(stored.width, cell, decoded.width, out.width);
        // A row reduced across holds sums in cells; its weights down make them averages.
        const double perCell = double(cell) * out.width / stored.width;
        rowFirst_.assign(std::size_t(decoded.height) + 1, 0);
        ForEachOverlap(stored.height, cell, decoded.height, out.height,
                       [&](int i, int j, std::int64_t overlap) {
                           // Counts the entries of each decoded row one place further on; the
                           // running sum below turns the counts into starts. Reducing 3 rows to 2
                           // gives counts 1, 2, 1 and starts 0, 1, 3, 4. This relies on
                           // ForEachOverlap going through the rows in order.
                           ++rowFirst_[std::size_t(i) + 1];
                           rowTarget_.push_back(j);
                           // The first factor is the share of the output row's height, and these
                           // shares add up to 1. The second undoes the sum across: at 10 to 4 it
                           // is 0.4, so 2.5 cells of 200, summed to 500, come back to 200.
                           rowWeight_.push_back(float(double(overlap) / stored.height * perCell));
                       });
        for (std::size_t i = 1; i < rowFirst_.size(); ++i)
            rowFirst_[i] += rowFirst_[i - 1];
        // These buffers start uninitialised: ReduceAcross writes all of `line_`, Row clears
        // `padded_` before use, and `started_` tells which rows of `acc_` hold sums yet.
        padded_ = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(decoded.width));
        line_ = std::make_unique_for_overwrite<Quad[]>(std::size_t(out.width));
        acc_ = std::make_unique_for_overwrite<Quad[]>(std::size_t(out.width)
                                                      * std::size_t(out.height));
        started_.assign(std::size_t(out.height), 0);
        ok_ = true;
    } catch (const std::bad_alloc&) {
        // The sink then wants no rows and Take gives a null image, so running out of memory ends
        // in a reason and not in an exception.
        ok_ = false;
    }
}

std::int64_t AreaReduceSink::Bytes() const
{
    return std::int64_t(sizeof(Quad)) * out_.width * (std::int64_t{out_.height} + 1)
        + std::int64_t{decoded_.width} * 4
        + std::int64_t(columns_.size() * sizeof(Span)
                       + rowTarget_.size() * (sizeof(int) + sizeof(float))
                       + rowFirst_.size() * sizeof(int) + started_.size());
}

// An upper bound from the sizes alone, for use before a sink exists, where Bytes counts the tables
// really built. Reducing 10 rows to 4 makes 12 overlaps, against the 14 allowed for here. A buffer
// added to the constructor must be added to both.
std::int64_t AreaReduceSink::BytesFor(Size decoded, Size out)
{
    // Each decoded row adds to the output rows it overlaps: at most one more than it covers.
    const std::int64_t overlaps = std::int64_t{decoded.height} + out.height;
    return std::int64_t(sizeof(Quad)) * out.width * (std::int64_t{out.height} + 1)
        + std::int64_t{decoded.width} * 4 + std::int64_t{out.width} * std::int64_t(sizeof(Span))
        + overlaps * std::int64_t(sizeof(int) + sizeof(float))
        + (std::int64_t{decoded.height} + 1) * std::int64_t(sizeof(int)) + out.height;
}

std::int64_t PlanBytes(const Plan& plan, Size decoded)
{
    const auto pixels = [](std::int64_t w, std::int64_t h) { return w * h * 4; };
    // Orient makes a second image while the first is still alive; for orientation 1 it returns the
    // same one.
    const bool turned = plan.orientation > 1;
    if (plan.kind == Plan::Kind::Reduce) {
        // The sink, the image it gives, and that image turned upright.
        const std::int64_t image = pixels(plan.reduceTo.width, plan.reduceTo.height);
        return AreaReduceSink::BytesFor(decoded, plan.reduceTo) + (turned ? 2 : 1) * image;
    }
    // The region, turned upright, then brought to the device size.
    const std::int64_t region = pixels(plan.region.width, plan.region.height);
    // The same comparison as in Finish, made on the turned region: a third image is needed only if
    // the sizes differ.
    const bool scaled = SwapsSides(plan.orientation)
        ? plan.device != Size{plan.region.height, plan.region.width}
        : plan.device != Size{plan.region.width, plan.region.height};
    return (turned ? 2 : 1) * region + (scaled ? pixels(plan.device.width, plan.device.height) : 0);
}

bool AreaReduceSink::WantsRow(int y) const noexcept
{
    return ok_ && y >= 0 && y < decoded_.height;
}

void AreaReduceSink::ReduceAcross(const std::uint32_t* row) noexcept
{
    Quad* o = line_.get();
    for (const Span& s : columns_) {
        // Whole cells are summed as integers, without rounding. Even 65500 columns of 255 come to
        // 16,702,500, which a float still holds exactly. The result is a sum, made an average by
        // the row weights.
        I4 whole = {0, 0, 0, 0};
        for (int x = s.from; x < s.to; ++x)
            whole += Channels(row + x);
        F4 v = __builtin_convertvector(whole, F4);
        if (s.left >= 0)
            v += ChannelsF(row + s.left) * s.leftPart;
        if (s.right >= 0)
            v += ChannelsF(row + s.right) * s.rightPart;
        Store(*o++, v);
    }
}

void AreaReduceSink::Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept
{
    if (!WantsRow(y))
        return;
    const std::uint32_t* row = pixels;
    // A row that does not cover the full width is completed with zeros, since the spans index any
    // decoded column. A full row is read in place.
    if (x0 != 0 || count < decoded_.width) {
        std::fill_n(padded_.get(), decoded_.width, 0u);
        const int from = std::max(x0, 0), to = std::min(x0 + count, decoded_.width);
        if (from < to)
            std::copy(pixels + (from - x0), pixels + (to - x0), padded_.get() + from);
        row = padded_.get();
    }
    ReduceAcross(row);
    const std::size_t n = std::size_t(out_.width);
    const Quad* line = line_.get();
    // Rows may come in any order, bottom up too, because each only adds to its targets. A row
    // given twice would be counted twice.
    for (int e = rowFirst_[std::size_t(y)]; e < rowFirst_[std::size_t(y) + 1]; ++e) {
        const std::size_t target = std::size_t(rowTarget_[std::size_t(e)]);
        Quad* o = acc_.get() + target * n;
        const float w = rowWeight_[std::size_t(e)];
        if (started_[target]) {
            for (std::size_t k = 0; k < n; ++k)
                Store(o[k], Load(o[k]) + Load(line[k]) * w);
        } else {
            for (std::size_t k = 0; k < n; ++k)
                Store(o[k], Load(line[k]) * w);
            started_[target] = 1;
        }
    }
}

QImage AreaReduceSink::Take()
{
    if (!ok_)
        return {};
    QImage image(out_.width, out_.height,
                 opaque_ ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    const std::uint32_t opaque = opaque_ ? 0xFF000000u : 0u;
    for (int y = 0; y < out_.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        // No decoded row reached this one, so its sums are uninitialised memory and must not be
        // read.
        if (!started_[std::size_t(y)]) {
            std::fill(line, line + out_.width, opaque);
            continue;
        }
        const Quad* a = acc_.get() + std::size_t(y) * std::size_t(out_.width);
        // For an opaque picture the alpha is forced to full, as padding and missing rows leave the
        // averaged alpha too low.
        for (int x = 0; x < out_.width; ++x)
            line[x] = PixelWord(Load(a[x]), !opaque_) | opaque;
    }
    // Frees the sums before Finish makes further images. Take can therefore be called only once,
    // and no Row may follow it.
    acc_.reset();
    return image;
}

QImage Orient(const QImage& image, Rect rect, Size stored, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return image;
    // `rect` is where the upright picture's top-left block lies in the stored one (MakePlan), so
    // upright (x, y) is read from StoredPoint(x, y) less the rectangle's corner.
    const bool swap = SwapsSides(orientation);
    // Carrying on the orientation 6 example, the 209 x 385 region gives an upright image of 385 x
    // 209, whose pixel (0, 0) comes from stored (0, 2999), which is row 384 of the region.
    const int w = swap ? rect.height : rect.width;
    const int h = swap ? rect.width : rect.height;
    QImage out(w, h, image.format());
    if (out.isNull())
        return out;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int sx = 0, sy = 0;
            StoredPoint(orientation, stored.width, stored.height, x, y, &sx, &sy);
            line[x] = reinterpret_cast<const std::uint32_t*>(
                image.constScanLine(sy - rect.y))[sx - rect.x];
        }
    }
    return out;
}

DisplayPicture Finish(const Plan& plan, QImage decoded)
{
    if (decoded.isNull())
        return Failure(NoMemoryReason());
    QImage upright;
    if (plan.kind == Plan::Kind::Reduce) {
        const Size reduced = plan.reduceTo;
        upright = Orient(decoded, {0, 0, reduced.width, reduced.height}, reduced, plan.orientation);
    } else {
        upright = Orient(decoded, plan.region, plan.source, plan.orientation);
    }
    if (upright.isNull())
        return Failure(NoMemoryReason());
    // A reduced picture already has the device size once turned. This step serves enlarged
    // pictures and those at their own size with a ratio other than 1.
    if (upright.width() != plan.device.width || upright.height() != plan.device.height) {
        upright = upright.scaled(plan.device.width, plan.device.height, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        if (upright.isNull())
            return Failure(NoMemoryReason());
    }
    // Tells Qt how densely to draw: 766 pixels at a ratio of 2 fill a box of 383.
    upright.setDevicePixelRatio(plan.dpr);
    DisplayPicture p;
    p.ok = true;
    p.natural = plan.natural;
    p.box = plan.box;
    p.image = std::move(upright);
    return p;
}

} // namespace orv14::picture_internal
