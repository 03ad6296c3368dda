/*
 * Supplies the yardsticks the picture tests measure the loader with. Requests are built for
 * natural or fitted display, reference pictures come from an unclipped decode, from Qt's reader or
 * from an exact area average, and the measures reduce two pictures to one number.
 * ExpectOutcomeInEveryMode ties the requests together by loading one file in five ways and
 * checking each result against a single expected outcome.
 */
#include "picture/tests/test_images.h"

#include "picture/fit.h"
#include "picture/main_form_sizes.h"

#include <QImageReader>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <vector>

namespace orv14::picture_test {

std::string Corpus(const std::string& relative)
{
    return std::string(ORV14_SHARED_TESTDATA) + "/" + relative;
}

// The error_code overload makes a missing or unreadable folder answer false instead of throwing,
// so a test can skip.
bool HaveCorpus(const std::string& folder)
{
    std::error_code ec;
    return std::filesystem::is_directory(Corpus(folder), ec);
}

Size FitToBox(Size natural)
{
    // Built once, on the first call; C++ makes that initialisation thread-safe, which matters if a
    // loader thread calls this through a request's fit.
    static const FitRule rule = FitRuleForBox(main_form::kBoxWidth, main_form::kBoxHeight);
    return rule(natural);
}

// Leaves fit empty, which is what asks for the picture's own size.
DisplayRequest NaturalRequest(Size clip)
{
    DisplayRequest r;
    r.clip = clip;
    return r;
}

DisplayRequest FittedRequest(double dpr)
{
    DisplayRequest r;
    r.fit = FitToBox;
    r.devicePixelRatio = dpr;
    return r;
}

QImage FullDecode(const std::string& path)
{
    // 1 << 20 is 1,048,576 pixels a side, meant to be wider and higher than the picture so that
    // nothing is clipped. A failed load gives a null image, which the measures below treat as a
    // mismatch.
    const DisplayPicture p = LoadForDisplay(path, NaturalRequest({1 << 20, 1 << 20}));
    return p.ok ? p.image : QImage();
}

namespace {

// The source pixels that one output pixel covers along an axis: the first index, then a weight for
// each consecutive pixel.
struct Span {
    int first;
    std::vector<double> weights;
};

// Gives each output pixel its share of the source axis. For 3 pixels into 2 the step is 1.5:
// output 0 covers 0 to 1.5 with weights 2/3 and 1/3, output 1 starts at pixel 1 with 1/3 and 2/3.
// Each set sums to 1.
std::vector<Span> AxisWeights(int source, int out)
{
    std::vector<Span> spans(static_cast<std::size_t>(out));
    const double step = double(source) / out;
    for (int j = 0; j < out; ++j) {
        const double a = j * step, b = (j + 1) * step;
        const int first = int(std::floor(a));
        spans[std::size_t(j)].first = first;
        // The test against source keeps the index inside the picture should rounding push b
        // slightly past the end.
        for (int i = first; i < source && i < b; ++i)
            spans[std::size_t(j)].weights.push_back(
                (std::min(double(i + 1), b) - std::max(double(i), a)) / step);
    }
    return spans;
}

} // namespace

QImage AreaAverage(const QImage& source, int width, int height)
{
    // Premultiplied, so that the colour of a transparent pixel does not bleed into the average.
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto wx = AxisWeights(src.width(), width);
    const auto wy = AxisWeights(src.height(), height);
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t v = 0; v < wy[std::size_t(j)].weights.size(); ++v) {
                const auto* line = reinterpret_cast<const QRgb*>(
                    src.constScanLine(wy[std::size_t(j)].first + int(v)));
                for (std::size_t u = 0; u < wx[std::size_t(i)].weights.size(); ++u) {
                    const QRgb p = line[wx[std::size_t(i)].first + int(u)];
                    // Coverage of a rectangle is the product of its coverage along the two axes.
                    const double w = wy[std::size_t(j)].weights[v] * wx[std::size_t(i)].weights[u];
                    acc[0] += w * qRed(p);
                    acc[1] += w * qGreen(p);
                    acc[2] += w * qBlue(p);
                    acc[3] += w * qAlpha(p);
                }
            }
            const auto c = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
            reinterpret_cast<QRgb*>(out.scanLine(j))[i] =
                qRgba(c(acc[0]), c(acc[1]), c(acc[2]), c(acc[3]));
        }
    }
    return source.hasAlphaChannel() ? out : out.convertToFormat(QImage::Format_RGB32);
}

// Compares colour only, as the conversion to RGB32 drops alpha. If every channel is off by 1, the
// mean square is 1 and the result about 48.1 dB. Equal pictures give 99 in place of an infinite
// value, and a size mismatch gives 0, the poor end of the scale.
double Psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int d[3] = {qRed(p[c]) - qRed(q[c]), qGreen(p[c]) - qGreen(q[c]),
                              qBlue(p[c]) - qBlue(q[c])};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

namespace {

// Both pictures must have the same size, since the loops run over the first and index the second
// alike; the callers check this beforehand.
template <typename F> void ForEachChannel(const QImage& a, const QImage& b, F f)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            f(std::abs(qRed(p[c]) - qRed(q[c])));
            f(std::abs(qGreen(p[c]) - qGreen(q[c])));
            f(std::abs(qBlue(p[c]) - qBlue(q[c])));
            f(std::abs(qAlpha(p[c]) - qAlpha(q[c])));
        }
    }
}

} // namespace

int MaxChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    int m = 0;
    ForEachChannel(a, b, [&](int d) { m = std::max(m, d); });
    return m;
}

double MeanChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    double sum = 0;
    long n = 0;
    ForEachChannel(a, b, [&](int d) {
        sum += d;
        // Counts channels, four to a pixel, so the mean is per channel.
        ++n;
    });
    return sum / double(n);
}

QImage Upright(const QImage& p, int orientation)
{
    // Clockwise, as Qt's y axis points down. Orientations 5 to 8 swap the sides, so 300 x 200
    // becomes 200 x 300. Case 5 adds a left-right mirror to this turn, which amounts to swapping x
    // and y.
    const QImage cw = p.transformed(QTransform().rotate(90));
    switch (orientation) {
    case 2: return p.mirrored(true, false);
    case 3: return p.mirrored(true, true);
    case 4: return p.mirrored(false, true);
    case 5: return cw.mirrored(true, false);
    case 6: return cw;
    case 7: return cw.mirrored(false, true);
    case 8: return p.transformed(QTransform().rotate(270));
    default: return p;
    }
}

// QImageReader does not apply the EXIF orientation unless told to, so the result is as stored and
// Upright can be applied to it.
QImage QtDecode(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    return reader.read();
}

void ExpectOutcomeInEveryMode(const std::string& path, const Outcome& c)
{
    const DisplayRequest requests[] = {NaturalRequest(), NaturalRequest({1 << 20, 1 << 20}),
                                       NaturalRequest({50, 20}), FittedRequest(),
                                       FittedRequest(2.0)};
    for (const DisplayRequest& request : requests) {
        SCOPED_TRACE(::testing::Message()
                     << "clip " << request.clip.width << " fit " << bool(request.fit) << " dpr "
                     << request.devicePixelRatio);
        const DisplayPicture p = LoadForDisplay(path, request);
        // The width of 50 singles out the corner request, the one mode where a damaged file with
        // topShows must still succeed.
        const bool topOnly = !request.fit && request.clip.width == 50;
        if (c.reason == nullptr || (c.topShows && topOnly)) {
            // A failure here leaves the helper, so the remaining modes are not tried.
            ASSERT_TRUE(p.ok) << p.reason;
            EXPECT_TRUE(p.reason.empty());
            EXPECT_EQ(p.natural, c.size);
            ASSERT_FALSE(p.image.isNull());
            const Size expectedBox = request.fit ? FitToBox(c.size) : c.size;
            EXPECT_EQ(p.box, expectedBox);
            EXPECT_DOUBLE_EQ(p.image.devicePixelRatio(), request.devicePixelRatio);
        } else {
            EXPECT_FALSE(p.ok);
            // c.reason cannot be null here, as a null reason always takes the branch above.
            EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
            EXPECT_TRUE(p.image.isNull());
        }
    }
}

} // namespace orv14::picture_test
