// Pictures with embedded colour profiles against Little CMS's own transform of libjpeg's full
// decode (or of the bitmap's pixels), and everything that must not change: untagged and
// sRGB-tagged pictures, and profiles that cannot be used.

#include "picture/colour.h"
#include "picture/tests/test_images.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

namespace orv14::picture_test {
namespace {

using orv14::testing::DecodeJpeg;
using orv14::testing::DecodeJpegCmyk;
using orv14::testing::JpegColour;
using orv14::testing::TempDir;
using orv14::testing::WithIccChunksReversed;
using picture_internal::PixelKind;

// Tests that need a file from here look for the file or this directory first, and skip or drop
// those cases when it is not installed. The profiles built in code below need nothing from disk.
const std::filesystem::path kColord = "/usr/share/color/icc/colord";

// Takes over the profile: it is closed here, so a caller must not use or close the handle
// afterwards. That lets a freshly created profile be passed straight in. The first save has no
// buffer and just reports the size needed; the second fills a string of that size.
std::string Saved(cmsHPROFILE p)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// A gray profile of gamma 1.8, as old Mac scanners wrote (sRGB's gray is about 2.2).
std::string GrayProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    // The profile keeps its own copy of the curve, so the curve is freed here while the profile is
    // still to be saved.
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return Saved(p);
}

// A printer's CMYK profile reduced to its lookup table from ink to Lab: inks that darken a little
// less than their plain meaning, so that the conversion shows.
std::string CmykProfile()
{
    // Lab is made in its version 4 form because TYPE_Lab_16 below uses the version 4 encoding,
    // which is also what the finished profile, marked 4.3, is read with. An encoding that did not
    // match the version would shift the table's colours.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
    // The transform holds what it needs from both profiles, so they can go before it is used.
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    // The placeholder starts with no tags and no meaning: the version, class, ink space and
    // connection space must be set by hand before a reader can make sense of the table. The
    // version also decides which tag type the table is stored in, so it is set before the tag is
    // written.
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine grid points for each of four inks make 9 x 9 x 9 x 9 = 6561 nodes with three Lab values
    // each. Little CMS interpolates between the nodes, so a coarse grid is enough for a smooth
    // conversion.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* t) -> cmsInt32Number {
            // The fourth ink is black and scales the three others' result. Full black leaves k =
            // 0.1. Full cyan without black gives red 65535 x 0.15, about 9830, and with full black
            // about 983, so even the heaviest ink never reaches zero.
            const double k = 1 - 0.9 * in[3] / 65535.0;
            cmsUInt16Number rgb[3];
            for (int i = 0; i < 3; ++i)
                rgb[i] = cmsUInt16Number(65535 * (1 - 0.85 * in[i] / 65535.0) * k);
            // The transform arrives as the sampler's cargo pointer. It turns the node's 16-bit
            // sRGB colour into the Lab values stored in the table.
            cmsDoTransform(static_cast<cmsHTRANSFORM>(t), rgb, out, 1);
            // A nonzero result lets the sampling go on to the next node; zero would stop it with
            // the table half filled.
            return TRUE;
        },
        toLab, 0);
    // Stored as curves, table, curves: the layout the profile's tag type keeps.
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    // Inserting a stage hands it to the pipeline, so the stages are not freed one by one:
    // cmsPipelineFree below takes them along. The curve stages made from null curves change
    // nothing.
    cmsPipelineInsertStage(a2b, cmsAT_END, clut);
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, a2b);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // Writing the tag copied the pipeline, so it can be freed before the profile is saved. The
    // transform had to live until the table was sampled and is not needed after that.
    cmsPipelineFree(a2b);
    cmsDeleteTransform(toLab);
    return Saved(p);
}

// Little CMS from the picture's own values to sRGB, perceptual: the colours it should show.
QImage Reference(const QImage& decoded, const std::string& icc, PixelKind kind)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // The format must match how the pixels lie in memory. A 32-bit QImage pixel 0xFFC8280A is
    // stored on a little-endian machine as 0A 28 C8 FF, which is blue, green, red, alpha. The
    // reversed CMYK format reads 255 as no ink and 0 as full ink, the way Adobe's JPEGs store it.
    const cmsUInt32Number format = kind == PixelKind::Gray ? TYPE_GRAY_8
        : kind == PixelKind::InvertedCmyk                  ? TYPE_CMYK_8_REV
                                                           : TYPE_BGRA_8;
    // Fails with null when the profile does not fit the pixel format, for example a gray profile
    // on colour pixels. The function then returns a null image, so a test can assert on that
    // before it compares anything.
    cmsHTRANSFORM t = cmsCreateTransform(in, format, out, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    QImage result(decoded.size(), QImage::Format_RGB32);
    if (t == nullptr)
        return {};
    // Gray needs one byte a pixel, while the decoded image has four. A gray pixel's channels are
    // equal, so the lowest byte stands for all of them.
    std::vector<std::uint8_t> gray(std::size_t(decoded.width()));
    for (int y = 0; y < decoded.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(decoded.constScanLine(y));
        auto* line = reinterpret_cast<std::uint32_t*>(result.scanLine(y));
        if (kind == PixelKind::Gray) {
            for (int x = 0; x < decoded.width(); ++x)
                gray[std::size_t(x)] = std::uint8_t(row[x] & 0xFF);
            cmsDoTransform(t, gray.data(), line, cmsUInt32Number(decoded.width()));
        } else {
            // Colour and CMYK both take four bytes a pixel, so the image's rows go in as they are.
            // For CMYK the image's four channels are raw ink values, not colours.
            cmsDoTransform(t, row, line, cmsUInt32Number(decoded.width()));
        }
        // Little CMS leaves the fourth output byte alone, and the result image started
        // uninitialised. RGB32 expects 0xFF there, so it is set by hand.
        for (int x = 0; x < decoded.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    cmsDeleteTransform(t);
    return result;
}

std::string Colord(const char* name)
{
    return ReadWholeFile(kColord / name);
}

// The kind has to agree with the profile's own colour space. It chooses both how the JPEG is
// encoded (OptionsFor) and how Reference reads the decoded pixels.
struct Tagged {
    const char* name;
    std::string icc;
    PixelKind kind;
};

// A version 2 matrix profile of a made-up wide gamut, gamma 2.0 (Debian's profiles are version 4).
std::string Version2Profile()
{
    // One curve serves red, green and blue. The three array entries are the same pointer, so it is
    // freed once, after the profile has taken its copies.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.0);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.31, 1}, {0.20, 0.74, 1}, {0.15, 0.05, 1}};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    // Little CMS creates version 4 profiles, so the version is lowered after creation and before
    // saving. Without this the run over the tagged cases would meet no version 2 profile when
    // colord's are absent.
    cmsSetProfileVersion(p, 2.1);
    return Saved(p);
}

// The three made profiles are always in the list, so both version 2 and version 4 are covered on a
// machine without colord. Each colord file is added on its own, as a package may carry just some
// of them.
std::vector<Tagged> TaggedCases()
{
    std::vector<Tagged> cases = {{"gray gamma 1.8", GrayProfile(), PixelKind::Gray},
                                 {"CMYK lookup table", CmykProfile(), PixelKind::InvertedCmyk},
                                 {"version 2 wide gamut", Version2Profile(), PixelKind::Rgb}};
    for (const char* file : {"AdobeRGB1998.icc", "ProPhotoRGB.icc", "WideGamutRGB.icc",
                             "SwappedRedAndGreen.icc", "sRGB.icc"})
        if (std::filesystem::exists(kColord / file))
            cases.push_back({file, Colord(file), PixelKind::Rgb});
    return cases;
}

// The JPEG's colour coding must suit the profile, or the loader would rightly ignore it.
// Compression loss does not disturb the comparison, because the reference is made from a decode of
// the same JPEG and not from the photo.
JpegOptions OptionsFor(PixelKind kind, std::string icc)
{
    JpegOptions o;
    o.quality = 95;
    o.colour = kind == PixelKind::Gray ? JpegColour::Grayscale
        : kind == PixelKind::Rgb       ? JpegColour::YCbCr
                                       : JpegColour::AdobeCmyk;
    o.icc = std::move(icc);
    return o;
}

// CMYK files keep their ink values here, since Reference must start from what the profile
// describes and not from colours already turned into RGB.
QImage LibjpegOwn(const std::string& jpeg, PixelKind kind)
{
    return kind == PixelKind::InvertedCmyk ? DecodeJpegCmyk(jpeg) : DecodeJpeg(jpeg);
}

// A fitted picture is converted once reduced (CMYK as it is decoded, before): it is the untagged
// picture's pixels, which the scaler's own tests hold to the area average of the whole decode,
// through Little CMS. CMYK, converted first, is held to the average of the converted decode as
// the scaler's tests hold a plain picture. Colours of averages differ from averages of colours
// where neighbours differ, the more the more the profile bends: on the whole they stay close.
void ExpectFittedColours(const DisplayPicture& fitted, const QImage& untaggedFitted,
                         const QImage& reference, const std::string& icc, PixelKind kind)
{
    const Size box = fitted.box;
    // The reference is averaged down after its conversion, to the size of the fitted box, so it
    // stands for converting first and reducing second.
    const QImage convertedFirst = AreaAverage(reference, box.width, box.height);
    if (kind == PixelKind::InvertedCmyk)
        EXPECT_LE(MaxChannelDifference(fitted.image, convertedFirst), 3);
    else
        EXPECT_LE(MaxChannelDifference(fitted.image, Reference(untaggedFitted, icc, kind)), 1);
    // The mean bounds the picture as a whole. Single pixels at sharp edges may be further off when
    // the reduction came first, but a shift of more than one level across the picture fails.
    EXPECT_LE(MeanChannelDifference(fitted.image, convertedFirst), 1.0);
}

QImage FittedImage(const std::string& path)
{
    const DisplayPicture p = LoadForDisplay(path, FittedRequest());
    return p.ok ? p.image : QImage();
}

TEST(Colour, TaggedJpegsShowLittleCmsColoursFittedAndAtTheirOwnSize)
{
    if (!std::filesystem::exists(kColord))
        std::printf("%s is not there (colord-data): only the made gray and CMYK profiles run\n",
                    kColord.c_str());
    TempDir dir;
    const QImage photo = SyntheticPhoto(900, 560, 29);
    std::set<int> versions; // the profiles' major versions
    for (const Tagged& c : TaggedCases()) {
        SCOPED_TRACE(c.name);
        // Byte 8 of an ICC header is the major version. The cast through an unsigned byte keeps a
        // value above 127 from turning negative.
        versions.insert(int(std::uint8_t(c.icc[8])));
        const std::string jpeg = EncodeJpeg(photo, OptionsFor(c.kind, c.icc));
        const std::string path = dir.write("tagged.jpg", jpeg).string();
        const QImage own = LibjpegOwn(jpeg, c.kind);
        ASSERT_FALSE(own.isNull());
        const QImage reference = Reference(own, c.icc, c.kind);
        ASSERT_FALSE(reference.isNull());

        const DisplayPicture natural = LoadForDisplay(path, NaturalRequest());
        ASSERT_TRUE(natural.ok) << natural.reason;
        // The request at natural size shows the top left corner of the picture, 385 x 209 pixels,
        // so the reference is cut to the same part. One level is left for rounding.
        EXPECT_LE(MaxChannelDifference(natural.image, reference.copy(0, 0, 385, 209)), 1);

        const DisplayPicture fitted = LoadForDisplay(path, FittedRequest());
        ASSERT_TRUE(fitted.ok) << fitted.reason;
        ExpectFittedColours(fitted, own, reference, c.icc, c.kind);
    }
    // Makes sure the list really exercised both profile versions, so that a change to TaggedCases
    // cannot quietly drop one.
    EXPECT_EQ(versions, (std::set<int>{2, 4}));
}

TEST(Colour, EveryRouteConvertsWhatItShows)
{
    if (!std::filesystem::exists(kColord / "AdobeRGB1998.icc"))
        GTEST_SKIP() << kColord << " (colord-data) is not there";
    const std::string adobe = Colord("AdobeRGB1998.icc");
    TempDir dir;
    const QImage photo = SyntheticPhoto(900, 560, 31);
    struct Route {
        const char* name;
        JpegOptions options;
    };
    // The last route leaves its options empty. Its missing profile is the sign for the loop to put
    // the profile in afterwards, in chunks out of order, instead of letting the encoder write it.
    const Route routes[] = {
        {"progressive (the DC reader when fitted)", {.scans = Scans::Progressive, .icc = adobe}},
        {"restart markers, turned", {.restartRows = 1, .orientation = 6, .icc = adobe}},
        {"profile in three chunks, last first", {}},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        std::string jpeg = EncodeJpeg(photo, r.options);
        if (r.options.icc.empty())
            jpeg = WithIccChunksReversed(jpeg, adobe, 3);
        const std::string path = dir.write("route.jpg", jpeg).string();
        // The conversion works on pixels in the file's own order, and the turn to upright comes
        // after it. Turning moves pixels without changing them, so the order does not affect the
        // colours.
        const QImage reference =
            Upright(Reference(DecodeJpeg(jpeg), adobe, PixelKind::Rgb), r.options.orientation);
        const DisplayPicture natural = LoadForDisplay(path, NaturalRequest());
        ASSERT_TRUE(natural.ok) << natural.reason;
        EXPECT_LE(MaxChannelDifference(natural.image, reference.copy(0, 0, 385, 209)), 1);
        const DisplayPicture fitted = LoadForDisplay(path, FittedRequest());
        ASSERT_TRUE(fitted.ok) << fitted.reason;
        // Keeps the route's scans, restart markers and orientation and drops just the profile, so
        // that the two fitted pictures can differ in their colours alone.
        JpegOptions untagged = r.options;
        untagged.icc.clear();
        ExpectFittedColours(
            fitted, FittedImage(dir.write("plain.jpg", EncodeJpeg(photo, untagged)).string()),
            reference, adobe, PixelKind::Rgb);
    }
}

TEST(Colour, VersionFiveBitmapsConvertByTheirEmbeddedProfileAndNeverOpenALinkedOne)
{
    if (!std::filesystem::exists(kColord / "SwappedRedAndGreen.icc"))
        GTEST_SKIP() << kColord << " (colord-data) is not there";
    const std::string swapped = Colord("SwappedRedAndGreen.icc");
    TempDir dir;
    const QImage photo = SyntheticPhoto(700, 450, 33).convertToFormat(QImage::Format_RGB32);
    // The bitmap stores its pixels without loss, so the reference can start from the source
    // picture and needs no decode.
    const QImage reference = Reference(photo, swapped, PixelKind::Rgb);
    const std::string path =
        dir.write("v5.bmp", EncodeBmp(photo, {.headerSize = 124, .icc = swapped})).string();
    const DisplayPicture natural = LoadForDisplay(path, NaturalRequest());
    ASSERT_TRUE(natural.ok) << natural.reason;
    EXPECT_LE(MaxChannelDifference(natural.image, reference.copy(0, 0, 385, 209)), 1);
    const DisplayPicture fitted = LoadForDisplay(path, FittedRequest());
    ASSERT_TRUE(fitted.ok) << fitted.reason;
    ExpectFittedColours(
        fitted, FittedImage(dir.write("plain.bmp", EncodeBmp(photo, {.headerSize = 124})).string()),
        reference, swapped, PixelKind::Rgb);

    // The linked file is there and would swap the colours, were it opened.
    const std::string linked = (kColord / "SwappedRedAndGreen.icc").string();
    const std::string link =
        dir.write("link.bmp", EncodeBmp(photo, {.headerSize = 124, .linkedProfile = linked}))
            .string();
    const DisplayPicture untouched = LoadForDisplay(link, NaturalRequest());
    ASSERT_TRUE(untouched.ok) << untouched.reason;
    // Exact equality, unlike the limit of 1 above: with no conversion there is no rounding either.
    EXPECT_EQ(MaxChannelDifference(untouched.image, photo.copy(0, 0, 385, 209)), 0);
}

// What the picture shows untagged, fitted, at its own size and at a pixel ratio of 2.
std::vector<QImage> Shown(const std::string& path)
{
    // The order of the requests matters to callers: index 0 is the picture at its own size, which
    // is compared with a cut of the full decode. A failed load becomes a null image at its place,
    // so the list always has three entries.
    std::vector<QImage> shown;
    for (const DisplayRequest& r : {NaturalRequest(), FittedRequest(), FittedRequest(2.0)}) {
        const DisplayPicture p = LoadForDisplay(path, r);
        shown.push_back(p.ok ? p.image : QImage());
    }
    return shown;
}

// The pixel format is compared as well, since an ignored profile must not change how the picture
// is delivered. The ASSERT macros return from the function, which is why it gives back nothing.
void ExpectSamePixels(const std::vector<QImage>& a, const std::vector<QImage>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_FALSE(a[i].isNull());
        EXPECT_EQ(a[i].format(), b[i].format());
        EXPECT_EQ(MaxChannelDifference(a[i], b[i]), 0) << "request " << i;
    }
}

std::string Oversized(std::string icc)
{
    // Its header's size agrees, so only the limit refuses it.
    icc.resize(kMaxProfileBytes + 64, '\0');
    // An ICC header begins with the profile's size, highest byte first. The shifts run 24, 16, 8,
    // 0, so a size of 0x01020304 would be written as 01 02 03 04.
    const std::uint32_t n = std::uint32_t(icc.size());
    for (int i = 0; i < 4; ++i)
        icc[std::size_t(i)] = char(n >> (24 - 8 * i));
    return icc;
}

TEST(Colour, UntaggedSrgbTaggedAndUnusableProfilesShowTheUntaggedPixels)
{
    TempDir dir;
    const QImage photo = SyntheticPhoto(640, 400, 35);
    const std::string plain = EncodeJpeg(photo);
    const std::vector<QImage> untagged = Shown(dir.write("plain.jpg", plain).string());
    // The untagged output is libjpeg's own, as before there were profiles.
    EXPECT_EQ(MaxChannelDifference(untagged[0], DecodeJpeg(plain).copy(0, 0, 385, 209)), 0);

    // This profile means the same as no profile, so it must leave the pixels alone when it is
    // used, too.
    const std::string builtIn = Saved(cmsCreate_sRGBProfile());
    std::vector<std::pair<const char*, std::string>> same = {
        {"sRGB (Little CMS)", EncodeJpeg(photo, {.icc = builtIn})},
        {"truncated", EncodeJpeg(photo, {.icc = builtIn.substr(0, builtIn.size() / 2)})},
        {"garbage", EncodeJpeg(photo, {.icc = std::string(3000, '\x5A')})},
        {"gray profile on colour", EncodeJpeg(photo, {.icc = GrayProfile()})},
        {"chunks that do not add up", WithIccChunksReversed(plain, builtIn, 2, 3)},
        {"a chunk missing", WithIccChunksReversed(plain, builtIn.substr(0, 300), 1, 2)},
    };
    if (std::filesystem::exists(kColord)) {
        same.push_back({"sRGB (colord)", EncodeJpeg(photo, {.icc = Colord("sRGB.icc")})});
        same.push_back(
            {"over 4 MB", EncodeJpeg(photo, {.icc = Oversized(Colord("AdobeRGB1998.icc"))})});
        // Header fields a hostile profile lies with: a tag table far past its end.
        std::string lying = Colord("AdobeRGB1998.icc");
        // The tag count follows the 128-byte header. 0x7FFFFFFF claims over two thousand million
        // entries of 12 bytes each, far more than the profile holds.
        lying.replace(128, 4, "\x7F\xFF\xFF\xFF");
        same.push_back({"tag count past the end", EncodeJpeg(photo, {.icc = lying})});
        // Little CMS reads what tags lie within a cut profile; one that changes colours shows it.
        const std::string swapped = Colord("SwappedRedAndGreen.icc");
        same.push_back({"truncated, colours changed",
                        EncodeJpeg(photo, {.icc = swapped.substr(0, swapped.size() / 2)})});
    }
    for (const auto& [name, jpeg] : same) {
        SCOPED_TRACE(name);
        ExpectSamePixels(Shown(dir.write("same.jpg", jpeg).string()), untagged);
    }

    const QImage rgb = photo.convertToFormat(QImage::Format_RGB32);
    // Bitmaps need a baseline of their own: the JPEG's pixels went through lossy compression and
    // would not match.
    const std::vector<QImage> bitmap = Shown(dir.write("plain.bmp", EncodeBmp(rgb)).string());
    for (const auto& [name, bmp] : std::vector<std::pair<const char*, std::string>>{
             {"v5 sRGB", EncodeBmp(rgb, {.headerSize = 124, .icc = builtIn})},
             {"v5 garbage", EncodeBmp(rgb, {.headerSize = 124, .icc = std::string(500, '\1')})}}) {
        SCOPED_TRACE(name);
        ExpectSamePixels(Shown(dir.write("same.bmp", bmp).string()), bitmap);
    }
    if (std::filesystem::exists(kColord)) {
        const std::string swapped = Colord("SwappedRedAndGreen.icc");
        SCOPED_TRACE("v5 truncated");
        ExpectSamePixels(Shown(dir.write("cut.bmp",
                                         EncodeBmp(rgb,
                                                   {.headerSize = 124,
                                                    .icc = swapped.substr(0, swapped.size() / 2)}))
                                   .string()),
                         bitmap);
    }
    // A profile said to lie past the file's end.
    std::string beyond = EncodeBmp(rgb, {.headerSize = 124, .icc = builtIn});
    // The size of the embedded profile stands 116 bytes into the info header, after the 14-byte
    // file header, lowest byte first. Setting its second byte to 0x40 makes the size at least
    // 0x4000, or 16384 bytes.
    beyond[14 + 116 + 1] = '\x40';
    ExpectSamePixels(Shown(dir.write("beyond.bmp", beyond).string()), bitmap);
}

TEST(Colour, TransparentBitmapsKeepTheirCoverage)
{
    if (!std::filesystem::exists(kColord / "SwappedRedAndGreen.icc"))
        GTEST_SKIP() << kColord << " (colord-data) is not there";
    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(qRgb(200, 40, 10));
    std::string bmp = EncodeBmp(colour,
                                {.bits = 32,
                                 .coding = orv14::testing::BmpCoding::BitFields,
                                 .redMask = 0x00FF0000,
                                 .greenMask = 0x0000FF00,
                                 .blueMask = 0x000000FF,
                                 .headerSize = 124,
                                 .icc = Colord("SwappedRedAndGreen.icc")});
    // Half covered: an alpha mask in the header, and each pixel's top byte.
    bmp.replace(14 + 52, 4, std::string("\0\0\0\xFF", 4));
    // Pixels start at 14 + 124 = 138 and their top bytes at 141. The 40 x 30 pixels take 4800
    // bytes with no row padding, so the loop ends with the last pixel, at 4937, and touches
    // nothing behind it.
    for (std::size_t at = 14 + 124 + 3; at < 14 + 124 + 40 * 30 * 4; at += 4)
        bmp[at] = char(128);
    TempDir dir;
    const std::string path = dir.write("alpha.bmp", bmp).string();
    const DisplayPicture p = LoadForDisplay(path, NaturalRequest());
    ASSERT_TRUE(p.ok) << p.reason;
    ASSERT_EQ(p.image.format(), QImage::Format_ARGB32_Premultiplied);
    // Premultiplied channels are already scaled by the coverage: 200 at alpha 128 is stored as
    // about 100. The scaling is undone before the colours are looked at.
    const QRgb shown = qUnpremultiply(p.image.pixel(5, 5));
    EXPECT_EQ(qAlpha(shown), 128);
    EXPECT_LT(qRed(shown), qGreen(shown)); // red and green swapped
}

TEST(Colour, TheScreenProfileIsWhatPicturesConvertTo)
{
    if (!std::filesystem::exists(kColord / "SwappedRedAndGreen.icc"))
        GTEST_SKIP() << kColord << " (colord-data) is not there";
    const std::string swapped = Colord("SwappedRedAndGreen.icc");
    TempDir dir;
    QImage red(60, 40, QImage::Format_RGB32);
    red.fill(qRgb(220, 20, 20));
    const std::string plain = dir.write("red.jpg", EncodeJpeg(red, {.quality = 98})).string();
    const std::string tagged =
        dir.write("tagged.jpg", EncodeJpeg(red, {.quality = 98, .icc = swapped})).string();
    DisplayRequest onSwapped = NaturalRequest();
    onSwapped.output = MakeOutputProfile(std::vector<std::uint8_t>(swapped.begin(), swapped.end()));
    // Reads the middle of the 60 x 40 picture, away from its edges. A load that fails gives 0,
    // whose green of 0 cannot pass the first check below.
    const auto centre = [](const std::string& path, const DisplayRequest& r) {
        const DisplayPicture p = LoadForDisplay(path, r);
        return p.ok ? p.image.pixel(30, 20) : QRgb(0);
    };
    // Untagged sRGB red on a screen whose red and green are swapped is sent as green; the
    // picture tagged with the screen's own profile goes as it is.
    EXPECT_GT(qGreen(centre(plain, onSwapped)), 150);
    EXPECT_LT(qRed(centre(plain, onSwapped)), 60);
    const QRgb asItIs = centre(tagged, onSwapped), plainRed = centre(plain, NaturalRequest());
    // Both files hold the same red at the same quality. A profile converted to itself and sRGB
    // converted to sRGB should each leave it alone, apart from one level of rounding.
    EXPECT_LE(std::abs(qRed(asItIs) - qRed(plainRed)), 1);
    EXPECT_LE(std::abs(qGreen(asItIs) - qGreen(plainRed)), 1);
    // A screen profile that cannot be used counts as sRGB.
    DisplayRequest broken = NaturalRequest();
    broken.output = MakeOutputProfile(std::vector<std::uint8_t>(900, 7));
    EXPECT_EQ(centre(plain, broken), centre(plain, NaturalRequest()));
}

TEST(Colour, ThreadsShareOneTransform)
{
    if (!std::filesystem::exists(kColord / "ProPhotoRGB.icc"))
        GTEST_SKIP() << kColord << " (colord-data) is not there";
    TempDir dir;
    const std::string path =
        dir.write("pro.jpg",
                  EncodeJpeg(SyntheticPhoto(500, 300, 37), {.icc = Colord("ProPhotoRGB.icc")}))
            .string();
    const QImage once = LoadForDisplay(path, NaturalRequest()).image;
    // One slot for each thread, sized before they start: the vector never grows, so the references
    // stay valid, and no two threads write the same image.
    std::vector<QImage> shown(4);
    {
        // The inner block matters: the jthreads join as this vector is destroyed at its end, so
        // the images are complete before they are compared.
        std::vector<std::jthread> threads;
        for (QImage& s : shown)
            threads.emplace_back([&s, &path] {
                // Repeated loads make it likely that the threads overlap inside the loader, 20
                // loads in all.
                for (int i = 0; i < 5; ++i)
                    s = LoadForDisplay(path, NaturalRequest()).image;
            });
    }
    for (const QImage& s : shown)
        EXPECT_EQ(MaxChannelDifference(s, once), 0);
}

} // namespace
} // namespace orv14::picture_test

namespace orv14::picture_test {
namespace {

// Reads four bytes, lowest first: 8A 00 00 00 gives 138. The unsigned cast stops bytes above 127
// from spreading their sign into the result. The caller must make sure that at + 3 lies within the
// string.
std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
    return v;
}

// The suite's profiles are near sRGB: what it shows is that their place in the file is read right,
// and that the linked one's file is not looked for.
TEST(ColourCorpus, TheBitmapSuitesProfilesAreUsedWhenEmbeddedAndNeverWhenLinked)
{
    ORV14_SKIP_WITHOUT_CORPUS("bmpsuite");
    for (const char* name : {"q/rgb24prof.bmp", "q/rgb24prof2.bmp"}) {
        SCOPED_TRACE(name);
        const std::string file = ReadWholeFile(Corpus(std::string("bmpsuite/") + name));
        // The header's profile offset is counted from the start of the info header, so the 14
        // bytes of the file header are added: a field of 4924 means byte 4938 of the file. The
        // size field needs no such correction.
        const std::string icc = file.substr(14 + Le32(file, 14 + 112), Le32(file, 14 + 116));
        const QImage own = QtDecode(Corpus(std::string("bmpsuite/") + name));
        const QImage reference =
            Reference(own.convertToFormat(QImage::Format_RGB32), icc, PixelKind::Rgb);
        ASSERT_FALSE(reference.isNull());
        const DisplayPicture p = LoadForDisplay(Corpus(std::string("bmpsuite/") + name),
                                                NaturalRequest({own.width(), own.height()}));
        ASSERT_TRUE(p.ok) << p.reason;
        EXPECT_LE(MaxChannelDifference(p.image, reference), 1);
    }
    const std::string linked = Corpus("bmpsuite/q/rgb24lprof.bmp");
    const QImage own = QtDecode(linked).convertToFormat(QImage::Format_RGB32);
    const DisplayPicture p = LoadForDisplay(linked, NaturalRequest({own.width(), own.height()}));
    ASSERT_TRUE(p.ok) << p.reason;
    // Zero difference from the plain pixels shows that the link had no effect, not even a
    // conversion to nearly the same colours.
    EXPECT_EQ(MaxChannelDifference(p.image, own), 0);
}

} // namespace
} // namespace orv14::picture_test
