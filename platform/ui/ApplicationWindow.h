#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QStackedLayout;
class QLabel;

namespace tavrel {

class ViewController;

// The app's one window. Its content is the device's screen, sized by the device profile; screens
// are stacked in it: the root at the bottom, each modally presented screen above its presenter.
class ApplicationWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ApplicationWindow(QWidget* parent = nullptr);
    ~ApplicationWindow() override;

    static ApplicationWindow* windowOf(const QWidget* widget);

    // Replaces the root screen (the previous one is deleted along with anything it presented).
    void setRootViewController(ViewController* controller);
    ViewController* rootViewController() const;
    ViewController* topViewController() const;

    void makeKeyAndVisible();

    // The network activity indicator in the status strip.
    void setNetworkActivityIndicatorVisible(bool visible);
    bool isNetworkActivityIndicatorVisible() const;

    // Sizes the window to the current device profile's screen, in points.
    void applyDeviceProfile();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    friend class ViewController;
    void present(ViewController* presenter, ViewController* controller, bool animated);
    void dismiss(ViewController* controller, bool animated);

    QStackedLayout* stack_;
    QLabel* activityIndicator_;
    std::vector<QPointer<ViewController>> screens_;
    bool appeared_ = false;
};

} // namespace tavrel
