#pragma once

#include "StoryboardSegue.h"

#include <QKeySequence>
#include <QMetaMethod>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tavrel {

class Storyboard;

// A screen. Its content comes from a layout file; the navigation layer calls the lifecycle
// methods at the moments a screen-based app expects them.
class ViewController : public QWidget {
    Q_OBJECT
  public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    // The layout (.ui) loaded by the default loadView.
    void setLayoutFile(const QString& path) { layoutFile_ = path; }
    QString layoutFile() const { return layoutFile_; }

    // Loads the view on first use (loadView, then viewDidLoad) and returns it.
    QWidget* view();
    bool isViewLoaded() const { return viewLoaded_; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidUnload() {}

    // Default handling: a view that is loaded but not on screen is released (viewDidUnload).
    virtual void didReceiveMemoryWarning();

    virtual void prepareForSegue(StoryboardSegue& segue, QObject* sender) {
        Q_UNUSED(segue);
        Q_UNUSED(sender);
    }

    // Runs the named segue of this screen's storyboard scene; false when there is none.
    bool performSegueWithIdentifier(const QString& identifier, QObject* sender);

    // Modal presentation: `controller` covers this screen until it is dismissed.
    void presentViewController(ViewController* controller, bool animated,
                               std::function<void()> completion = {});
    void presentModalViewController(ViewController* controller, bool animated) {
        presentViewController(controller, animated);
    }
    // Dismisses the screen presented by this one, or this one if it is presented.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    void dismissModalViewControllerAnimated(bool animated) {
        dismissViewControllerAnimated(animated);
    }

    ViewController* presentingViewController() const { return presenting_; }
    ViewController* presentedViewController() const { return presented_; }

    Storyboard* storyboard() const { return storyboard_; }
    QString sceneIdentifier() const { return sceneIdentifier_; }
    void setStoryboard(Storyboard* storyboard, const QString& sceneIdentifier);

    // The outlet named `name` in the loaded layout.
    template <class T> T* outlet(const QString& name) const { return findChild<T*>(name); }

    // Objects that layout actions may name as their target (property "target"); the screen
    // itself when the name is empty. Screens that own helper objects override this.
    virtual QObject* actionTarget(const QString& name);

    // The method an "action" property names on `target`: `name(QObject*)`, handed the control,
    // else `name()`. Invalid when there is neither; a click then only logs.
    static QMetaMethod resolveAction(const QObject* target, const QByteArray& name);

    // True while this screen is the one shown in its window (nothing presented over it).
    bool isTopmost() const;

    // A key of this screen: `action` runs when `keys` is pressed while this screen is the one
    // shown and no alert covers it. Every screen has Ctrl+Q, which quits as closing does.
    void addKeyAction(const QKeySequence& keys, std::function<void()> action);

    // What a screen reader says for `control`; its tooltip names the key too ("Record (Space)").
    static void describeControl(QWidget* control, const QString& name,
                                const QKeySequence& keys = {});

  protected:
    // Connects controls carrying an "action" property to the method of that name.
    void connectActions(QWidget* root);

  private:
    friend class ApplicationWindow;

    QString layoutFile_;
    bool viewLoaded_ = false;
    QPointer<ViewController> presenting_;
    QPointer<ViewController> presented_;
    Storyboard* storyboard_ = nullptr;
    QString sceneIdentifier_;
};

} // namespace tavrel
