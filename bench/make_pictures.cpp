// Writes the benchmark's pictures into a folder: the same bytes on every run, so figures from
// different runs and machines compare. Files that already exist are kept.
//
//   orv14_bench_pictures <folder> [--share <k>/<n>] [group...]
//
// Groups: tiny, loads, bitmap, set50, set6, camera50, camera50tiny, camera100, prog100, memory,
// startup, natural100, colour (all when none is named). --share k/n makes only every n-th file
// from the k-th (0-based), so that n processes make a folder together; every file depends on
// nothing but its own seed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// A small, fast generator so that the content depends on nothing but the seed.
class XorShift {
public:
    explicit XorShift(std::uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) { }
    std::uint32_t Next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    int Below(int n) { return int(Next() % std::uint32_t(n)); }

private:
    std::uint32_t s_;
};

// A photograph-like scene: a sky-to-ground gradient, soft-edged discs and boxes, a patch of fine
// fabric-like texture, and per-channel sensor noise of the given strength (0: none).
class Scene {
public:
    Scene(int width, int height, std::uint32_t seed, int noise)
        : w_(width),
          h_(height),
          noise_(noise),
          rng_(seed)
    {
        XorShift pick(seed * 2654435761u + 1);
        top_ = {std::uint8_t(90 + pick.Below(80)), std::uint8_t(120 + pick.Below(80)),
                std::uint8_t(170 + pick.Below(80))};
        bottom_ = {std::uint8_t(40 + pick.Below(80)), std::uint8_t(60 + pick.Below(80)),
                   std::uint8_t(20 + pick.Below(60))};
        for (int i = 0; i < 14; ++i) {
            Shape s;
            s.disc = pick.Below(2) == 0;
            s.cx = pick.Below(width);
            s.cy = pick.Below(height);
            s.rx = width / 30 + pick.Below(width / 6);
            s.ry = s.disc ? s.rx : height / 30 + pick.Below(height / 5);
            s.colour = {std::uint8_t(pick.Below(256)), std::uint8_t(pick.Below(256)),
                        std::uint8_t(pick.Below(256))};
            shapes_.push_back(s);
        }
        texX_ = pick.Below(width / 2);
        texY_ = pick.Below(height / 2);
        texW_ = width / 4;
        texH_ = height / 4;
    }

    // One row of RGB triples.
    void Row(int y, std::uint8_t* out)
    {
        const double t = double(y) / std::max(1, h_ - 1);
        for (int x = 0; x < w_; ++x) {
            const double u = double(x) / std::max(1, w_ - 1);
            const double k = t * 0.8 + u * 0.2;
            float c[3] = {float(top_.r + (bottom_.r - top_.r) * k),
                          float(top_.g + (bottom_.g - top_.g) * k),
                          float(top_.b + (bottom_.b - top_.b) * k)};
            Put(out + 3 * x, c);
        }
        for (const Shape& s : shapes_) {
            const int dy = y - s.cy;
            if (dy <= -s.ry || dy >= s.ry)
                continue;
            int half = s.rx;
            if (s.disc)
                half = int(std::sqrt(double(s.rx) * s.rx - double(dy) * dy));
            const int x0 = std::max(0, s.cx - half), x1 = std::min(w_, s.cx + half);
            for (int x = x0; x < x1; ++x) {
                // A soft shading across the shape, as light falls on a real object.
                const float shade = 0.75f + 0.25f * float(x - s.cx + half) / float(2 * half + 1);
                float c[3] = {s.colour.r * shade, s.colour.g * shade, s.colour.b * shade};
                Put(out + 3 * x, c);
            }
        }
        if (y >= texY_ && y < texY_ + texH_) {
            for (int x = texX_; x < std::min(w_, texX_ + texW_); ++x) {
                const int v = ((x / 3 + y / 5) & 1) ? 60 : -60;
                float c[3] = {float(out[3 * x] + v), float(out[3 * x + 1] + v),
                              float(out[3 * x + 2] + v)};
                Put(out + 3 * x, c);
            }
        }
        if (noise_ > 0) {
            for (int i = 0; i < 3 * w_; ++i) {
                // A triangular distribution, as the sum of two uniform draws.
                const std::uint32_t r = rng_.Next();
                const int n = int((r & 0xFF) + ((r >> 8) & 0xFF)) - 255;
                out[i] = Clamp(out[i] + n * noise_ / 255);
            }
        }
    }

private:
    struct Shape {
        bool disc;
        int cx, cy, rx, ry;
        Rgb colour;
    };
    static std::uint8_t Clamp(float v)
    {
        return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
    static std::uint8_t Clamp(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }
    static void Put(std::uint8_t* p, const float* c)
    {
        p[0] = Clamp(c[0]);
        p[1] = Clamp(c[1]);
        p[2] = Clamp(c[2]);
    }

    int w_, h_, noise_;
    XorShift rng_;
    Rgb top_{}, bottom_{};
    std::vector<Shape> shapes_;
    int texX_ = 0, texY_ = 0, texW_ = 0, texH_ = 0;
};

struct JpegKind {
    int quality = 90;
    bool progressive = false;
    bool exif = false; // a camera's Exif segment
    int orientation = 1; // its orientation tag
    int restartRows = 0; // restart markers every so many rows of MCUs, as many cameras write
    bool h2v1 = false; // chroma halved across only (4:2:2), as many system cameras write
    std::string icc = {}; // an embedded colour profile (APP2), as cameras write Adobe RGB
};

// The smallest Exif segment a camera writes that carries the orientation (1, upright).
const std::uint8_t kExifOrientation1[] = {
    'E',  'x',  'i', 'f', 0, 0, // Exif header
    'I',  'I',  42,  0,   8, 0, 0, 0, // TIFF header, little-endian, IFD at 8
    1,    0, // one entry
    0x12, 0x01, 3,   0,   1, 0, 0, 0, 1, 0, 0, 0, // Orientation, SHORT, 1 value: 1
    0,    0,    0,   0, // no next IFD
};

void WriteJpeg(const fs::path& path, int width, int height, std::uint32_t seed, int noise,
               JpegKind kind)
{
    const fs::path part = path.string() + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + part.string());
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c); // YCbCr 4:2:0, as phones write
    if (kind.h2v1)
        c.comp_info[0].v_samp_factor = 1;
    jpeg_set_quality(&c, kind.quality, TRUE);
    if (kind.progressive)
        jpeg_simple_progression(&c);
    c.restart_in_rows = kind.restartRows;
    jpeg_start_compress(&c, TRUE);
    if (kind.exif) {
        std::uint8_t exif[sizeof kExifOrientation1];
        std::copy(std::begin(kExifOrientation1), std::end(kExifOrientation1), exif);
        exif[24] = std::uint8_t(kind.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    if (!kind.icc.empty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(kind.icc.data()),
                               unsigned(kind.icc.size()));
    Scene scene(width, height, seed, noise);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    while (c.next_scanline < c.image_height) {
        scene.Row(int(c.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + part.string());
    fs::rename(part, path);
}

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A 24-bit bottom-up Windows bitmap, as most programs write them.
void WriteBmp(const fs::path& path, int width, int height, std::uint32_t seed)
{
    const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) / 4 * 4;
    const std::uint32_t dataSize = stride * std::uint32_t(height);
    std::vector<std::uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    Put32(head, 54 + dataSize);
    Put32(head, 0);
    Put32(head, 54);
    Put32(head, 40);
    Put32(head, std::uint32_t(width));
    Put32(head, std::uint32_t(height));
    Put16(head, 1);
    Put16(head, 24);
    Put32(head, 0);
    Put32(head, dataSize);
    Put32(head, 2835);
    Put32(head, 2835);
    Put32(head, 0);
    Put32(head, 0);

    // The scene is made top to bottom, the file stores rows bottom to top: build it in memory.
    std::vector<std::uint8_t> data(dataSize);
    Scene scene(width, height, seed, 6);
    std::vector<std::uint8_t> rgb(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        scene.Row(y, rgb.data());
        std::uint8_t* out = data.data() + std::size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = rgb[3 * x + 2];
            out[3 * x + 1] = rgb[3 * x + 1];
            out[3 * x + 2] = rgb[3 * x];
        }
    }
    const fs::path part = path.string() + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f || std::fwrite(head.data(), 1, head.size(), f) != head.size()
        || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + part.string());
    fs::rename(part, path);
}

// Rewrites the frame header's size, the data staying that of the picture written.
void DeclareSize(const fs::path& path, int width, int height)
{
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<std::uint8_t> head(4096);
    const std::size_t n = std::fread(head.data(), 1, head.size(), f);
    for (std::size_t i = 0; i + 9 < n; ++i)
        if (head[i] == 0xFF && (head[i + 1] == 0xC2 || head[i + 1] == 0xC0)) {
            const std::uint8_t size[4] = {std::uint8_t(height >> 8), std::uint8_t(height),
                                          std::uint8_t(width >> 8), std::uint8_t(width)};
            std::fseek(f, long(i + 5), SEEK_SET);
            std::fwrite(size, 1, 4, f);
            break;
        }
    std::fclose(f);
}

// Debian's Adobe RGB profile (colord-data, which scripts/setup.sh installs).
std::string AdobeRgbProfile()
{
    const char* path = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        throw std::runtime_error(std::string("cannot read ") + path + " (colord-data)");
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// Which of the files this process makes: every n-th, from the k-th.
int gShareK = 0, gShareN = 1, gFileIndex = 0;

template <class Make> void Once(const fs::path& path, Make make)
{
    if (gFileIndex++ % gShareN != gShareK || fs::exists(path))
        return;
    fs::create_directories(path.parent_path());
    std::printf("  making %s\n", path.c_str());
    std::fflush(stdout);
    make(path);
}

std::string Numbered(const char* prefix, int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s %02d.jpg", prefix, i);
    return name;
}

// Camera photos as they come: half 4:2:2, half 4:2:0; of each sampling a quarter progressive
// and a quarter turned by their Exif orientation (6 or 8); about half with a restart marker on
// every row of MCUs, as many cameras write, and half without, as phones write. `k` counts the
// photos of one sampling, so that each sampling gets every kind.
JpegKind CameraKind(int i)
{
    const int j = i - 1, k = j / 2;
    JpegKind kind{90, k % 4 == 3, true, 1, (k + k / 4) % 2 == 0 ? 1 : 0, j % 2 == 0};
    if (k % 4 == 1)
        kind.orientation = (k / 4) % 2 == 0 ? 6 : 8;
    return kind;
}

} // namespace

int main(int argc, char** argv)
{
    const auto usage = [&] {
        std::fprintf(stderr, "usage: %s <folder> [--share <k>/<n>] [group...]\n", argv[0]);
        return 2;
    };
    if (argc < 2)
        return usage();
    std::set<std::string> groups;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--share") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d/%d", &gShareK, &gShareN) != 2 || gShareN < 1
                || gShareK < 0 || gShareK >= gShareN)
                return usage();
        } else {
            groups.insert(argv[i]);
        }
    }
    const auto wanted = [&](const char* group) { return groups.empty() || groups.count(group); };
    try {
        const fs::path dir = argv[1];
        if (wanted("tiny")) {
            Once(dir / "tiny16.jpg", [](const fs::path& p) {
                WriteJpeg(p, 16, 16, 6, 4, {90, false, false});
            });
            Once(dir / "tiny16.bmp", [](const fs::path& p) { WriteBmp(p, 16, 16, 8); });
            Once(dir / "empty.bin",
                 [](const fs::path& p) { std::fclose(std::fopen(p.c_str(), "wb")); });
        }
        // Single pictures.
        if (wanted("loads")) {
            Once(dir / "base24.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 1, 4, {90, false, false});
            });
            Once(dir / "noisy24.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 2, 40, {92, false, true});
            });
            Once(dir / "prog24.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 3, 16, {88, true, false});
            });
            Once(dir / "mid12.jpg", [](const fs::path& p) {
                WriteJpeg(p, 4000, 3000, 4, 10, {90, false, false});
            });
            Once(dir / "small2.jpg", [](const fs::path& p) {
                WriteJpeg(p, 1920, 1080, 5, 6, {90, false, false});
            });
        }
        // One camera photo with an Adobe RGB profile and the same photo without; a tiny photo
        // from the same camera.
        if (wanted("colour")) {
            Once(dir / "adobe16.jpg", [](const fs::path& p) {
                JpegKind kind{90, false, true};
                kind.icc = AdobeRgbProfile();
                WriteJpeg(p, 16, 16, 801, 4, kind);
            });
            Once(dir / "untagged24.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 800, 26, {90, false, true});
            });
            Once(dir / "adobe24.jpg", [](const fs::path& p) {
                JpegKind kind{90, false, true};
                kind.icc = AdobeRgbProfile();
                WriteJpeg(p, 6000, 4000, 800, 26, kind);
            });
        }
        if (wanted("bitmap"))
            Once(dir / "big.bmp", [](const fs::path& p) { WriteBmp(p, 6000, 4000, 7); });
        // Question sets: fifty 24-megapixel baseline pictures; six of them, and six 16 x 16 ones.
        const auto question = [](int i) {
            return [i](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 100 + i, 4, {90, false, false});
            };
        };
        if (wanted("set50"))
            for (int i = 1; i <= 50; ++i)
                Once(dir / "set50" / Numbered("Question", i), question(i));
        if (wanted("set6"))
            for (int i = 1; i <= 6; ++i) {
                Once(dir / "set6" / Numbered("Question", i), question(i));
                Once(dir / "set6tiny" / Numbered("Question", i), [i](const fs::path& p) {
                    WriteJpeg(p, 16, 16, 200 + i, 4, {90, false, false});
                });
            }
        // Camera sets: fifty noisy 8 MB-class 24 MP photos, fifty distinct 100 MP ones, and fifty
        // 16 x 16 ones of the same kinds.
        if (wanted("camera50"))
            for (int i = 1; i <= 50; ++i)
                Once(dir / "camera50" / Numbered("Photo", i), [i](const fs::path& p) {
                    WriteJpeg(p, 6000, 4000, 300 + i, 26, CameraKind(i));
                });
        if (wanted("camera100"))
            for (int i = 1; i <= 50; ++i)
                Once(dir / "camera100" / Numbered("Photo", i), [i](const fs::path& p) {
                    WriteJpeg(p, 12240, 8160, 400 + i, 26, CameraKind(i));
                });
        // Fifty distinct 100 MP progressive photos, the hardest to show at their own size: the
        // camera kinds' samplings and restart markers, every one progressive.
        if (wanted("prog100"))
            for (int i = 1; i <= 50; ++i)
                Once(dir / "prog100" / Numbered("Photo", i), [i](const fs::path& p) {
                    JpegKind kind = CameraKind(i);
                    kind.progressive = true;
                    WriteJpeg(p, 12240, 8160, 800 + i, 26, kind);
                });
        if (wanted("camera50tiny"))
            for (int i = 1; i <= 50; ++i)
                Once(dir / "camera50tiny" / Numbered("Photo", i),
                     [i](const fs::path& p) { WriteJpeg(p, 16, 16, 500 + i, 4, CameraKind(i)); });
        // For the start-up: fifty 24 MP photos of one kind, so that whichever comes first, one
        // fitted decode of it costs about the same: 4:2:2 baseline without restart markers.
        if (wanted("startup"))
            for (int i = 1; i <= 50; ++i)
                Once(dir / "startup50" / Numbered("Photo", i), [i](const fs::path& p) {
                    WriteJpeg(p, 6000, 4000, 700 + i, 26, {90, false, true, 1, 0, true});
                });
        // A 100 MP progressive camera photo at its own size, without and with restart markers.
        if (wanted("natural100")) {
            Once(dir / "prog100.jpg", [](const fs::path& p) {
                WriteJpeg(p, 12240, 8160, 450, 26, {90, true, true});
            });
            Once(dir / "prog100_rst.jpg", [](const fs::path& p) {
                WriteJpeg(p, 12240, 8160, 450, 26, {90, true, true, 1, 1});
            });
        }
        // The same content baseline and progressive, at 4:2:0 and 4:2:2; a 160 MP progressive
        // photo; one picture turned and upright; a tiny file whose header declares a huge
        // progressive picture.
        if (wanted("memory")) {
            Once(dir / "same_base24.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 600, 26, {90, false, false});
            });
            Once(dir / "same_prog24.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 600, 26, {90, true, false});
            });
            Once(dir / "same_base422_24.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 600, 26, {90, false, false, 1, 0, true});
            });
            Once(dir / "same_prog422_24.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 600, 26, {90, true, false, 1, 0, true});
            });
            Once(dir / "prog160.jpg", [](const fs::path& p) {
                WriteJpeg(p, 12600, 12600, 601, 16, {88, true, false});
            });
            Once(dir / "upright1.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 602, 26, {90, false, true, 1, 1});
            });
            Once(dir / "turned6.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 602, 26, {90, false, true, 6, 1});
            });
            Once(dir / "turned6_norst.jpg", [](const fs::path& p) {
                WriteJpeg(p, 6000, 4000, 602, 26, {90, false, true, 6, 0});
            });
            Once(dir / "bomb_prog.jpg", [](const fs::path& p) {
                WriteJpeg(p, 400, 300, 603, 4, {75, true, false});
                DeclareSize(p, 65500, 2442);
            });
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orv14_bench_pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
