#pragma once
// The picture box: draws its picture from its top-left corner, at the size it is given.

#include <QImage>
#include <QWidget>

namespace orv14 {

class PictureBox : public QWidget {
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void clear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace orv14
