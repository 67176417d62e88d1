/*
 * Declares a QLabel that hides while stopped and, while animating, repaints twelve fading spokes
 * from a timer it owns, in gray or white.
 */
#pragma once

#include <QLabel>

class QTimer;

namespace tavrel {

// A small spinning busy indicator; hidden while stopped.
class ActivityIndicatorView : public QLabel {
    Q_OBJECT
  public:
    enum class Style { White, Gray };

    explicit ActivityIndicatorView(QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    void setActivityIndicatorViewStyle(Style style);
    Style activityIndicatorViewStyle() const { return style_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer* timer_;
    bool animating_ = false;
    // Which of the 0 to 11 spokes is faintest; the timer advances it.
    int phase_ = 0;
    Style style_ = Style::White;
};

} // namespace tavrel
