#include "picture/internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace orv14 {

int ChooseDctScale(Size picture, Size target)
{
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

std::string SizeLimitReason(std::int64_t width, std::int64_t height)
{
    return "it is " + std::to_string(width) + " x " + std::to_string(height)
        + " pixels, more than the limit of " + std::to_string(kMaxPicturePixels / 1'000'000)
        + " megapixels and " + std::to_string(kMaxPictureSide) + " pixels a side";
}

std::string ZeroSizeReason() { return "it has a width or height of 0 pixels"; }

std::string NoMemoryReason() { return "there is not enough memory to show it"; }

std::string CheckPictureSize(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return ZeroSizeReason();
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return SizeLimitReason(width, height);
    return {};
}

DisplayPicture Failure(std::string reason)
{
    DisplayPicture p;
    p.reason = std::move(reason);
    return p;
}

namespace {

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Where the upright pixel (x, y) comes from in a stored picture of size w x h.
void StoredPoint(int orientation, int w, int h, int x, int y, int* sx, int* sy)
{
    switch (orientation) {
    case 2: *sx = w - 1 - x; *sy = y; break;
    case 3: *sx = w - 1 - x; *sy = h - 1 - y; break;
    case 4: *sx = x; *sy = h - 1 - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = y; *sy = h - 1 - x; break;
    case 7: *sx = w - 1 - y; *sy = h - 1 - x; break;
    case 8: *sx = w - 1 - y; *sy = x; break;
    default: *sx = x; *sy = y; break;
    }
}

int DeviceLength(int logical, double dpr)
{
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
    plan.dpr = (std::isfinite(dpr) && dpr >= 0.25 && dpr <= 8.0) ? dpr : 1.0;

    if (!request.fit) {
        plan.box = plan.natural;
        const Size shown{std::clamp(request.clip.width, 1, plan.natural.width),
                         std::clamp(request.clip.height, 1, plan.natural.height)};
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
        const Size stored = SwapsSides(plan.orientation)
            ? Size{plan.device.height, plan.device.width} : plan.device;
        if (stored.width <= source.width && stored.height <= source.height) {
            plan.kind = Plan::Kind::Reduce;
            plan.reduceTo = stored;
        } else {
            plan.region = {0, 0, source.width, source.height};
        }
    }
    // The area filter keeps four floats a pixel of its output, so a fitted size has its own limit.
    const std::int64_t limit = request.fit ? kMaxFittedPixels : kMaxPicturePixels;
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
    const int from = std::max(x0, rect_.x);
    const int to = std::min(x0 + count, rect_.x + rect_.width);
    if (from >= to)
        return;
    auto* line = reinterpret_cast<std::uint32_t*>(image_.scanLine(y - rect_.y));
    std::memcpy(line + (from - rect_.x), pixels + (from - x0), sizeof(std::uint32_t) * (to - from));
}

QImage RegionSink::Take() { return std::move(image_); }

AreaReduceSink::Weights AreaReduceSink::Build(int stored, int cell, int decoded, int out)
{
    // Decoded pixel i stands for stored [i*cell, min((i+1)*cell, stored)); output pixel j for
    // stored [j*stored/out, (j+1)*stored/out). The weight is their overlap over the output width.
    Weights w;
    w.first.reserve(decoded + 1);
    const double step = static_cast<double>(stored) / out;
    for (int i = 0; i < decoded; ++i) {
        w.first.push_back(static_cast<int>(w.target.size()));
        const double a = static_cast<double>(i) * cell;
        const double b = std::min(static_cast<double>(i + 1) * cell, static_cast<double>(stored));
        if (b <= a)
            continue;
        int j = std::clamp(static_cast<int>(a / step), 0, out - 1);
        for (; j < out; ++j) {
            const double lo = std::max(a, j * step);
            const double hi = std::min(b, (j + 1) * step);
            if (hi > lo) {
                w.target.push_back(j);
                w.weight.push_back(static_cast<float>((hi - lo) / step));
            }
            if ((j + 1) * step >= b)
                break;
        }
    }
    w.first.push_back(static_cast<int>(w.target.size()));
    return w;
}

AreaReduceSink::AreaReduceSink(Size stored, int cell, Size decoded, Size out, bool opaque)
    : decoded_(decoded), out_(out), opaque_(opaque)
{
    if (decoded.width <= 0 || decoded.height <= 0 || out.width <= 0 || out.height <= 0)
        return;
    try {
        wx_ = Build(stored.width, cell, decoded.width, out.width);
        if (cell == 1) {
            const double step = static_cast<double>(stored.width) / out.width;
            runScale_ = static_cast<float>(1.0 / step);
            runs_.resize(std::size_t(out.width));
            for (int j = 0; j < out.width; ++j) {
                const double a = j * step, b = std::min((j + 1) * step, double(stored.width));
                Run& r = runs_[std::size_t(j)];
                r.from = static_cast<int>(std::ceil(a));
                r.to = std::max(r.from, static_cast<int>(std::floor(b)));
                if (double(r.from) > a) {
                    r.left = r.from - 1;
                    r.leftWeight = static_cast<float>((std::min(double(r.from), b) - a) / step);
                }
                if (double(r.to) < b && r.to < stored.width && r.to >= r.from) {
                    r.right = r.to;
                    r.rightWeight = static_cast<float>((b - r.to) / step);
                }
                if (r.left >= 0 && double(r.from) >= b)
                    r.right = -1;   // the whole column lies inside one source pixel
            }
        }
        wy_ = Build(stored.height, cell, decoded.height, out.height);
        line_.assign(std::size_t(out.width) * 4, 0.0f);
        acc_.assign(std::size_t(out.width) * out.height * 4, 0.0f);
        ok_ = true;
    } catch (const std::bad_alloc&) {
        ok_ = false;
    }
}

bool AreaReduceSink::WantsRow(int y) const noexcept { return ok_ && y >= 0 && y < decoded_.height; }

void AreaReduceSink::ReduceAcrossRuns(const std::uint32_t* row)
{
    float* o = line_.data();
    for (const Run& r : runs_) {
        std::uint32_t b = 0, g = 0, red = 0, a = 0;
        if (r.to - r.from <= 256) {
            // Two channels to a word, in 16-bit lanes that cannot overflow within 257 pixels.
            std::uint32_t even = 0, odd = 0;
            for (int x = r.from; x < r.to; ++x) {
                even += row[x] & 0x00FF00FFu;
                odd += (row[x] >> 8) & 0x00FF00FFu;
            }
            b = even & 0xFFFF;
            red = even >> 16;
            g = odd & 0xFFFF;
            a = odd >> 16;
        } else {
            for (int x = r.from; x < r.to; ++x) {
                const std::uint32_t p = row[x];
                b += p & 0xFF;
                g += (p >> 8) & 0xFF;
                red += (p >> 16) & 0xFF;
                a += p >> 24;
            }
        }
        float fb = float(b) * runScale_, fg = float(g) * runScale_, fr = float(red) * runScale_,
              fa = float(a) * runScale_;
        for (const auto& [index, weight] : {std::pair{r.left, r.leftWeight}, std::pair{r.right, r.rightWeight}}) {
            if (index < 0)
                continue;
            const std::uint32_t p = row[index];
            fb += weight * float(p & 0xFF);
            fg += weight * float((p >> 8) & 0xFF);
            fr += weight * float((p >> 16) & 0xFF);
            fa += weight * float(p >> 24);
        }
        o[0] = fb;
        o[1] = fg;
        o[2] = fr;
        o[3] = fa;
        o += 4;
    }
}

void AreaReduceSink::ReduceAcrossWeights(int x0, int count, const std::uint32_t* pixels)
{
    std::fill(line_.begin(), line_.end(), 0.0f);
    const int from = std::max(x0, 0);
    const int to = std::min(x0 + count, decoded_.width);
    float* line = line_.data();
    for (int x = from; x < to; ++x) {
        const std::uint32_t p = pixels[x - x0];
        const float b = float(p & 0xFF), g = float((p >> 8) & 0xFF), r = float((p >> 16) & 0xFF),
                    a = float(p >> 24);
        for (int e = wx_.first[x]; e < wx_.first[x + 1]; ++e) {
            float* o = line + std::size_t(wx_.target[e]) * 4;
            const float w = wx_.weight[e];
            o[0] += w * b;
            o[1] += w * g;
            o[2] += w * r;
            o[3] += w * a;
        }
    }
}

void AreaReduceSink::Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept
{
    if (!WantsRow(y))
        return;
    if (!runs_.empty() && x0 == 0 && count >= decoded_.width)
        ReduceAcrossRuns(pixels);
    else
        ReduceAcrossWeights(x0, count, pixels);
    const float* line = line_.data();
    const std::size_t n = line_.size();
    for (int e = wy_.first[y]; e < wy_.first[y + 1]; ++e) {
        float* o = acc_.data() + std::size_t(wy_.target[e]) * n;
        const float w = wy_.weight[e];
        for (std::size_t k = 0; k < n; ++k)
            o[k] += w * line[k];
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
    const auto channel = [](float v) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    for (int y = 0; y < out_.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const float* a = acc_.data() + std::size_t(y) * out_.width * 4;
        for (int x = 0; x < out_.width; ++x, a += 4) {
            std::uint32_t alpha = opaque_ ? 255u : channel(a[3]);
            std::uint32_t r = std::min(channel(a[2]), alpha), g = std::min(channel(a[1]), alpha),
                          b = std::min(channel(a[0]), alpha);
            line[x] = (alpha << 24) | (r << 16) | (g << 8) | b;
        }
    }
    acc_.clear();
    acc_.shrink_to_fit();
    return image;
}

QImage Orient(const QImage& image, Rect rect, Size stored, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return image;
    // `rect` is where the upright picture's top-left block lies in the stored one (MakePlan), so
    // upright (x, y) is read from StoredPoint(x, y) less the rectangle's corner.
    const bool swap = SwapsSides(orientation);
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
            line[x] = reinterpret_cast<const std::uint32_t*>(image.constScanLine(sy - rect.y))[sx - rect.x];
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
    if (upright.width() != plan.device.width || upright.height() != plan.device.height) {
        upright = upright.scaled(plan.device.width, plan.device.height, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        if (upright.isNull())
            return Failure(NoMemoryReason());
    }
    upright.setDevicePixelRatio(plan.dpr);
    DisplayPicture p;
    p.ok = true;
    p.natural = plan.natural;
    p.box = plan.box;
    p.image = std::move(upright);
    return p;
}

} // namespace orv14::picture_internal
