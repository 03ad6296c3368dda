#pragma once
// Writers for the picture files the build makes. Each writes beside the target first and
// renames, so an interrupted build never leaves a half-written picture that looks finished.

#include <QImage>
#include <string>

namespace orv14::artwork {

// A 24-bit uncompressed Windows bitmap, rows bottom-up and padded to four bytes.
bool WriteBmp24(const QImage& image, const std::string& path, std::string& error);

// A baseline JPEG written with libjpeg-turbo.
bool WriteJpeg(const QImage& image, const std::string& path, int quality, std::string& error);

// A PNG through Qt's built-in writer.
bool WritePng(const QImage& image, const std::string& path, std::string& error);

} // namespace orv14::artwork
