/*
 * Draws pictures and an icon in memory with QPainter and returns them as QImage values.
 * DrawPicture compares a stem with the built-in colours first, giving a plain Canvas of the form's
 * box size, then with the Samples table, whose row goes to DrawShape for scaling, centring and
 * painting. The outline functions return a bare path and know nothing of picture sizes. DrawIcon
 * stands apart and paints on its own grid. The box size and the table are function statics, built
 * on first use.
 */
#include "drawings.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>
#include <cmath>
#include <functional>

#include "engine/built_in_set.h"
#include "ui/designed_form.h"

namespace orv14::artwork {
namespace {

// The picture box of the main window, as its form places it; the plain colours fill it exactly.
QSize BoxSize()
{
    static const QSize box =
        DesignedForm(QStringLiteral("orv14f1")).Place(QStringLiteral("Image1")).size();
    return box;
}

QImage Canvas(int width, int height, QColor background)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A QImage made from a size alone has undefined pixels until it is filled.
    image.fill(background);
    return image;
}

// Shapes are drawn around the origin in any units; each is scaled to fill most of its
// picture, so a table row only says what to draw, not where.
using ShapeFn = std::function<QPainterPath()>;

QImage DrawShape(int width, int height, QColor background, QColor fill, const ShapeFn& shape)
{
    constexpr double kMargin = 0.8;
    const QPainterPath path = shape();
    const QRectF bounds = path.boundingRect();
    QImage image = Canvas(width, height, background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width / 2.0, height / 2.0);
    // The smaller ratio wins, so the shape keeps its proportions and fits both ways. The square,
    // 160 units a side in 200 x 150 pixels, has ratios 1.0 and 0.75, so its side becomes 120
    // pixels.
    const double scale =
        std::min(width * kMargin / bounds.width(), height * kMargin / bounds.height());
    painter.scale(scale, scale);
    // The transforms act on a point in the reverse of the call order: centre the shape on the
    // origin, scale it, then move it to the middle of the picture.
    painter.translate(-bounds.center());
    // The pen width is in shape units and is scaled too: 4 units are 3 pixels at a scale of 0.75.
    painter.setPen(QPen(fill.darker(160), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPath(path);
    return image;
}

QPainterPath RegularPolygon(int corners, double radius, double firstAngleDegrees,
                            double innerRadius = 0)
{
    QPolygonF points;
    // A positive inner radius doubles the points and makes a star: 5 corners give 10 points 36
    // degrees apart, at 98 and 40 units by turns. As y grows downwards, a first angle of -90
    // points up.
    const int steps = innerRadius > 0 ? corners * 2 : corners;
    for (int i = 0; i < steps; ++i) {
        const double r = (innerRadius > 0 && i % 2 == 1) ? innerRadius : radius;
        const double angle = (firstAngleDegrees + 360.0 * i / steps) * M_PI / 180.0;
        points << QPointF(r * std::cos(angle), r * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    return path;
}

QPainterPath Polygon(std::initializer_list<QPointF> corners)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(corners)));
    path.closeSubpath();
    return path;
}

QPainterPath Circle()
{
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), 95, 95);
    return path;
}

QPainterPath Moon()
{
    QPainterPath disc;
    disc.addEllipse(QPointF(0, 0), 95, 95);
    QPainterPath bite;
    // The bite lies up and to the right of the disc, which leaves a crescent at the lower left.
    bite.addEllipse(QPointF(45, -25), 85, 85);
    return disc.subtracted(bite);
}

QPainterPath Heart()
{
    QPainterPath path;
    // Starts at the bottom tip, climbs the left side to the notch at (0, -55) and returns down the
    // right as a mirror image.
    path.moveTo(0, 90);
    path.cubicTo(-60, 40, -100, 5, -100, -40);
    path.cubicTo(-100, -80, -70, -95, -50, -95);
    path.cubicTo(-25, -95, -5, -80, 0, -55);
    path.cubicTo(5, -80, 25, -95, 50, -95);
    path.cubicTo(70, -95, 100, -80, 100, -40);
    path.cubicTo(100, 5, 60, 40, 0, 90);
    path.closeSubpath();
    return path;
}

struct Sample {
    const char* stem;
    int width;
    int height;
    QColor background;
    QColor fill;
    ShapeFn shape;
};

// The array size must follow the number of rows: with too few rows the rest would have a null stem
// and an empty shape function.
const std::array<Sample, 10>& Samples()
{
    // Sizes differ on purpose: some fill the box, some are enlarged, some reduced.
    static const std::array<Sample, 10> samples{{
        {"Arrow", 400, 300, QColor(0xDDEEFF), QColor(0xF57C00),
         [] {
             return Polygon(
                 {{-95, -30}, {20, -30}, {20, -75}, {95, 0}, {20, 75}, {20, 30}, {-95, 30}});
         }},
        {"Circle", 320, 240, QColor(0xFFF8E1), QColor(0xE53935), Circle},
        {"Cross", 300, 300, QColor(0xF1F8E9), QColor(0x2E7D32),
         [] {
             return Polygon({{-30, -95},
                             {30, -95},
                             {30, -30},
                             {95, -30},
                             {95, 30},
                             {30, 30},
                             {30, 95},
                             {-30, 95},
                             {-30, 30},
                             {-95, 30},
                             {-95, -30},
                             {-30, -30}});
         }},
        {"Diamond", 240, 320, QColor(0xFCE4EC), QColor(0x8E24AA),
         [] {
             return Polygon({{0, -98}, {62, 0}, {0, 98}, {-62, 0}});
         }},
        {"Heart", 640, 480, QColor(0xFFEBEE), QColor(0xD81B60), Heart},
        {"Hexagon", 320, 240, QColor(0xE0F7FA), QColor(0x00838F),
         [] { return RegularPolygon(6, 95, 0); }},
        {"Moon", 320, 240, QColor(0x1A237E), QColor(0xFFEE58), Moon},
        {"Square", 200, 150, QColor(0xECEFF1), QColor(0x1E88E5),
         [] {
             return Polygon({{-80, -80}, {80, -80}, {80, 80}, {-80, 80}});
         }},
        {"Star", 500, 300, QColor(0x0D47A1), QColor(0xFFC107),
         [] { return RegularPolygon(5, 98, -90, 40); }},
        {"Triangle", 320, 240, QColor(0xFFFDE7), QColor(0x3949AB),
         [] {
             return Polygon({{0, -90}, {95, 75}, {-95, 75}});
         }},
    }};
    return samples;
}

} // namespace

std::optional<QImage> DrawPicture(const QString& stem)
{
    for (const BuiltInPicture& picture : kBuiltInPictures) {
        // The built-in names are cut at their first dot before the comparison, which is
        // case-sensitive.
        if (stem == QString::fromLatin1(picture.file).section(QLatin1Char('.'), 0, 0))
            return Canvas(BoxSize().width(), BoxSize().height(), QColor(QRgb(picture.rgb)));
    }
    for (const Sample& sample : Samples()) {
        if (stem == QLatin1String(sample.stem))
            return DrawShape(sample.width, sample.height, sample.background, sample.fill,
                             sample.shape);
    }
    return std::nullopt;
}

QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 256.0, size / 256.0);
    painter.setPen(Qt::NoPen);

    // Frame
    painter.setBrush(QColor(0x2F4F7F));
    painter.drawRoundedRect(QRectF(16, 16, 224, 224), 36, 36);
    // The picture: sky, hill, sun
    painter.setBrush(QColor(0x9ED8F5));
    painter.drawRect(QRectF(40, 40, 176, 112));
    QPainterPath hill;
    hill.moveTo(40, 152);
    hill.lineTo(40, 124);
    hill.quadTo(104, 84, 216, 132);
    hill.lineTo(216, 152);
    hill.closeSubpath();
    painter.setBrush(QColor(0x4CAF50));
    painter.drawPath(hill);
    painter.setBrush(QColor(0xFFD23F));
    painter.drawEllipse(QPointF(176, 76), 18, 18);
    // Three answer buttons, the middle one marked wrong
    const std::array<QColor, 3> buttons{QColor(0xF5F5F5), QColor(0xE53935), QColor(0xF5F5F5)};
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(buttons[i]);
        // The buttons start at 40, 104 and 168; the last ends at 216, level with the picture's
        // right edge.
        painter.drawRoundedRect(QRectF(40 + 64 * i, 172, 48, 44), 6, 6);
    }
    return image;
}

} // namespace orv14::artwork
