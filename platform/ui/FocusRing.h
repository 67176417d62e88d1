#pragma once

#include <QPointer>
#include <QWidget>

namespace tavrel {

// A clear keyboard focus ring: a 2-point outline in the palette's highlight colour around the
// widget that has the focus inside `scope`, drawn over whatever style the widget has (style
// sheets, drawn faces). It is a child of the scope laid over the widget and passes clicks on. It
// follows focus the keyboard or the code gave; a click leaves none, except on text fields, where
// the ring marks where typing goes. A table's ring goes round its selected row, which the row draws
// itself.
class FocusRing : public QWidget {
    Q_OBJECT
  public:
    explicit FocusRing(QWidget* scope);
    ~FocusRing() override;

    // The widget the ring surrounds now (null: none shown).
    QWidget* ringed() const { return target_; }

    static constexpr int kWidth = 2;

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
