// The start-up's first picture is decoded before the program's QApplication exists. Qt takes the
// first thread that touches its thread data for the main thread; were that a decoding worker, the
// window's own thread would not be Qt's main thread, and its painting would lag by seconds. This
// executable has no QApplication of its own for that reason, and nothing here touches Qt before
// the early start.
#include <QCoreApplication>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "ui/first_picture.h"

using namespace orv14;

namespace {

std::vector<QString> gWarnings;

void Keep(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gWarnings.push_back(message);
}

// A Windows bitmap of one colour, written without Qt.
std::string Bitmap(int width, int height, std::uint8_t shade)
{
    const auto le = [](std::string& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    const int row = (width * 3 + 3) / 4 * 4;
    std::string out = "BM";
    le(out, 54 + row * height, 4);
    le(out, 0, 4);
    le(out, 54, 4);
    le(out, 40, 4);
    le(out, width, 4);
    le(out, height, 4);
    le(out, 1, 2);
    le(out, 24, 2);
    le(out, 0, 4);
    le(out, row * height, 4);
    le(out, 2835, 4);
    le(out, 2835, 4);
    le(out, 0, 4); // colours in the palette: none
    le(out, 0, 4);
    out.append(std::size_t(row) * height, char(shade));
    return out;
}

} // namespace

TEST(FirstPictureBeforeQt, TheThreadThatStartsItStaysQtsMainThread)
{
    orv14::testing::TempDir dir;
    for (int i = 0; i < 6; ++i)
        dir.write("set/Shade " + std::to_string(i) + ".bmp", Bitmap(64, 48, std::uint8_t(40 * i)));
    dir.write("orv14ini.txt", "[Questions]\nWhere=" + dir.folder() + "set/\n");

    const std::string folder = dir.folder();
    const StdRandomSource seeded(7);
    StartedPictures started = StartFirstPicture([folder] { return folder; }, seeded);
    ASSERT_FALSE(started.first.empty());
    // The worker has done all it does to the picture before Qt is set up, as on a quick machine.
    const auto picture =
        started.preparer->Fetch(started.first, started.key, std::chrono::seconds(60));
    ASSERT_TRUE(picture && picture->ok) << (picture ? picture->reason : "not decoded");

    qInstallMessageHandler(Keep);
    int argc = 1;
    char name[] = "first_picture_before_qt_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    for (const QString& warning : gWarnings)
        EXPECT_FALSE(warning.contains(QStringLiteral("main() thread"))) << warning.toStdString();
}
