#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QContextMenuEvent;
class QHelpEvent;
class QMouseEvent;
class QWheelEvent;

namespace tavrel {

// Shows the device's screen enlarged or shrunk inside the window: the screen's real widgets stay
// laid out at their size in points (under this lens), are drawn scaled into it, crisp at the
// monitor's density, and get the lens's mouse, wheel, context-menu and tool-tip events at the
// matching points. The keyboard goes to them directly: they hold the focus.
class ScreenLens : public QWidget {
    Q_OBJECT
  public:
    ScreenLens(QWidget* screen, QWidget* parent);

    // Where the screen shows in the lens and how much it is scaled there.
    void setPlacement(const QRect& area, double scale);
    QRect area() const { return area_; }
    double scale() const { return scale_; }

    // The letterbox bars' colour round the screen.
    static QColor barColour() { return QColor(24, 24, 27); }

    // Redraws the picture on the next turn of the event loop when the screen has changed.
    void scheduleRefresh();
    // Redraws the picture now; true when it changed.
    bool refresh();

    // Lens coordinates to the screen's, and back.
    QPointF toScreen(const QPointF& lensPoint) const;
    QPointF fromScreen(const QPointF& screenPoint) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QWidget* widgetAt(const QPointF& lensPoint, QPointF* local) const;
    void forwardMouse(QMouseEvent* event);
    void forwardWheel(QWheelEvent* event);
    void forwardContextMenu(QContextMenuEvent* event);
    bool showToolTip(QHelpEvent* event);

    QWidget* screen_;
    QRect area_;
    double scale_ = 1;
    QImage picture_;
    QPointer<QWidget> pressed_; // the widget a press went to takes the moves and the release
    QTimer refreshSoon_;
    bool refreshing_ = false;
};

} // namespace tavrel
