#pragma once
// Helpers of the picture tests: the corpora, a reference fitting rule, reference decodes and
// measures, and pictures made on the spot.

#include "picture/picture.h"

#include <QImage>

#include <string>

namespace orv14::picture_test {

std::string Corpus(const std::string& relative);

// The main window's fitting rule into its 383 x 207 box: single-precision ratios, products cut.
Size FitToBox(Size natural);

DisplayRequest NaturalRequest(Size clip = {385, 209});
DisplayRequest FittedRequest(double dpr = 1.0);
// Everything, at the picture's own size: the reference decode.
QImage FullDecode(const std::string& path);

// Exact area average (box coverage) in double precision.
QImage AreaAverage(const QImage& source, int width, int height);
double Psnr(const QImage& a, const QImage& b);
// Largest difference of any channel of any pixel; -1 when the sizes differ.
int MaxChannelDifference(const QImage& a, const QImage& b);
double MeanChannelDifference(const QImage& a, const QImage& b);

// The EXIF transform of a picture (orientation 1..8), done with Qt's own operations.
QImage Upright(const QImage& stored, int orientation);

// A smooth, photo-like picture with some fine detail, the same for the same seed.
QImage SyntheticPhoto(int width, int height, unsigned seed);

// ManyScans: every AC coefficient of every component in a scan of its own (190 scans).
enum class Scans { Baseline, Progressive, ProgressiveAcFirst, ManyScans };
// Encodes with libjpeg: 4:2:0 unless `sample444`.
std::string EncodeJpeg(const QImage& image, int quality, Scans scans, bool sample444 = false);
// The JPEG with an Exif APP1 segment holding only this orientation inserted after SOI.
std::string WithOrientation(const std::string& jpeg, int orientation);
std::string ReadFile(const std::string& path);

} // namespace orv14::picture_test
