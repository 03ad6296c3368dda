#pragma once
// Shared by the decoders: what to decode (the plan), and where decoded rows go (row sinks).

#include "picture/picture.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv14::picture_internal {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Reasons shared by both decoders.
std::string SizeLimitReason(std::int64_t width, std::int64_t height, std::int64_t maxPixels);
std::string ZeroSizeReason();
std::string NoMemoryReason();
// More than the whole of the decodes' memory budget, which holds `budget` bytes.
std::string OverBudgetReason(std::int64_t need, std::int64_t budget);
// Empty when the size passes every limit (`maxPixels`: the request's).
std::string CheckPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels);

// What a decoder must produce for one request, worked out from the header alone.
struct Plan {
    enum class Kind {
        Region, // decode `region` at full scale (natural size, or a picture to be enlarged)
        Reduce, // decode the whole picture and area-average it to `reduceTo`
    };
    Kind kind = Kind::Region;
    Size source; // the stored size, before orientation
    int orientation = 1;
    Size natural; // after orientation
    Size box;
    Rect region; // Region: in stored (source) coordinates
    Size reduceTo; // Reduce: in stored orientation, device pixels
    Size device; // the final image, upright, in device pixels
    double dpr = 1.0;
};

// Empty optional and a reason when the request cannot be met (e.g. the fitted size is too large).
std::optional<Plan> MakePlan(Size source, int orientation, const DisplayRequest& request,
                             std::string* reason);

// Receives decoded rows in stored coordinates: `count` pixels from column x0 of row y, as
// premultiplied ARGB32 words. Sinks allocate everything up front: Row never throws.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual bool WantsRow(int y) const noexcept = 0;
    virtual void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept = 0;
};

// Keeps a rectangle of the stored picture, pixel for pixel.
class RegionSink final : public RowSink {
public:
    RegionSink(Rect rect, bool opaque);
    bool ok() const { return !image_.isNull(); }
    std::int64_t Bytes() const { return image_.sizeInBytes(); }
    bool WantsRow(int y) const noexcept override;
    void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept override;
    QImage Take();

private:
    Rect rect_;
    QImage image_;
};

// What one output pixel covers along one side: the cells [from, to) wholly, and at most one cell
// cut by each of its edges (or cut short by the picture's), with the part of it that lies inside,
// as a fraction of a whole cell. The JPEG rows' reducer and the bitmap's each fill it their own
// way.
struct CoverSpan {
    int from = 0;
    int to = 0;
    int left = -1;
    float leftPart = 0;
    int right = -1;
    float rightPart = 0;
};

// Exact area average of a picture whose decoded pixels each stand for a cell of `cell` stored
// pixels (8/M for a DCT-scaled JPEG, 1 otherwise; the last cell is cut at the picture's edge).
// Rows may come in any order, each once; pixels a row leaves out count as transparent black.
class AreaReduceSink final : public RowSink {
public:
    AreaReduceSink(Size stored, int cell, Size decoded, Size out, bool opaque);
    bool ok() const { return ok_; }
    // What it holds: the output and its per-row and per-column tables.
    std::int64_t Bytes() const;
    // The same, before it is made.
    static std::int64_t BytesFor(Size decoded, Size out);
    bool WantsRow(int y) const noexcept override;
    void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept override;
    QImage Take();

private:
    using Span = CoverSpan;
    static std::vector<Span> Spans(int stored, int cell, int decoded, int out);
    // The channels of one pixel, in its word's byte order (B, G, R, A on a little-endian machine).
    struct alignas(16) Quad {
        float c[4];
    };
    void ReduceAcross(const std::uint32_t* row) noexcept;

    Size decoded_;
    Size out_;
    bool opaque_;
    bool ok_ = false;
    std::vector<Span> columns_;
    // Per decoded row y, entries rowFirst_[y] to rowFirst_[y + 1]: the output rows it adds to,
    // and its weight there (which also turns column sums in cells into averages).
    std::vector<int> rowFirst_;
    std::vector<int> rowTarget_;
    std::vector<float> rowWeight_;
    std::unique_ptr<std::uint32_t[]> padded_; // a row given in part, widened with transparent black
    std::unique_ptr<Quad[]> line_; // one decoded row reduced across
    std::unique_ptr<Quad[]> acc_; // the output; a row is written by its first addition
    std::vector<unsigned char> started_; // per output row
};

// The upright picture from a decoded stored-orientation image covering `rect` of a stored picture
// of size `stored`.
QImage Orient(const QImage& image, Rect rect, Size stored, int orientation);

// What the plan's sink (for Reduce: fed a decoded picture of size `decoded`) and Finish allocate,
// beside the decoder's own buffers: the part of a decode's memory that does not depend on the kind
// of file.
std::int64_t PlanBytes(const Plan& plan, Size decoded);

// The final steps shared by both decoders: orientation, enlargement to the device size and the
// device pixel ratio.
DisplayPicture Finish(const Plan& plan, QImage decoded);

// The decoders, from an open stream at the picture's first byte.
DisplayPicture LoadJpeg(std::FILE* file, const DisplayRequest& request);
DisplayPicture LoadBmp(std::FILE* file, const DisplayRequest& request);

DisplayPicture Failure(std::string reason);

} // namespace orv14::picture_internal
