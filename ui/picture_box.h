#pragma once
// The picture box: draws its picture from its top-left corner, at the size it is given. The frame
// around it stands for the picture.

#include <QFrame>
#include <QImage>
#include <QWidget>

namespace orv14 {

class PictureBox : public QWidget {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void clear();
    // Fitted to the box: a picture of another size is scaled smoothly to fill it.
    void setFitted(bool fitted) { fitted_ = fitted; }
    bool fitted() const { return fitted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    bool fitted_ = false;
};

// Read by screen readers as the picture, not as a frame; its form gives it its place in the
// keyboard order so that they can reach it.
class PictureFrame : public QFrame {
    Q_OBJECT

public:
    explicit PictureFrame(QWidget* parent = nullptr);
};

} // namespace orv14
