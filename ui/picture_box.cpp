#include "ui/picture_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace orv14 {

namespace {

QAccessibleInterface* PictureFrameAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(PictureFrame::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) { }

void PictureBox::setImage(const QImage& image)
{
    image_ = image;
    // A picture covers every visible pixel of the box, so nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent, !image_.isNull() && !image_.hasAlphaChannel());
    update();
}

void PictureBox::clear()
{
    image_ = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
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
    } else if (fitted_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, width(), height()), image_);
    } else {
        painter.drawImage(QPointF(0, 0), image_);
    }
}

// Screen readers ask for the frame's interface once, when it is given its accessible name; the
// factory is in place before any frame is made.
PictureFrame::PictureFrame(QWidget* parent) : QFrame(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(PictureFrameAccessible);
        return true;
    }();
    (void)factoryInstalled;
}

} // namespace orv14
