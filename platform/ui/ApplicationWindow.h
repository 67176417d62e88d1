#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QStackedLayout;
class QLabel;

namespace tavrel {

class FocusRing;
class ScreenLens;
class ViewController;

// The app's one window. Its content is the device's screen, laid out at the device profile's
// size in points; screens are stacked in it: the root at the bottom, each modally presented
// screen above its presenter. The window opens at the screen's size (smaller when the monitor
// has no room for it) and can be resized: the screen then shows scaled to fit, its aspect kept.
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

    // Sizes the device's screen to the current device profile, in points, and the window to
    // show it whole (scaled down when the monitor is smaller).
    void applyDeviceProfile();

    // The device's screen: what screens, alerts and the status strip are children of. It keeps
    // its size in points whatever the window's size.
    QWidget* screenView() const { return screen_; }
    // Where the screen shows in the window, and at what scale (1: as laid out).
    QRect screenArea() const;
    double screenScale() const { return scale_; }
    // A picture of the device's screen at its size in points, whatever the window's size.
    QPixmap grabScreen() const;

    // The smallest window: half the screen's size.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    friend class ViewController;
    void present(ViewController* presenter, ViewController* controller, bool animated);
    void dismiss(ViewController* controller, bool animated);
    void raiseOverlays();

    void placeScreen();

    QWidget* screen_;
    ScreenLens* lens_;
    FocusRing* focusRing_;
    double scale_ = 1;
    QStackedLayout* stack_;
    QLabel* activityIndicator_;
    std::vector<QPointer<ViewController>> screens_;
    bool appeared_ = false;
};

} // namespace tavrel
