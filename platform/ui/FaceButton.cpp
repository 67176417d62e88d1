/*
 * Paints a tool button's frame with its icon and text removed, then has the stored callback draw
 * the face centred over it through a scaled painter, at half opacity when disabled.
 */
#include "FaceButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <utility>

namespace tavrel {

FaceButton::FaceButton(const QSizeF& faceSize, std::function<void(QPainter&)> draw, QWidget* parent)
    : QToolButton(parent), faceSize_(faceSize), draw_(std::move(draw)) {}

void FaceButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (!draw_ || faceSize_.isEmpty())
        return;
    // The face keeps its aspect inside the icon size: a 20×10 face in a 24×24 icon shows at 24×12,
    // and the callback draws in face units through a 1.2 scale.
    const QSizeF shown = faceSize_.scaled(QSizeF(iconSize()), Qt::KeepAspectRatio);
    QRectF face(QPointF(0, 0), shown);
    face.moveCenter(QRectF(rect()).center());
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    painter.translate(face.topLeft());
    painter.scale(shown.width() / faceSize_.width(), shown.height() / faceSize_.height());
    draw_(painter);
}

} // namespace tavrel
