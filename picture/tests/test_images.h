#pragma once
// Helpers of the picture tests: a reference fitting rule, reference decodes and measures, the
// pictures the tests make (testsupport/test_pictures.h), and the shared corpora beside the
// project, an extra pass that runs only when they are there.

#include "picture/picture.h"
#include "testsupport/test_pictures.h"
#include "testsupport/whole_file.h"

#include <QImage>

#include <string>

namespace orv14::picture_test {

using orv14::testing::EncodeBmp;
using orv14::testing::EncodeJpeg;
using orv14::testing::JpegOptions;
using orv14::testing::PalettePicture;
using orv14::testing::ReadWholeFile;
using orv14::testing::Sampling;
using orv14::testing::Scans;
using orv14::testing::SyntheticPhoto;

// A file of the shared corpora (../shared/testdata beside the project).
std::string Corpus(const std::string& relative);
// Whether that corpus folder is there; its tests skip, naming the path, when it is not.
bool HaveCorpus(const std::string& folder);
#define ORV14_SKIP_WITHOUT_CORPUS(folder)                                                          \
    if (!::orv14::picture_test::HaveCorpus(folder))                                                \
    GTEST_SKIP() << "the shared corpus " << ::orv14::picture_test::Corpus(folder)                  \
                 << " is not there; the pictures the tests make stand in for it"

// The main window's fitting rule (picture/fit.h) into its box, in the loader's sizes.
Size FitToBox(Size natural);

DisplayRequest NaturalRequest(Size clip = DisplayRequest{}.clip);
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

// A picture loaded with QImageReader (Qt's readers, the same libjpeg for JPEG).
QImage QtDecode(const std::string& path);

// What a picture file should give: shown at `size`, or refused with a reason that holds `reason`.
struct Outcome {
    Size size; // when it shows
    const char* reason; // part of the reason when it cannot be shown; nullptr: it shows
    bool topShows = false; // damaged, but its top-left 50 x 20 is whole and shows
};
// Loads the file at its own size (panel clip, unclipped, a 50 x 20 corner), fitted, and fitted at
// a device pixel ratio of 2, and checks each against the outcome.
void ExpectOutcomeInEveryMode(const std::string& path, const Outcome& outcome);

} // namespace orv14::picture_test
