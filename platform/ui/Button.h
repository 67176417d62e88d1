#pragma once

#include <QPushButton>

namespace tavrel {

// A push button whose face is a named image; the current image name can be read back, which is
// how screens (and tests) know what a press will do.
class Button : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImage)
  public:
    explicit Button(QWidget* parent = nullptr);

    void setImage(const QString& name);
    QString imageName() const { return imageName_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void refreshIcon();
    QString imageName_;
};

} // namespace tavrel
