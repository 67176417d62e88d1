#include "Button.h"

#include "Images.h"

namespace tavrel {

Button::Button(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
}

void Button::setImage(const QString& name) {
    imageName_ = name;
    refreshIcon();
}

void Button::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    refreshIcon();
}

void Button::refreshIcon() {
    if (imageName_.isEmpty()) {
        setIcon(QIcon());
        return;
    }
    // Drawn at the button's own size: an icon made at the artwork's natural size would stay
    // that small in a larger button (the tablet's record button).
    const QSize points = Images::fittedSize(imageName_, size());
    setIcon(Images::iconNamed(imageName_, points));
    setIconSize(points);
}

} // namespace tavrel
