#include "Button.h"

#include "Images.h"

#include <QStyleOptionButton>
#include <QStylePainter>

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

void Button::paintEvent(QPaintEvent* event) {
    if (imageName_.isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The face is drawn here, for the pixels it covers: the style would take the icon at the
    // widget's own ratio, stretched when the window shows the screen enlarged.
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    QRectF face(QPointF(0, 0), QSizeF(iconSize()));
    face.moveCenter(QRectF(rect()).center());
    if (face.isEmpty())
        return;
    if (isEnabled()) {
        Images::draw(painter, face, imageName_);
        return;
    }
    const qreal ratio = Images::pixelRatio(painter);
    QPixmap drawn((face.size() * ratio).toSize());
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    {
        QPainter onto(&drawn);
        Images::draw(onto, QRectF(QPointF(), face.size()), imageName_);
    }
    painter.drawPixmap(face, style()->generatedIconPixmap(QIcon::Disabled, drawn, &option),
                       QRectF(QPointF(), QSizeF(drawn.size())));
}

} // namespace tavrel
