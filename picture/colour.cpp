// Colour conversion through Little CMS, perceptual intent. Transforms are made once per pair of
// profiles and kept, without lcms's one-pixel cache, so that every decode thread can share them.
// A pair that changes no colour by more than rounding is not converted at all: an sRGB-tagged
// picture on an sRGB screen keeps its decoded pixels exactly.

#include "picture/colour.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <lcms2.h>

namespace orv14 {

namespace {

// Two independent 64-bit hashes with the size name a profile's bytes in the cache, so that no
// copy of them (up to 4 MB each) is kept.
struct Digest {
    std::uint64_t a = 0, b = 0;
    std::size_t size = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
};

Digest DigestOf(std::span<const std::uint8_t> bytes)
{
    Digest d;
    d.size = bytes.size();
    std::uint64_t a = 1469598103934665603ull, b = 0x9E3779B97F4A7C15ull;
    for (const std::uint8_t byte : bytes) {
        a = (a ^ byte) * 1099511628211ull;
        b = (b + byte + 1) * 0xD6E8FEB86659FD93ull;
        b ^= b >> 32;
    }
    d.a = a;
    d.b = b;
    return d;
}

} // namespace

OutputProfile MakeOutputProfile(std::vector<std::uint8_t> icc)
{
    OutputProfile p;
    if (icc.empty() || icc.size() > kMaxProfileBytes)
        return p;
    const Digest d = DigestOf(icc);
    p.id = (d.a ^ (d.b << 1) ^ d.size) | 1; // never 0, which is sRGB's
    p.icc = std::make_shared<const std::vector<std::uint8_t>>(std::move(icc));
    return p;
}

} // namespace orv14

namespace orv14::picture_internal {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number kWordFormat = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kWordFormat = TYPE_ARGB_8;
#endif

namespace {

// Linear light in these steps between black and white, for the matrix/curve route's tables: fine
// enough that sRGB's steepest part, near black, loses a fifth of a level at most.
constexpr int kSteps = 16383;

// RGB to RGB where both profiles are a matrix and three curves, as camera and screen profiles
// are: per input channel and level, its part of each output channel's linear light (lanes in the
// word's byte order: blue, green, red); per output channel, the byte each step of linear light
// gives, in its place in the word. Several times faster a pixel than Little CMS's own.
struct MatrixShaper {
    alignas(16) std::int32_t part[3][256][4];
    std::uint32_t out[3][kSteps + 1]; // lane order too
    std::uint32_t opaqueRed[kSteps + 1]; // out[2] with an alpha of 255
};

} // namespace

struct ColourTransform {
    PixelKind kind = PixelKind::Rgb;
    cmsHTRANSFORM transform = nullptr;
    std::unique_ptr<MatrixShaper> shaper; // in place of `transform` where it agrees with it
    std::array<std::uint32_t, 256> gray{}; // Gray: each level's pixel word, opaque
    ColourTransform() = default;
    ColourTransform(const ColourTransform&) = delete;
    ColourTransform& operator=(const ColourTransform&) = delete;
    ~ColourTransform()
    {
        if (transform)
            cmsDeleteTransform(transform);
    }
};

namespace {

void Silent(cmsContext, cmsUInt32Number, const char*) { }

// One context for the program, whose errors go nowhere: a bad profile is simply not used.
cmsContext Context()
{
    static const cmsContext context = [] {
        cmsContext c = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(c, Silent);
        return c;
    }();
    return context;
}

struct Profile {
    cmsHPROFILE h = nullptr;
    Profile() = default;
    explicit Profile(cmsHPROFILE p) : h(p) { }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    ~Profile()
    {
        if (h)
            cmsCloseProfile(h);
    }
};

std::uint32_t Signature(std::span<const std::uint8_t> header, std::size_t at)
{
    return std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16
        | std::uint32_t(header[at + 2]) << 8 | header[at + 3];
}

// An ICC profile of a device or colour space with pixels of `space`; empty bytes: sRGB. Its kind
// is read from the header's own bytes: any number may stand there, and lcms's enums name only some.
cmsHPROFILE OpenProfile(std::span<const std::uint8_t> bytes, std::uint32_t space)
{
    if (bytes.empty())
        return space == cmsSigRgbData ? cmsCreate_sRGBProfileTHR(Context()) : nullptr;
    constexpr std::size_t kHeader = 128;
    if (bytes.size() < kHeader || bytes.size() > kMaxProfileBytes)
        return nullptr;
    // A profile cut short still opens with the tags that lie within it: refuse what its header
    // says is longer than what came.
    if (Signature(bytes, 0) > bytes.size())
        return nullptr;
    const std::uint32_t c = Signature(bytes, 12), pcs = Signature(bytes, 20);
    const bool device = c == cmsSigInputClass || c == cmsSigDisplayClass || c == cmsSigOutputClass
        || c == cmsSigColorSpaceClass;
    if (!device || Signature(bytes, 16) != space || (pcs != cmsSigXYZData && pcs != cmsSigLabData))
        return nullptr;
    return cmsOpenProfileFromMemTHR(Context(), bytes.data(), cmsUInt32Number(bytes.size()));
}

std::uint32_t SpaceOf(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Gray: return cmsSigGrayData;
    case PixelKind::Cmyk:
    case PixelKind::InvertedCmyk: return cmsSigCmykData;
    case PixelKind::Rgb: break;
    }
    return cmsSigRgbData;
}

bool Near(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 1 || d < -1)
            return false;
    }
    return true;
}

// Colours to check a transform on: a lattice of every `latticeStep`th level, and the gray, red,
// green and blue ramps (every `rampStep`th level), where curves part first.
std::vector<std::uint32_t> Samples(int latticeStep, int rampStep)
{
    std::vector<std::uint32_t> in;
    for (int r = 0; r < 256; r += latticeStep)
        for (int g = 0; g < 256; g += latticeStep)
            for (int b = 0; b < 256; b += latticeStep)
                in.push_back(0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8
                             | std::uint32_t(b));
    for (std::uint32_t v = 0; v < 256; v += std::uint32_t(rampStep))
        for (const std::uint32_t w : {v * 0x010101u, v << 16, v << 8, v})
            in.push_back(0xFF000000u | w);
    return in;
}

bool AllNear(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Near(a[i], b[i]))
            return false;
    return true;
}

// Whether an RGB transform moves no colour by more than a level.
bool RgbIdentity(cmsHTRANSFORM t)
{
    const std::vector<std::uint32_t> in = Samples(15, 1);
    std::vector<std::uint32_t> out(in.size());
    cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(in.size()));
    return AllNear(in, out);
}

#if defined(__SSE2__)
// One pixel's linear light, in steps, per lane.
__m128i Linear(const MatrixShaper& m, std::uint32_t w)
{
    const auto* r = reinterpret_cast<const __m128i*>(m.part[0][(w >> 16) & 0xFF]);
    const auto* g = reinterpret_cast<const __m128i*>(m.part[1][(w >> 8) & 0xFF]);
    const auto* b = reinterpret_cast<const __m128i*>(m.part[2][w & 0xFF]);
    return _mm_add_epi32(_mm_add_epi32(_mm_load_si128(r), _mm_load_si128(g)), _mm_load_si128(b));
}
#endif

// `Opaque`: every pixel's alpha is 255, which the tables' red entries carry.
template <bool Opaque>
void ShaperRow(const MatrixShaper& m, const std::uint32_t* in, std::uint32_t* out, int count)
{
    const std::uint32_t keep = Opaque ? 0 : 0xFF000000u;
    const std::uint32_t* red = Opaque ? m.opaqueRed : m.out[2];
    int x = 0;
#if defined(__SSE2__)
    // Two pixels at a time: their steps clamped together.
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(kSteps);
    for (; x + 2 <= count; x += 2) {
        const std::uint32_t w0 = in[x], w1 = in[x + 1];
        const __m128i steps =
            _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(Linear(m, w0), Linear(m, w1)), zero), top);
        out[x] = (w0 & keep) | m.out[0][_mm_extract_epi16(steps, 0)]
            | m.out[1][_mm_extract_epi16(steps, 1)] | red[_mm_extract_epi16(steps, 2)];
        out[x + 1] = (w1 & keep) | m.out[0][_mm_extract_epi16(steps, 4)]
            | m.out[1][_mm_extract_epi16(steps, 5)] | red[_mm_extract_epi16(steps, 6)];
    }
#endif
    for (; x < count; ++x) {
        const std::uint32_t w = in[x];
        const std::int32_t* r = m.part[0][(w >> 16) & 0xFF];
        const std::int32_t* g = m.part[1][(w >> 8) & 0xFF];
        const std::int32_t* b = m.part[2][w & 0xFF];
        const auto step = [&](int lane) {
            return std::clamp(r[lane] + g[lane] + b[lane], 0, kSteps);
        };
        out[x] = (w & keep) | m.out[0][step(0)] | m.out[1][step(1)] | red[step(2)];
    }
}

struct Matrix {
    double m[3][3];
};

// The columns: the profile's red, green and blue in the connection space.
std::optional<Matrix> Colorants(cmsHPROFILE p)
{
    Matrix c;
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    for (int i = 0; i < 3; ++i) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[i]));
        if (xyz == nullptr)
            return std::nullopt;
        c.m[0][i] = xyz->X;
        c.m[1][i] = xyz->Y;
        c.m[2][i] = xyz->Z;
    }
    return c;
}

std::optional<Matrix> Inverse(const Matrix& a)
{
    const auto& m = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
        - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
        + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::abs(det) > 1e-9))
        return std::nullopt;
    Matrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r.m[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
    return r;
}

const cmsToneCurve* Curve(cmsHPROFILE p, int channel)
{
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    return static_cast<const cmsToneCurve*>(cmsReadTag(p, tags[channel]));
}

// The tables of a matrix/curve pair; nothing when either profile is not one, or not of a kind
// the tables can follow (a curve that falls, a matrix that cannot be turned round).
std::unique_ptr<MatrixShaper> MakeShaper(cmsHPROFILE in, cmsHPROFILE out)
{
    if (!cmsIsMatrixShaper(in) || !cmsIsMatrixShaper(out))
        return nullptr;
    const std::optional<Matrix> from = Colorants(in), to = Colorants(out);
    const std::optional<Matrix> back = to ? Inverse(*to) : std::nullopt;
    if (!from || !back)
        return nullptr;
    auto m = std::make_unique<MatrixShaper>();
    constexpr int kLane[3] = {2, 1, 0}; // red, green, blue in the word's byte order
    for (int c = 0; c < 3; ++c) {
        const cmsToneCurve* curve = Curve(in, c);
        if (curve == nullptr)
            return nullptr;
        for (int v = 0; v < 256; ++v) {
            const double linear = cmsEvalToneCurveFloat(curve, cmsFloat32Number(v / 255.0));
            for (int o = 0; o < 3; ++o) {
                double mix = 0;
                for (int k = 0; k < 3; ++k)
                    mix += back->m[o][k] * from->m[k][c];
                const double step = std::clamp(mix * linear * kSteps, -1e6, 1e6);
                m->part[c][v][kLane[o]] = std::int32_t(std::lround(step));
            }
            m->part[c][v][3] = 0;
        }
    }
    for (int o = 0; o < 3; ++o) {
        const cmsToneCurve* curve = Curve(out, o);
        if (curve == nullptr)
            return nullptr;
        // Level k is the nearest for the linear light between its neighbours' midpoints.
        int level = 0;
        double next = cmsEvalToneCurveFloat(curve, cmsFloat32Number(0.5 / 255));
        for (int i = 0; i <= kSteps; ++i) {
            while (level < 255 && double(i) / kSteps >= next) {
                ++level;
                const double after = level < 255
                    ? cmsEvalToneCurveFloat(curve, cmsFloat32Number((level + 0.5) / 255))
                    : 2.0;
                if (after < next)
                    return nullptr;
                next = after;
            }
            m->out[kLane[o]][i] = std::uint32_t(level) << (8 * kLane[o]);
        }
    }
    for (int i = 0; i <= kSteps; ++i)
        m->opaqueRed[i] = m->out[2][i] | 0xFF000000u;
    return m;
}

// What the cache knows of a pair: unusable (the input profile is ignored), or usable with a
// transform, or usable with none needed.
struct Verdict {
    bool usable = false;
    std::shared_ptr<const ColourTransform> transform;
};

Verdict Make(std::span<const std::uint8_t> embedded, PixelKind kind,
             std::span<const std::uint8_t> output)
{
    Verdict v;
    const Profile in(OpenProfile(embedded, SpaceOf(kind)));
    if (in.h == nullptr)
        return v;
    // A screen profile that cannot take colours in is no screen profile: sRGB.
    Profile out(OpenProfile(output, cmsSigRgbData));
    if (out.h != nullptr && !cmsIsIntentSupported(out.h, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT)) {
        cmsCloseProfile(out.h);
        out.h = nullptr;
    }
    if (out.h == nullptr)
        out.h = cmsCreate_sRGBProfileTHR(Context());
    if (out.h == nullptr)
        return v;
    auto t = std::make_shared<ColourTransform>();
    t->kind = kind;
    switch (kind) {
    case PixelKind::Rgb:
        if (std::unique_ptr<MatrixShaper> shaper = MakeShaper(in.h, out.h)) {
            // The tables model what Little CMS does; where they part from its exact transform by
            // more than a level on the samples, its own transform is used instead.
            const cmsHTRANSFORM exact =
                cmsCreateTransformTHR(Context(), in.h, kWordFormat, out.h, kWordFormat,
                                      INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
            if (exact == nullptr)
                return v;
            const std::vector<std::uint32_t> samples = Samples(32, 8);
            std::vector<std::uint32_t> want(samples.size()), got(samples.size());
            cmsDoTransform(exact, samples.data(), want.data(), cmsUInt32Number(samples.size()));
            cmsDeleteTransform(exact);
            ShaperRow<false>(*shaper, samples.data(), got.data(), int(samples.size()));
            if (AllNear(want, got)) {
                v.usable = true;
                const std::vector<std::uint32_t> all = Samples(15, 1);
                std::vector<std::uint32_t> shown(all.size());
                ShaperRow<false>(*shaper, all.data(), shown.data(), int(all.size()));
                if (!AllNear(all, shown)) {
                    t->shaper = std::move(shaper);
                    v.transform = std::move(t);
                }
                return v;
            }
        }
        t->transform =
            cmsCreateTransformTHR(Context(), in.h, kWordFormat, out.h, kWordFormat,
                                  INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
        if (t->transform == nullptr)
            return v;
        v.usable = true;
        if (!RgbIdentity(t->transform))
            v.transform = std::move(t);
        return v;
    case PixelKind::Gray: {
        const cmsHTRANSFORM g = cmsCreateTransformTHR(
            Context(), in.h, TYPE_GRAY_8, out.h, kWordFormat, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        if (g == nullptr)
            return v;
        std::uint8_t levels[256];
        for (int i = 0; i < 256; ++i)
            levels[i] = std::uint8_t(i);
        cmsDoTransform(g, levels, t->gray.data(), 256);
        cmsDeleteTransform(g);
        bool identity = true;
        for (std::uint32_t i = 0; i < 256; ++i) {
            t->gray[i] |= 0xFF000000u;
            identity = identity && Near(t->gray[i], i * 0x010101u);
        }
        v.usable = true;
        if (!identity)
            v.transform = std::move(t);
        return v;
    }
    case PixelKind::Cmyk:
    case PixelKind::InvertedCmyk:
        t->transform = cmsCreateTransformTHR(
            Context(), in.h, kind == PixelKind::Cmyk ? TYPE_CMYK_8 : TYPE_CMYK_8_REV, out.h,
            kWordFormat, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        if (t->transform == nullptr)
            return v;
        v.usable = true;
        v.transform = std::move(t);
        return v;
    }
    return v;
}

// The pairs met lately, newest first. A question set of one camera's photos needs one; a hostile
// set of many profiles makes each once while it stays in here.
class Cache {
public:
    Verdict Find(std::span<const std::uint8_t> embedded, PixelKind kind, const OutputProfile& out)
    {
        const Key key{DigestOf(embedded), kind, out.id};
        {
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->key == key) {
                    entries_.splice(entries_.begin(), entries_, it);
                    return it->verdict;
                }
        }
        // Made outside the lock: a large profile must not hold up the other decodes.
        static const std::vector<std::uint8_t> kNone;
        const std::vector<std::uint8_t>& output = out.icc ? *out.icc : kNone;
        Verdict made = Make(embedded, kind, output);
        std::lock_guard lock(mutex_);
        entries_.push_front({key, made});
        if (entries_.size() > kEntries)
            entries_.pop_back();
        return made;
    }

private:
    struct Key {
        Digest profile;
        PixelKind kind;
        std::uint64_t output;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        Key key;
        Verdict verdict;
    };
    static constexpr std::size_t kEntries = 16;
    std::mutex mutex_;
    std::list<Entry> entries_;
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

Verdict Find(std::span<const std::uint8_t> embedded, PixelKind kind, const OutputProfile& out)
{
    try {
        return TheCache().Find(embedded, kind, out);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace

ColourPlan PlanColours(std::span<const std::uint8_t> embedded, PixelKind kind,
                       const OutputProfile& output)
{
    ColourPlan plan;
    const bool cmyk = kind == PixelKind::Cmyk || kind == PixelKind::InvertedCmyk;
    if (!embedded.empty() && embedded.size() <= kMaxProfileBytes) {
        const Verdict v = Find(embedded, kind, output);
        if (v.usable) {
            (cmyk ? plan.rows : plan.shown) = ColourConversion(v.transform);
            return plan;
        }
    }
    // Untagged, or its profile ignored: sRGB, which needs nothing on an sRGB screen.
    if (output.id != 0)
        plan.shown = ColourConversion(Find({}, PixelKind::Rgb, output).transform);
    return plan;
}

void ColourConversion::Apply(QImage& image) const
{
    if (!t_ || image.isNull())
        return;
    const bool opaque = image.format() == QImage::Format_RGB32;
    if (!opaque && image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int w = image.width();
    if (t_->kind == PixelKind::Gray) {
        // Gray pictures are opaque, R = G = B.
        if (!opaque)
            return;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = t_->gray[(line[x] >> 8) & 0xFF];
        }
        return;
    }
    if (t_->kind != PixelKind::Rgb)
        return;
    const auto convert = [this](std::uint32_t* line, int count) {
        if (t_->shaper)
            ShaperRow<false>(*t_->shaper, line, line, count);
        else
            cmsDoTransform(t_->transform, line, line, cmsUInt32Number(count));
    };
    if (opaque) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            if (t_->shaper)
                ShaperRow<true>(*t_->shaper, line, line, w);
            else
                convert(line, w);
        }
        return;
    }
    // Profiles describe colours, not colours times coverage.
    std::vector<QRgb> row;
    try {
        row.resize(std::size_t(w));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[std::size_t(x)] = qUnpremultiply(line[x]);
        convert(row.data(), w);
        for (int x = 0; x < w; ++x)
            line[x] = qPremultiply(row[std::size_t(x)]);
    }
}

void ColourConversion::CmykRow(const std::uint8_t* cmyk, std::uint32_t* out, int count) const
{
    if (!t_ || !t_->transform || count <= 0)
        return;
    cmsDoTransform(t_->transform, cmyk, out, cmsUInt32Number(count));
    for (int x = 0; x < count; ++x)
        out[x] |= 0xFF000000u;
}

DisplayPicture InColour(DisplayPicture picture, const ColourConversion& shown)
{
    if (picture.ok && shown)
        shown.Apply(picture.image);
    return picture;
}

} // namespace orv14::picture_internal
