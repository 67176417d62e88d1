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
    setIcon(Images::iconNamed(imageName_));
    setIconSize(size());
}

} // namespace tavrel
