#include "AlertView.h"

#include "AlertViewDelegate.h"
#include "Application.h"
#include "ApplicationWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
QList<AlertView*>& shownAlerts() {
    static QList<AlertView*> list;
    return list;
}
} // namespace

AlertView::AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
                     const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : QFrame(nullptr), title_(title), message_(message), hasCancel_(!cancelButtonTitle.isEmpty()),
      delegate_(delegate) {
    setObjectName("alertView");
    if (hasCancel_)
        buttonTitles_ << cancelButtonTitle;
    buttonTitles_ << otherButtonTitles;

    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setStyleSheet(
        "#alertView { background: #f2f2f2; border: 1px solid #888; border-radius: 8px; }");
    auto* box = new QVBoxLayout(this);
    // Alerts quote labels and file names, which stay text whatever they hold.
    auto* titleLabel = new QLabel(title_, this);
    titleLabel->setObjectName("alertTitle");
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto* messageLabel = new QLabel(message_, this);
    messageLabel->setObjectName("alertMessage");
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    box->addWidget(titleLabel);
    box->addWidget(messageLabel);
    auto* row = new QHBoxLayout();
    for (int i = 0; i < buttonTitles_.size(); ++i) {
        auto* button = new QPushButton(buttonTitles_[i], this);
        button->setObjectName(QString("alertButton%1").arg(i));
        connect(button, &QPushButton::clicked, this,
                [this, i] { dismissWithClickedButtonIndex(i); });
        row->addWidget(button);
    }
    box->addLayout(row);
}

AlertView::~AlertView() {
    shownAlerts().removeAll(this);
}

QString AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < buttonTitles_.size() ? buttonTitles_[index] : QString();
}

void AlertView::show() {
    if (shown_)
        return;
    shown_ = true;
    shownAlerts().append(this);
    Application* app = Application::sharedApplication();
    QWidget* host = app != nullptr ? app->window() : nullptr;
    if (host != nullptr) {
        setParent(host);
        const int w = std::min(std::max(300, sizeHint().width()), host->width() - 16);
        resize(w, sizeHint().height());
        move((host->width() - w) / 2, (host->height() - height()) / 3);
    }
    QFrame::show();
    raise();
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex) {
    if (!shown_)
        return;
    shown_ = false;
    shownAlerts().removeAll(this);
    hide();
    if (delegate_ != nullptr)
        delegate_->clickedButtonAtIndex(this, buttonIndex);
    deleteLater();
}

QList<AlertView*> AlertView::visibleAlerts() {
    return shownAlerts();
}

} // namespace tavrel
