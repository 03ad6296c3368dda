// The files the build puts beside the program: the six built-in pictures, the sample question
// set, the help file, and the icon sizes for the desktop.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "ui/designed_form.h"

namespace {

// The build defines the macro as a string literal, which QStringLiteral needs. kSampleDir is made
// from kBinDir and must stay below it, as globals of one file are initialised in order.
const QString kBinDir = QStringLiteral(ORV14_BIN_DIR);
const QString kSampleDir = kBinDir + QStringLiteral("/samples");

// The picture box of the main window, as its form places it.
QSize BoxSize()
{
    return orv14::DesignedForm(QStringLiteral("orv14f1")).Place(QStringLiteral("Image1")).size();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file, so a test has to
    // check the size before it relies on the bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a little-endian number of up to four bytes by starting at the last one: bytes 0x18, 0x00
// give 0 first, then 0 * 256 + 24 = 24. The cast to unsigned char keeps a byte such as 0xFF from
// being extended as a negative number.
std::uint32_t Le(const QByteArray& bytes, int offset, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

QImage ReadPicture(const QString& path, QByteArray* format = nullptr)
{
    QImageReader reader(path);
    // The format comes from the bytes and not the extension, so a picture saved under the wrong
    // extension can be noticed. It is asked for before read, which moves on through the file.
    reader.setDecideFormatFromContent(true);
    if (format)
        *format = reader.format();
    return reader.read();
}

struct PlainColour {
    const char* file;
    QRgb rgb;
};

// GoogleTest finds this by the type of its argument and prints the file name for a failed case
// instead of the raw bytes of the struct.
void PrintTo(const PlainColour& colour, std::ostream* os)
{
    *os << colour.file;
}

class BuiltInPicture : public ::testing::TestWithParam<PlainColour> { };

TEST_P(BuiltInPicture, IsA24BitBitmapOfOneColourThatFitsTheBox)
{
    const QString path = kBinDir + QLatin1Char('/') + QLatin1String(GetParam().file);
    const QByteArray bytes = ReadAll(path);
    // The 14-byte file header and the 40-byte info header make 54; with fewer bytes the reads
    // below would run past the end.
    ASSERT_GE(bytes.size(), 54) << path.toStdString();
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(Le(bytes, 2, 4), static_cast<std::uint32_t>(bytes.size())) << "file size field";
    EXPECT_EQ(Le(bytes, 14, 4), 40u) << "info header size";
    EXPECT_EQ(Le(bytes, 28, 2), 24u) << "bits per pixel";
    EXPECT_EQ(Le(bytes, 30, 4), 0u) << "compression";

    const QImage image = ReadPicture(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 0);
    EXPECT_GT(image.height(), 0);
    EXPECT_LE(image.width(), BoxSize().width());
    EXPECT_LE(image.height(), BoxSize().height());
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The mask drops the alpha byte, so an opaque blue pixel 0xFF0000FF compares equal to
        // 0x0000FF. Mismatches are counted to give one failure per picture instead of one per
        // pixel.
        for (int x = 0; x < image.width(); ++x)
            wrong += (image.pixel(x, y) & RGB_MASK) != GetParam().rgb;
    }
    EXPECT_EQ(wrong, 0) << "pixels of another colour";
}

INSTANTIATE_TEST_SUITE_P(
    SixColours, BuiltInPicture,
    ::testing::Values(PlainColour{"Black.bmp", 0x000000}, PlainColour{"Blue.bmp", 0x0000FF},
                      PlainColour{"Cyan.bmp", 0x00FFFF}, PlainColour{"Green.bmp", 0x008000},
                      PlainColour{"Magenta.bmp", 0xFF00FF}, PlainColour{"Red.bmp", 0xFF0000}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so Black.bmp becomes Black.
        return QString::fromLatin1(info.param.file).section('.', 0, 0).toStdString();
    });

// The rules a folder must meet to be taken as a question set, applied to the sample set.
TEST(SampleSet, IsAValidQuestionSetOfDrawnBitmapsAndJpegs)
{
    // Hidden files and subfolders are listed too, so a stray entry fails the checks on names below
    // instead of going unnoticed.
    const QStringList names =
        QDir(kSampleDir)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    ASSERT_GE(names.size(), 6);
    EXPECT_LE(names.size(), 50);

    QSet<QString> stems;
    int bitmaps = 0;
    int jpegs = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // lastIndexOf gives -1 without a dot and 0 for a name that is all extension; neither
        // leaves an answer. The extension is then compared with case, so .BMP would fail.
        ASSERT_GT(dot, 0);
        const QString extension = name.mid(dot);
        const bool isBitmap = extension == QLatin1String(".bmp");
        const bool isJpeg =
            extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg");
        ASSERT_TRUE(isBitmap || isJpeg) << "not a picture name the quiz collects";
        EXPECT_GT(name.size(), 4);
        // The answer is the name without its extension, so Sun.bmp and Sun.jpg would clash.
        EXPECT_FALSE(stems.contains(name.left(dot))) << "two samples share an answer";
        stems.insert(name.left(dot));
        bitmaps += isBitmap;
        jpegs += isJpeg;

        QByteArray format;
        const QImage image = ReadPicture(kSampleDir + QLatin1Char('/') + name, &format);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(format, isBitmap ? QByteArray("bmp") : QByteArray("jpeg"))
            << "content does not match the extension";
        // A drawing, not a blank: a good part of it differs clearly from the corner's background.
        const QRgb corner = image.pixel(0, 0);
        qsizetype shape = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // The comparison binds looser than the sums but tighter than +=, so each pixel
                // adds 0 or 1. Against a white corner, grey 235 differs by 3 * 20 = 60 and is not
                // counted, while grey 234 differs by 63 and is.
                shape += std::abs(qRed(p) - qRed(corner)) + std::abs(qGreen(p) - qGreen(corner))
                        + std::abs(qBlue(p) - qBlue(corner))
                    > 60;
            }
        }
        // More than a tenth of the pixels must differ: over 1000 in a picture of 100 by 100.
        EXPECT_GT(shape, image.width() * image.height() / 10);
    }
    EXPECT_GT(bitmaps, 0);
    EXPECT_GT(jpegs, 0);
}

TEST(IconSizes, AreSquareWithAClearBackgroundAndCoverSmallToLarge)
{
    const QDir dir(QStringLiteral(ORV14_ICON_DIR));
    const QStringList names = dir.entryList({QStringLiteral("orv14-*.png")}, QDir::Files);
    QSet<int> sizes;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The size is read from the name: orv14-48.png gives 48.png, then 48. A part that is not a
        // number gives 0, which no loaded icon matches.
        const int size = name.section(QLatin1Char('-'), 1).section(QLatin1Char('.'), 0, 0).toInt();
        const QImage icon(dir.filePath(name));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "corner is outside the rounded frame";
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        sizes.insert(size);
    }
    // The loop above checks only the files it finds; this one catches a missing size, and also a
    // folder without icons.
    for (int wanted : {16, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(wanted)) << wanted;
}

class HelpFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        html_ = ReadAll(kBinDir + QStringLiteral("/ORV14.hlp"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
        // help text being there.
        ASSERT_FALSE(html_.isEmpty());
        doc_.setHtml(QString::fromUtf8(html_));
        text_ = doc_.toPlainText();
    }
    QByteArray html_;
    QTextDocument doc_;
    QString text_;
};

TEST_F(HelpFile, IsTheProjectsHelpAsHtmlWithWorkingLinksAndNothingExternal)
{
    EXPECT_EQ(html_, ReadAll(QStringLiteral(ORV14_SOURCE_DIR "/data/ORV14.hlp")));
    EXPECT_TRUE(Qt::mightBeRichText(QString::fromUtf8(html_)));

    // Anchors and links are gathered over the whole document before they are compared, because a
    // link may point to an anchor further down.
    QSet<QString> anchors;
    QStringList links;
    int images = 0;
    for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (const QString& name : format.anchorNames())
                anchors.insert(name);
            if (!format.anchorHref().isEmpty())
                links << format.anchorHref();
            images += format.isImageFormat();
        }
    }
    EXPECT_EQ(images, 0) << "the help viewer has no pictures to show";
    EXPECT_FALSE(links.isEmpty());
    for (const QString& link : links) {
        ASSERT_TRUE(link.startsWith(QLatin1Char('#')))
            << link.toStdString() << " leaves the help file";
        // The leading # is cut off, as anchor names are stored without it: a link to #keys needs
        // an anchor called keys.
        EXPECT_TRUE(anchors.contains(link.mid(1))) << link.toStdString() << " leads nowhere";
    }
}

TEST_F(HelpFile, NamesTheProgramsOwnCaptionsKeysAndFiles)
{
    const char* const mentioned[] = {
        // captions as the windows show them
        "Choose Question Set",
        "Change Question Set",
        "Quit whole program",
        "Cancel",
        "Restart",
        "Do Stretch Images",
        "Do NOT stretch",
        "Right First Time",
        "Right Second Time",
        "Problems done",
        "Percent right first time",
        "Questions from:",
        "Sure? Really want to close the application?",
        "Unable to write to",
        // keys
        "1, 2, 3",
        "keypad",
        "Alt+Q",
        "Alt+R",
        "Alt+C",
        // files and limits
        "orv14ini.txt",
        "ORV14.hlp",
        "samples",
        ".bmp",
        ".jpg",
        ".jpeg",
        "at least six",
        "50",
    };
    // The search minds upper and lower case and runs over the text without its tags, so a caption
    // partly in bold is still found. A caption changed in the program has to change in this list
    // and in the help file too.
    for (const char* words : mentioned)
        EXPECT_TRUE(text_.contains(QLatin1String(words))) << words;
}

TEST_F(HelpFile, ListsEverySampleByItsAnswer)
{
    const QStringList names = QDir(kSampleDir).entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        // Only the last extension is cut off. A sample added to the folder fails here until the
        // help text names its answer.
        const QString answer = name.left(name.lastIndexOf(QLatin1Char('.')));
        EXPECT_TRUE(text_.contains(answer)) << answer.toStdString();
    }
}

} // namespace
