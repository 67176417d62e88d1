#include "AlertView.h"

#include "AccessibleFactory.h"
#include "AlertViewDelegate.h"
#include "Application.h"
#include "ApplicationWindow.h"

#include "platform/device/DeviceProfile.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// The panel's fill, which its text is drawn on too.
const QColor kPanelColour(0xf2, 0xf2, 0xf2);

QList<AlertView*>& shownAlerts() {
    static QList<AlertView*> list;
    return list;
}
QList<AlertView*>& pendingAlerts() {
    static QList<AlertView*> list;
    return list;
}
} // namespace

AlertView::AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
                     const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : QFrame(nullptr), title_(title), message_(message), hasCancel_(!cancelButtonTitle.isEmpty()),
      delegate_(delegate) {
    AccessibleFactory::install();
    setObjectName("alertView");
    // A dialog to screen readers, named by its title; the message is read with it and with
    // each button, so it is heard where the focus lands.
    setAccessibleName(title_);
    setAccessibleDescription(message_);
    if (hasCancel_)
        buttonTitles_ << cancelButtonTitle;
    buttonTitles_ << otherButtonTitles;

    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    const DeviceProfile& device = DeviceProfile::current();
    setStyleSheet(
        QString("#alertView { background: %1; border: 1px solid #888; border-radius: %2px; }")
            .arg(kPanelColour.name(), QString::number(device.scaled(8))));
    // Text and buttons grow with the device's controls, as on a tablet.
    QFont font = QApplication::font(this);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * device.controlScale());
    else
        font.setPixelSize(device.scaled(font.pixelSize()));
    auto* box = new QVBoxLayout(this);
    const int margin = device.scaled(12);
    box->setContentsMargins(margin, margin, margin, margin);
    box->setSpacing(device.scaled(8));
    // Alerts quote labels and file names, which stay text whatever they hold.
    auto* titleLabel = new QLabel(title_, this);
    titleLabel->setObjectName("alertTitle");
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont bold = font;
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto* messageLabel = new QLabel(message_, this);
    messageLabel->setObjectName("alertMessage");
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setFont(font);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    // Filled with the panel's own colour, the text is opaque: what changes under the alert (a
    // level meter while a take runs) is not repainted there, nor is the text laid out again.
    for (QLabel* label : {titleLabel, messageLabel}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, kPanelColour);
        label->setPalette(palette);
        label->setAutoFillBackground(true);
    }
    box->addWidget(titleLabel);
    box->addWidget(messageLabel);
    auto* row = new QHBoxLayout();
    for (int i = 0; i < buttonTitles_.size(); ++i) {
        auto* button = new QPushButton(buttonTitles_[i], this);
        button->setObjectName(QString("alertButton%1").arg(i));
        button->setAccessibleDescription(message_);
        button->setMinimumHeight(device.scaled(30));
        button->setFont(font);
        connect(button, &QPushButton::clicked, this,
                [this, i] { dismissWithClickedButtonIndex(i); });
        // Enter presses the focused button too, as in a dialog.
        button->setAutoDefault(true);
        button->installEventFilter(this);
        row->addWidget(button);
    }
    box->addLayout(row);
}

AlertView::~AlertView() {
    shownAlerts().removeAll(this);
    pendingAlerts().removeAll(this);
}

int AlertView::escapeButtonIndex() const {
    for (int i = 0; i < buttonTitles_.size(); ++i)
        if (buttonTitles_[i].compare("Cancel", Qt::CaseInsensitive) == 0)
            return i;
    return buttonTitles_.size() == 1 ? 0 : -1;
}

QString AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < buttonTitles_.size() ? buttonTitles_[index] : QString();
}

void AlertView::show() {
    if (shown_ || waiting_)
        return;
    if (!shownAlerts().isEmpty()) {
        // After those waiting of at least its importance.
        QList<AlertView*>& pending = pendingAlerts();
        auto at = pending.begin();
        while (at != pending.end() && (*at)->importance_ >= importance_)
            ++at;
        pending.insert(at, this);
        waiting_ = true;
        return;
    }
    present();
}

void AlertView::present() {
    waiting_ = false;
    shown_ = true;
    shownAlerts().append(this);
    Application* app = Application::sharedApplication();
    // Over the device's screen, so it scales with it and shows in its pictures.
    QWidget* host =
        app != nullptr && app->window() != nullptr ? app->window()->screenView() : nullptr;
    if (host != nullptr) {
        setParent(host);
        const DeviceProfile& device = DeviceProfile::current();
        const int w = std::min(std::max(device.scaled(300), sizeHint().width()),
                               host->width() - device.scaled(16));
        resize(w, heightForWidth(w) > 0 ? std::max(heightForWidth(w), sizeHint().height())
                                        : sizeHint().height());
        move((host->width() - w) / 2, (host->height() - height()) / 3);
    }
    returnFocus_ = QApplication::focusWidget();
    QFrame::show();
    raise();
    // The keyboard answers the alert: on the Esc button, else on the last one.
    if (!buttonTitles_.isEmpty()) {
        const int escape = escapeButtonIndex();
        const int index = escape >= 0 ? escape : static_cast<int>(buttonTitles_.size()) - 1;
        if (auto* button = findChild<QPushButton*>(QString("alertButton%1").arg(index)))
            button->setFocus(Qt::OtherFocusReason);
    }
}

bool AlertView::eventFilter(QObject* watched, QEvent* event) {
    // Tab and Shift+Tab go round the alert's buttons; the screen behind waits for the answer.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool back = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            const int count = static_cast<int>(buttonTitles_.size());
            const int at = watched->objectName().mid(QString("alertButton").size()).toInt();
            if (count > 0) {
                const int next = (at + (back ? count - 1 : 1)) % count;
                if (auto* button = findChild<QPushButton*>(QString("alertButton%1").arg(next)))
                    button->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            }
            return true;
        }
    }
    // The screen's window-wide keys (Space records, Esc steps back) would take these keys before
    // the focused button; while the alert holds the keyboard they are its own.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            switch (key->key()) {
            case Qt::Key_Escape:
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                event->accept();
                return true;
            default:
                break;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void AlertView::keyPressEvent(QKeyEvent* event) {
    // Esc reaches here from the focused button, which has no use for it.
    if (event->key() == Qt::Key_Escape) {
        const int escape = escapeButtonIndex();
        if (escape >= 0)
            dismissWithClickedButtonIndex(escape);
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void AlertView::showNotice(const QString& title, const QString& message) {
    (new AlertView(title, message, nullptr, "OK"))->show();
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex) {
    if (!shown_)
        return;
    shown_ = false;
    shownAlerts().removeAll(this);
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    // The keyboard goes back where it was, if that is still there to take it.
    if (hadFocus && returnFocus_ != nullptr && returnFocus_->isVisible())
        returnFocus_->setFocus(Qt::OtherFocusReason);
    if (delegate_ != nullptr)
        delegate_->clickedButtonAtIndex(this, buttonIndex);
    deleteLater();
    // The next waiting alert, unless the answer brought one of its own.
    if (shownAlerts().isEmpty() && !pendingAlerts().isEmpty())
        pendingAlerts().takeFirst()->present();
}

QList<AlertView*> AlertView::visibleAlerts() {
    return shownAlerts();
}

QList<AlertView*> AlertView::waitingAlerts() {
    return pendingAlerts();
}

void AlertView::raiseVisibleAlerts() {
    for (AlertView* alert : shownAlerts())
        alert->raise();
}

} // namespace tavrel
