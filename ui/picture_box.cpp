#include "ui/picture_box.h"

#include <QPainter>

namespace orv14 {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureBox::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void PictureBox::clear()
{
    image_ = QImage();
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter painter(this);
    // The loader prepares the picture at the box's size in device pixels; anything else (a picture
    // enlarged to fill the box) is scaled smoothly here.
    const QSizeF logical = image_.deviceIndependentSize();
    if (qRound(logical.width()) == width() && qRound(logical.height()) == height()) {
        painter.drawImage(QPointF(0, 0), image_);
    } else if (property("fitted").toBool()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, width(), height()), image_);
    } else {
        painter.drawImage(QPointF(0, 0), image_);
    }
}

} // namespace orv14
