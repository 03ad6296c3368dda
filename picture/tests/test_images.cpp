#include "picture/tests/test_images.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <jpeglib.h>

namespace orv14::picture_test {

std::string Corpus(const std::string& relative)
{
    return std::string(ORV14_SHARED_TESTDATA) + "/" + relative;
}

Size FitToBox(Size natural)
{
    const int boxWidth = 383, boxHeight = 207;
    const float heightRatio = static_cast<float>(double(boxHeight) / natural.height);
    const float widthRatio = static_cast<float>(double(boxWidth) / natural.width);
    const float scale = heightRatio > widthRatio ? widthRatio : heightRatio;
    return {static_cast<int>(std::trunc(double(natural.width) * double(scale))),
            static_cast<int>(std::trunc(double(natural.height) * double(scale)))};
}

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
    const DisplayPicture p = LoadForDisplay(path, NaturalRequest({1 << 20, 1 << 20}));
    return p.ok ? p.image : QImage();
}

namespace {

struct Span {
    int first;
    std::vector<double> weights;
};

std::vector<Span> AxisWeights(int source, int out)
{
    std::vector<Span> spans(static_cast<std::size_t>(out));
    const double step = double(source) / out;
    for (int j = 0; j < out; ++j) {
        const double a = j * step, b = (j + 1) * step;
        const int first = int(std::floor(a));
        spans[std::size_t(j)].first = first;
        for (int i = first; i < source && i < b; ++i)
            spans[std::size_t(j)].weights.push_back(
                (std::min(double(i + 1), b) - std::max(double(i), a)) / step);
    }
    return spans;
}

} // namespace

QImage AreaAverage(const QImage& source, int width, int height)
{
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
                    const double w = wy[std::size_t(j)].weights[v] * wx[std::size_t(i)].weights[u];
                    acc[0] += w * qRed(p);
                    acc[1] += w * qGreen(p);
                    acc[2] += w * qBlue(p);
                    acc[3] += w * qAlpha(p);
                }
            }
            const auto c = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
            reinterpret_cast<QRgb*>(out.scanLine(j))[i] = qRgba(c(acc[0]), c(acc[1]), c(acc[2]), c(acc[3]));
        }
    }
    return source.hasAlphaChannel() ? out : out.convertToFormat(QImage::Format_RGB32);
}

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

template <typename F>
void ForEachChannel(const QImage& a, const QImage& b, F f)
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
    ForEachChannel(a, b, [&](int d) { sum += d; ++n; });
    return sum / double(n);
}

QImage Upright(const QImage& p, int orientation)
{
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

QImage SyntheticPhoto(int width, int height, unsigned seed)
{
    // Smooth shapes over several octaves with falling strength, like the spectrum of a photo,
    // plus a little sensor noise. The terms are separable, so rows and columns are computed once.
    const int kOctaves = 5;
    const double s = seed * 0.7;
    std::vector<double> colOct(std::size_t(kOctaves) * width), rowOct(std::size_t(kOctaves) * height);
    std::vector<double> colDetail(static_cast<std::size_t>(width)), rowDetail(static_cast<std::size_t>(height));
    for (int k = 0; k < kOctaves; ++k) {
        const double f = 3.0 * (1 << k);
        for (int x = 0; x < width; ++x)
            colOct[std::size_t(k) * width + x] = std::sin(f * double(x) / width * 1.3 + s + k) / (1 << k);
        for (int y = 0; y < height; ++y)
            rowOct[std::size_t(k) * height + y] = std::cos(f * double(y) / height + 0.5 * k);
    }
    for (int x = 0; x < width; ++x)
        colDetail[std::size_t(x)] = 4 * std::sin(x * 0.21 + s);
    for (int y = 0; y < height; ++y)
        rowDetail[std::size_t(y)] = std::cos(y * 0.17);
    QImage img(width, height, QImage::Format_RGB32);
    std::uint32_t noise = 2463534242u + seed;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double v = double(y) / height;
        const double cos4v = std::cos(4.0 * v);
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double n = double(noise % 5) - 2.0;
            const double u = double(x) / width;
            double octaves = 0;
            for (int k = 0; k < kOctaves; ++k)
                octaves += colOct[std::size_t(k) * width + x] * rowOct[std::size_t(k) * height + y];
            const double detail = colDetail[std::size_t(x)] * rowDetail[std::size_t(y)];
            const double r = 128 + 50 * octaves + 40 * cos4v * u + detail + n;
            const double g = 120 + 45 * octaves * (1.0 - u) + 30 * v + 0.5 * detail + n;
            const double b = 110 + 60 * (u - 0.5) * (v - 0.3) * 4 - 20 * octaves - detail + n;
            const auto c = [](double t) { return int(std::clamp(t, 0.0, 255.0)); };
            line[x] = qRgb(c(r), c(g), c(b));
        }
    }
    return img;
}

std::string EncodeJpeg(const QImage& image, int quality, Scans scans, bool sample444)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(src.width());
    cinfo.image_height = JDIMENSION(src.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (sample444) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    static jpeg_scan_info acFirst[] = {
        {1, {0}, 0, 0, 0, 0},     // DC of luma alone
        {1, {0}, 1, 63, 0, 0},    // then its AC, before any chroma
        {2, {1, 2}, 0, 0, 0, 0},
        {1, {1}, 1, 63, 0, 0},
        {1, {2}, 1, 63, 0, 0},
    };
    std::vector<jpeg_scan_info> many;
    if (scans == Scans::ManyScans) {
        many.push_back({3, {0, 1, 2}, 0, 0, 0, 0});
        for (int c = 0; c < 3; ++c)
            for (int k = 1; k < 64; ++k)
                many.push_back({1, {c}, k, k, 0, 0});
        cinfo.scan_info = many.data();
        cinfo.num_scans = int(many.size());
    } else if (scans == Scans::Progressive) {
        jpeg_simple_progression(&cinfo);
    } else if (scans == Scans::ProgressiveAcFirst) {
        cinfo.scan_info = acFirst;
        cinfo.num_scans = int(std::size(acFirst));
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(src.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

std::string WithOrientation(const std::string& jpeg, int orientation)
{
    const unsigned char app1[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
        'I', 'I', 42, 0, 8, 0, 0, 0,
        1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0,
        0, 0, 0, 0};
    return jpeg.substr(0, 2) + std::string(reinterpret_cast<const char*>(app1), sizeof app1)
        + jpeg.substr(2);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace orv14::picture_test
