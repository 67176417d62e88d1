/*
 * Builds the outgoing mail account form from the saved account. On Save it checks the typed
 * values, keeps a typed password in the desktop keyring, writes the rest through MailSettings and
 * then closes. The fields are QPointers created by loadView, so save, typedPort and the signal
 * handlers expect loadView to have run. The checks run in a fixed order, and the first failure
 * stops the save and shows in the status line under the bar; nothing is written until all of them
 * pass and the keyring has taken any password. Cancel and Save both end in close, which runs
 * onDone once.
 */
#include "MailAccountViewController.h"

#include "MailSettings.h"
#include "platform/mailsend/MailMessage.h"

#include "platform/ui/SheetLook.h"

#include "platform/device/DeviceProfile.h"
#include "platform/network/SecureLink.h"
#include "platform/secrets/Secrets.h"
#include "platform/ui/Announcer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavrel {

MailAccountViewController::MailAccountViewController(QWidget* parent) : ViewController(parent) {
    setObjectName("MailAccountViewController");
}

void MailAccountViewController::loadView() {
    const DeviceProfile& device = DeviceProfile::current();
    QVBoxLayout* root = sheetlook::prepareSheet(this, device);

    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    auto* save = new QPushButton("Save", this);
    save->setObjectName("btnSave");
    save->setDefault(true);
    root->addWidget(sheetlook::navigationBar(this, cancel, "E-mail account", save, device));

    // Why a save was refused, under the bar where it is seen whatever field is scrolled to.
    status_ = new QLabel(this);
    status_->setObjectName("statusLabel");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setStyleSheet(QString("color: #b00020; background: #fbe9eb; padding: %1px %2px;")
                               .arg(device.scaled(6))
                               .arg(device.scaled(16)));
    // Hidden until showStatus gives it text.
    status_->hide();
    Announcer::makeLiveRegion(status_);
    root->addWidget(status_);

    // The fields scroll on a phone's short screen; the focused one is scrolled into view.
    const auto [scroll, content, column] =
        sheetlook::scrollingColumn(this, "Scroll the account fields", device);

    // The form opens on the saved values, except the password field, which always starts empty.
    const SmtpAccount account = MailSettings::account();
    server_ = new QLineEdit(QString::fromStdString(account.server), content);
    server_->setObjectName("serverField");
    server_->setPlaceholderText("smtp.example.org");
    port_ = new QLineEdit(QString::number(account.port), content);
    port_->setObjectName("portField");
    // Digits only; a number out of range stays as typed and is refused with a word.
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), port_));
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    security_ = new QComboBox(content);
    security_->setObjectName("securityField");
    security_->addItem("STARTTLS", MailSettings::securityName(MailSecurity::StartTls));
    security_->addItem("TLS", MailSettings::securityName(MailSecurity::Tls));
    security_->addItem("None (this computer only)", MailSettings::securityName(MailSecurity::None));
    // Each item carries the security's stored name as its data, so the saved security selects its
    // item by that name and save reads it back the same way.
    security_->setCurrentIndex(security_->findData(MailSettings::securityName(account.security)));
    user_ = new QLineEdit(QString::fromStdString(account.user), content);
    user_->setObjectName("userField");
    sender_ = new QLineEdit(QString::fromStdString(account.sender), content);
    sender_->setObjectName("senderField");
    sender_->setPlaceholderText("me@example.org");
    caFile_ = new QLineEdit(QString::fromStdString(account.caFile), content);
    caFile_->setObjectName("caFileField");
    caFile_->setPlaceholderText("the system's (or a PEM file)");
    // Never filled from the keyring: an empty field on save leaves the stored password as it is.
    password_ = new QLineEdit(content);
    password_->setObjectName("passwordField");
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText("kept in the desktop keyring");
    passwordCommand_ = new QLineEdit(MailSettings::passwordCommand(), content);
    passwordCommand_->setObjectName("passwordCommandField");
    passwordCommand_->setPlaceholderText("pass show mail/smtp");
    const std::pair<const char*, QWidget*> rows[] = {
        {"Server:", server_},     {"Port:", port_},
        {"Security:", security_}, {"User name:", user_},
        {"Sender:", sender_},     {"Certificates:", caFile_},
        {"Password:", password_}, {"Password command:", passwordCommand_},
    };
    // Line edits in these rows also save on Enter; the security combo box fails the cast and gets
    // only its caption and spacing.
    for (const auto& [text, field] : rows) {
        // Enter in a field saves, as in the screen that adds a label.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            connect(edit, &QLineEdit::returnPressed, this, &MailAccountViewController::save);
        column->addWidget(sheetlook::caption(text, field, content));
        field->setMinimumHeight(device.scaled(34));
        column->addWidget(field);
        column->addSpacing(device.scaled(6));
    }

    auto* note = new QLabel("The password is taken from the desktop keyring, else from the "
                            "first line the password command prints.",
                            content);
    note->setObjectName("note");
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(content);
    // Stretch 1 gives the scrolling fields all the height the bar and status line leave.
    root->addWidget(scroll, 1);

    connect(cancel, &QPushButton::clicked, this, &MailAccountViewController::cancel);
    connect(save, &QPushButton::clicked, this, &MailAccountViewController::save);
    // A changed security suggests its usual port.
    connect(security_, &QComboBox::currentIndexChanged, this, [this] {
        const MailSecurity security =
            MailSettings::securityFromName(security_->currentData().toString());
        // Only a port still at one of the two usual values is changed, so a custom port such as
        // 2525 stays. From 587, choosing TLS gives 465; from 465, choosing STARTTLS or None gives
        // 587.
        if (port_->text() == "587" || port_->text() == "465")
            port_->setText(security == MailSecurity::Tls ? "465" : "587");
    });
    // Said as soon as it is typed, and again when saving.
    connect(port_, &QLineEdit::textEdited, this, [this] {
        // textEdited comes only from typing, not from the setText above; a bad port shows its
        // message at once, and a good one clears it.
        if (typedPort())
            showStatus({});
    });
}

void MailAccountViewController::showStatus(const QString& text) {
    Announcer::announce(status_, text); // an empty text hides it
}

std::optional<int> MailAccountViewController::typedPort() {
    bool number = false;
    // An empty field, or more digits than an int holds, fails toInt; "0" and "65536" parse but
    // fall outside the range.
    const int port = port_->text().toInt(&number);
    if (number && port >= 1 && port <= 65535)
        return port;
    showStatus("The port is a number from 1 to 65535.");
    return std::nullopt;
}

void MailAccountViewController::save() {
    SmtpAccount account;
    account.server = server_->text().trimmed().toStdString();
    // The port is checked first, so when several fields are wrong only its message shows.
    const std::optional<int> port = typedPort();
    if (!port)
        return;
    account.port = *port;
    account.security = MailSettings::securityFromName(security_->currentData().toString());
    account.user = user_->text().trimmed().toStdString();
    account.sender = sender_->text().trimmed().toStdString();
    account.caFile = caFile_->text().trimmed().toStdString();
    // An empty sender is allowed; only a non-empty one must be an address.
    if (!account.sender.empty() && !mailheader::isValidAddress(account.sender)) {
        showStatus("The sender is not an e-mail address.");
        return;
    }
    // A space, a slash or a line break means the text is not a host name, as in
    // "smtp.example.org/25".
    if (account.server.find_first_of(" /\r\n") != std::string::npos) {
        showStatus("The server is a host name, like smtp.example.org.");
        return;
    }
    // Sending would refuse it too, later and with the message written.
    if (account.security == MailSecurity::None && !account.server.empty() &&
        !SecureLink::isThisMachine(account.server)) {
        // Reached when no encryption is chosen for a named server that SecureLink does not count
        // as this machine.
        showStatus(QString::fromStdString(
            "Security \"None\" is only for a mail server on this computer; choose STARTTLS or "
            "TLS for " +
            account.server + "."));
        return;
    }
    if (!password_->text().isEmpty()) {
        // The keyring entry is named from the account, so a password is refused until both of
        // these are filled in.
        if (account.user.empty() || account.server.empty()) {
            showStatus("A password needs a server and a user name.");
            return;
        }
        const Outcome<> stored = Secrets::storeInKeyring(
            MailSettings::kKeyringService, MailSettings::keyringAccount(account),
            "Tavrel mail: " + MailSettings::keyringAccount(account),
            password_->text().toStdString());
        if (!stored) {
            showStatus("The password could not be kept in the keyring: " +
                       QString::fromStdString(stored.error()));
            return;
        }
        // Cleared once stored, so the secret does not stay in the widget.
        password_->clear();
    }
    // Reached only after every check and any keyring write have succeeded; a failure above leaves
    // the saved settings untouched.
    MailSettings::save(account, passwordCommand_->text().trimmed());
    close();
}

void MailAccountViewController::cancel() {
    close();
}

void MailAccountViewController::close() {
    // Taken out of the member before dismissing, so the callback runs at most once and a second
    // close finds onDone empty.
    std::function<void()> done = std::move(onDone);
    dismissViewControllerAnimated(true);
    if (done)
        done();
}

} // namespace tavrel
