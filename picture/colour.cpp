// Colour conversion through Little CMS, perceptual intent. Transforms are made once per pair of
// profiles and kept, without lcms's one-pixel cache, so that every decode thread can share them.
// A pair that changes no colour by more than rounding is not converted at all: an sRGB-tagged
// picture on an sRGB screen keeps its decoded pixels exactly.

#include "picture/colour.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <vector>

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

struct ColourTransform {
    PixelKind kind = PixelKind::Rgb;
    cmsHTRANSFORM transform = nullptr;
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

// Whether an RGB transform moves no colour by more than a level: the lattice of every 15th level
// and every level of the gray, red, green and blue ramps, where curves part first.
bool RgbIdentity(cmsHTRANSFORM t)
{
    std::vector<std::uint32_t> in;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
                in.push_back(0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8
                             | std::uint32_t(b));
    for (std::uint32_t v = 0; v < 256; ++v)
        for (const std::uint32_t w : {v * 0x010101u, v << 16, v << 8, v})
            in.push_back(0xFF000000u | w);
    std::vector<std::uint32_t> out(in.size());
    cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i)
        if (!Near(in[i], out[i]))
            return false;
    return true;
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
    if (opaque) {
        for (int y = 0; y < image.height(); ++y) {
            void* line = image.scanLine(y);
            cmsDoTransform(t_->transform, line, line, cmsUInt32Number(w));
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
        cmsDoTransform(t_->transform, row.data(), row.data(), cmsUInt32Number(w));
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
