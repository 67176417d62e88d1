#include "ViewController.h"

#include "AlertView.h"
#include "Application.h"
#include "ApplicationWindow.h"
#include "LayoutLoader.h"
#include "Slider.h"
#include "Storyboard.h"

#include "platform/log/PlatformLog.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// The button the user reached with Tab (or Shift+Tab), while it keeps the focus: Space and
// Enter press it rather than run the screen's own key. A button focused otherwise (the window
// opening) leaves the screen's keys as they are.
class TabbedButton : public QObject {
  public:
    static QAbstractButton* current() {
        QAbstractButton* button = instance().button_;
        return button != nullptr && button == QApplication::focusWidget() ? button : nullptr;
    }
    static void watch() { instance(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Enter where no screen key takes it: a plain button (outside a dialog) ignores it.
        if (event->type() == QEvent::KeyPress && watched == button_ && button_ != nullptr &&
            button_->hasFocus() && button_->isEnabled()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                button_->animateClick();
                return true;
            }
        }
        // Esc in an open drop-down list closes the list alone: claimed here, it starts no
        // screen's Esc once the list has gone.
        if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
                event->accept();
        }
        // Only a focus the user moved with Tab counts; a screen that closes moves the focus
        // too (with the same reason), and that button was not chosen.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            tabbing_ = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        }
        // Focus comes to the window too; only a widget's focus says where the keyboard is.
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            button_ = tabbing_ ? qobject_cast<QAbstractButton*>(watched) : nullptr;
            tabbing_ = false;
        }
        return false;
    }

  private:
    static TabbedButton& instance() {
        static TabbedButton* tracker = [] {
            auto* made = new TabbedButton;
            if (QCoreApplication* app = QCoreApplication::instance()) {
                made->setParent(app);
                app->installEventFilter(made);
            }
            return made;
        }();
        return *tracker;
    }
    QPointer<QAbstractButton> button_;
    bool tabbing_ = false;
};

bool pressesAButton(const QKeySequence& keys) {
    return keys == QKeySequence(Qt::Key_Space) || keys == QKeySequence(Qt::Key_Return) ||
           keys == QKeySequence(Qt::Key_Enter);
}

} // namespace

ViewController::ViewController(QWidget* parent) : QWidget(parent) {}

ViewController::~ViewController() = default;

QWidget* ViewController::view() {
    if (!viewLoaded_) {
        viewLoaded_ = true;
        TabbedButton::watch();
        // Here rather than in loadView, which screens that build their own view replace. Quits
        // as closing the window does: a take under way is finished and kept.
        addKeyAction(QKeySequence(Qt::CTRL | Qt::Key_Q), [] {
            if (Application* app = Application::sharedApplication())
                app->terminate();
        });
        loadView();
        viewDidLoad();
    }
    return this;
}

void ViewController::loadView() {
    if (layoutFile_.isEmpty())
        return;
    QWidget* content = LayoutLoader::load(layoutFile_, this);
    if (content == nullptr)
        return;
    // The layout's top widget fills the screen at its designed size.
    setMinimumSize(content->minimumSize());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(content);
    connectActions(content);
}

void ViewController::didReceiveMemoryWarning() {
    if (!viewLoaded_ || isTopmost())
        return;
    // Release the loaded content; it is loaded again when the screen is next shown.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
    delete layout();
    viewLoaded_ = false;
    viewDidUnload();
}

bool ViewController::performSegueWithIdentifier(const QString& identifier, QObject* sender) {
    if (storyboard_ == nullptr) {
        platformLog("Receiver has no segue with identifier '%s'", identifier.toUtf8().constData());
        return false;
    }
    return storyboard_->performSegue(this, identifier, sender);
}

void ViewController::presentViewController(ViewController* controller, bool animated,
                                           std::function<void()> completion) {
    ApplicationWindow* window = ApplicationWindow::windowOf(this);
    if (window == nullptr || controller == nullptr || presented_ != nullptr)
        return;
    window->present(this, controller, animated);
    if (completion)
        completion();
}

void ViewController::dismissViewControllerAnimated(bool animated,
                                                   std::function<void()> completion) {
    ViewController* target = presented_ != nullptr ? presented_.data() : this;
    ApplicationWindow* window = ApplicationWindow::windowOf(target);
    if (window == nullptr || target->presenting_ == nullptr)
        return;
    window->dismiss(target, animated);
    if (completion)
        completion();
}

void ViewController::setStoryboard(Storyboard* storyboard, const QString& sceneIdentifier) {
    storyboard_ = storyboard;
    sceneIdentifier_ = sceneIdentifier;
}

QObject* ViewController::actionTarget(const QString& name) {
    if (name.isEmpty())
        return this;
    return findChild<QObject*>(name);
}

bool ViewController::isTopmost() const {
    ApplicationWindow* window = ApplicationWindow::windowOf(this);
    return window != nullptr && window->topViewController() == this;
}

QMetaMethod ViewController::resolveAction(const QObject* target, const QByteArray& name) {
    const QMetaObject* meta = target->metaObject();
    int index = meta->indexOfMethod(name + "(QObject*)");
    if (index < 0)
        index = meta->indexOfMethod(name + "()");
    return index >= 0 ? meta->method(index) : QMetaMethod();
}

void ViewController::addKeyAction(const QKeySequence& keys, std::function<void()> action) {
    // Window-wide, so the key works whichever control has the focus; a covered screen is hidden
    // in the window's stack and its keys stay quiet. A view loaded again binds its keys again:
    // the new binding replaces the old, as two would make the key ambiguous and dead.
    const auto bound = findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly);
    for (QShortcut* old : bound) {
        if (old->key() == keys)
            delete old;
    }
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    const bool press = pressesAButton(keys);
    connect(shortcut, &QShortcut::activated, this, [this, press, action = std::move(action)] {
        if (!isTopmost() || !AlertView::visibleAlerts().isEmpty())
            return;
        // Space and Enter on a button reached with Tab press that button, as on any desktop.
        if (press) {
            QAbstractButton* button = TabbedButton::current();
            if (button != nullptr && isAncestorOf(button) && button->isEnabled() &&
                button->isVisible()) {
                // At once: an animated click holds the button down, and the key's release
                // would click it a second time.
                button->click();
                return;
            }
        }
        action();
    });
}

void ViewController::describeControl(QWidget* control, const QString& name,
                                     const QKeySequence& keys) {
    if (control == nullptr)
        return;
    control->setAccessibleName(name);
    if (!keys.isEmpty())
        control->setToolTip(QString("%1 (%2)").arg(name, keys.toString(QKeySequence::NativeText)));
}

namespace {

// Calls `target->name(sender)` or `target->name()`, whichever the target declares.
void invokeAction(QObject* target, const QByteArray& name, QObject* sender) {
    const QMetaMethod method = ViewController::resolveAction(target, name);
    if (!method.isValid()) {
        platformLog("unrecognized selector %s sent to %s", name.constData(),
                    target->metaObject()->className());
        return;
    }
    if (method.parameterCount() == 1)
        method.invoke(target, Qt::DirectConnection, Q_ARG(QObject*, sender));
    else
        method.invoke(target, Qt::DirectConnection);
}

} // namespace

void ViewController::connectActions(QWidget* root) {
    const auto controls = root->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        const QByteArray action = control->property("action").toByteArray();
        if (action.isEmpty())
            continue;
        const QString targetName = control->property("target").toString();
        auto fire = [this, control, action, targetName] {
            if (QObject* target = actionTarget(targetName))
                invokeAction(target, action, control);
        };
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::clicked, this, fire);
        else if (auto* slider = qobject_cast<Slider*>(control))
            connect(slider, &Slider::valueChangedByUser, this, fire);
        else if (auto* plain = qobject_cast<QAbstractSlider*>(control))
            connect(plain, &QAbstractSlider::sliderMoved, this, fire);
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            connect(combo, &QComboBox::activated, this, fire); // the user's choice only
    }
}

} // namespace tavrel
