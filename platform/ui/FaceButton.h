#pragma once

#include <QToolButton>

#include <functional>

class QPainter;

namespace tavrel {

// A tool button whose face is drawn in vectors at paint time, so it is sharp at whatever scale
// it shows (an enlarged window draws the screen through a scaled painter; an icon would be
// taken at the widget's own ratio and stretched).
class FaceButton : public QToolButton {
    Q_OBJECT
  public:
    // `draw` paints the face in a box of `faceSize`, which is fitted into the icon size.
    FaceButton(const QSizeF& faceSize, std::function<void(QPainter&)> draw,
               QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSizeF faceSize_;
    std::function<void(QPainter&)> draw_;
};

} // namespace tavrel
