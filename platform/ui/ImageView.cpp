#include "ImageView.h"

#include "Images.h"

#include <QPainter>

namespace tavrel {

ImageView::ImageView(QWidget* parent) : QLabel(parent) {
    setScaledContents(true);
}

void ImageView::setImage(const QString& name) {
    imageName_ = name;
    setPixmap(name.isEmpty() ? QPixmap() : Images::named(name));
}

void ImageView::paintEvent(QPaintEvent* event) {
    if (imageName_.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    // Rendered for the pixels it covers, enlarged window or not (the label would stretch a
    // picture made at its own ratio).
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Images::draw(painter, QRectF(contentsRect()), imageName_);
}

} // namespace tavrel
