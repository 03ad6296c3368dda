// Build-time tool: draws the pictures that lie beside the program and the icon sizes.
//
//   orv14_artwork picture <file>...     each file's stem names the picture, its extension
//                                       (.bmp, .jpg, .jpeg) the format
//   orv14_artwork icon <size> <file.png>
#include "drawings.h"
#include "image_files.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kJpegQuality = 90;

int Usage()
{
    std::fputs("usage: orv14_artwork picture <file>...\n"
               "       orv14_artwork icon <size> <file.png>\n",
               stderr);
    return 2;
}

bool WritePicture(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    // The answer is everything before the last dot, as the quiz reads it.
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);

    const auto picture = orv14::artwork::DrawPicture(stem);
    if (!picture) {
        std::fprintf(stderr, "orv14_artwork: no drawing for \"%s\"\n", qPrintable(stem));
        return false;
    }
    std::string error;
    bool ok = false;
    if (extension == QLatin1String(".bmp")) {
        ok = orv14::artwork::WriteBmp24(*picture, path, error);
    } else if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")) {
        ok = orv14::artwork::WriteJpeg(*picture, path, kJpegQuality, error);
    } else {
        error = "unsupported extension \"" + extension.toStdString() + "\" for " + path;
    }
    if (!ok)
        std::fprintf(stderr, "orv14_artwork: %s\n", error.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string mode = argv[1];
    if (mode == "picture" && argc >= 3) {
        // For the main window's form, which is built but never shown: no display is needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        for (int i = 2; i < argc; ++i) {
            if (!WritePicture(argv[i]))
                return 1;
        }
        return 0;
    }
    if (mode == "icon" && argc == 4) {
        char* end = nullptr;
        const long size = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || size < 16 || size > 1024)
            return Usage();
        std::string error;
        if (!orv14::artwork::WritePng(orv14::artwork::DrawIcon(static_cast<int>(size)), argv[3],
                                      error)) {
            std::fprintf(stderr, "orv14_artwork: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
