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
#include <QComboBox>
#include <QFile>
#include <QMetaMethod>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavrel {

ViewController::ViewController(QWidget* parent) : QWidget(parent) {}

ViewController::~ViewController() = default;

QWidget* ViewController::view() {
    if (!viewLoaded_) {
        viewLoaded_ = true;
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
    connect(shortcut, &QShortcut::activated, this, [this, action = std::move(action)] {
        if (isTopmost() && AlertView::visibleAlerts().isEmpty())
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
