#include "ImageView.h"

#include "Images.h"

namespace tavrel {

ImageView::ImageView(QWidget* parent) : QLabel(parent) {
    setScaledContents(true);
}

void ImageView::setImage(const QString& name) {
    imageName_ = name;
    setPixmap(name.isEmpty() ? QPixmap() : Images::named(name));
}

} // namespace tavrel
