#pragma once

#include <QLabel>

namespace tavrel {

// Shows a named image stretched over its frame; the image name can be read back.
class ImageView : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImage)
  public:
    explicit ImageView(QWidget* parent = nullptr);

    void setImage(const QString& name);
    QString imageName() const { return imageName_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString imageName_;
};

} // namespace tavrel
