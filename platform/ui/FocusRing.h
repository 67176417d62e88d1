#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace tavrel {

// A clear keyboard focus ring round the widget that has the focus inside `scope`: a 2-point white
// band with a 1-point dark outer edge, so it stands out on a blue button, a dark bar and a white
// list alike, drawn over whatever style the widget has (style sheets, drawn faces). It is a child
// of the scope laid over the widget and passes clicks on. It follows focus the keyboard or the code
// gave; a click leaves none, except on text fields, where the ring marks where typing goes. A
// table's ring goes round its selected row, which the row draws itself.
class FocusRing : public QWidget {
    Q_OBJECT
  public:
    explicit FocusRing(QWidget* scope);
    ~FocusRing() override;

    // The widget the ring surrounds now (null: none shown).
    QWidget* ringed() const { return target_; }

    // The band round the widget: the light part, then the dark edge outside it.
    static constexpr int kLightWidth = 2;
    static constexpr int kEdgeWidth = 1;
    static constexpr int kWidth = kLightWidth + kEdgeWidth;
    static QColor lightColour();
    static QColor edgeColour();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void focusEntered(QWidget* widget, Qt::FocusReason reason);
    bool inScope(const QWidget* widget) const;
    void setTarget(QWidget* widget);
    // Follows the target's place on the scope, over everything else there.
    void place();

    QPointer<QWidget> scope_;
    QPointer<QWidget> target_;
};

} // namespace tavrel
