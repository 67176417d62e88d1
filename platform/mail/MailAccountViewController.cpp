#include "MailAccountViewController.h"

#include "platform/mailsend/MailMessage.h"
#include "MailSettings.h"

#include "platform/secrets/Secrets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tavrel {

MailAccountViewController::MailAccountViewController(QWidget* parent) : ViewController(parent) {
    setObjectName("MailAccountViewController");
}

void MailAccountViewController::loadView() {
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    auto* title = new QLabel("E-mail account", this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font-weight: bold; font-size: 17px;");
    root->addWidget(title);

    const SmtpAccount account = MailSettings::account();
    auto* form = new QFormLayout;
    server_ = new QLineEdit(QString::fromStdString(account.server), this);
    server_->setObjectName("serverField");
    server_->setPlaceholderText("smtp.example.org");
    port_ = new QSpinBox(this);
    port_->setObjectName("portField");
    port_->setRange(1, 65535);
    port_->setValue(account.port);
    security_ = new QComboBox(this);
    security_->setObjectName("securityField");
    security_->addItem("STARTTLS", MailSettings::securityName(MailSecurity::StartTls));
    security_->addItem("TLS", MailSettings::securityName(MailSecurity::Tls));
    security_->addItem("None (this computer only)", MailSettings::securityName(MailSecurity::None));
    security_->setCurrentIndex(security_->findData(MailSettings::securityName(account.security)));
    user_ = new QLineEdit(QString::fromStdString(account.user), this);
    user_->setObjectName("userField");
    sender_ = new QLineEdit(QString::fromStdString(account.sender), this);
    sender_->setObjectName("senderField");
    sender_->setPlaceholderText("me@example.org");
    caFile_ = new QLineEdit(QString::fromStdString(account.caFile), this);
    caFile_->setObjectName("caFileField");
    caFile_->setPlaceholderText("the system's (or a PEM file)");
    password_ = new QLineEdit(this);
    password_->setObjectName("passwordField");
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText("kept in the desktop keyring");
    passwordCommand_ = new QLineEdit(MailSettings::passwordCommand(), this);
    passwordCommand_->setObjectName("passwordCommandField");
    passwordCommand_->setPlaceholderText("pass show mail/smtp");
    form->addRow("Server:", server_);
    form->addRow("Port:", port_);
    form->addRow("Security:", security_);
    form->addRow("User name:", user_);
    form->addRow("Sender:", sender_);
    form->addRow("Certificates:", caFile_);
    form->addRow("Password:", password_);
    form->addRow("Password command:", passwordCommand_);
    root->addLayout(form);

    auto* note = new QLabel("The password is taken from the desktop keyring, else from the "
                            "first line the password command prints.",
                            this);
    note->setWordWrap(true);
    root->addWidget(note);
    status_ = new QLabel(this);
    status_->setObjectName("statusLabel");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setStyleSheet("color: #b00020;");
    root->addWidget(status_);
    root->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    auto* save = new QPushButton("Save", this);
    save->setObjectName("btnSave");
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(save);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &MailAccountViewController::cancel);
    connect(save, &QPushButton::clicked, this, &MailAccountViewController::save);
    // A changed security suggests its usual port.
    connect(security_, &QComboBox::currentIndexChanged, this, [this] {
        const MailSecurity security =
            MailSettings::securityFromName(security_->currentData().toString());
        if (port_->value() == 587 || port_->value() == 465)
            port_->setValue(security == MailSecurity::Tls ? 465 : 587);
    });
}

void MailAccountViewController::save() {
    SmtpAccount account;
    account.server = server_->text().trimmed().toStdString();
    account.port = port_->value();
    account.security = MailSettings::securityFromName(security_->currentData().toString());
    account.user = user_->text().trimmed().toStdString();
    account.sender = sender_->text().trimmed().toStdString();
    account.caFile = caFile_->text().trimmed().toStdString();
    if (!account.sender.empty() && !mailheader::isValidAddress(account.sender)) {
        status_->setText("The sender is not an e-mail address.");
        return;
    }
    if (account.server.find_first_of(" /\r\n") != std::string::npos) {
        status_->setText("The server is a host name, like smtp.example.org.");
        return;
    }
    if (!password_->text().isEmpty()) {
        if (account.user.empty() || account.server.empty()) {
            status_->setText("A password needs a server and a user name.");
            return;
        }
        std::string error;
        if (!Secrets::storeInKeyring(MailSettings::kKeyringService,
                                     MailSettings::keyringAccount(account),
                                     "Tavrel mail: " + MailSettings::keyringAccount(account),
                                     password_->text().toStdString(), &error)) {
            status_->setText("The password could not be kept in the keyring: " +
                             QString::fromStdString(error));
            return;
        }
        password_->clear();
    }
    MailSettings::save(account, passwordCommand_->text().trimmed());
    close();
}

void MailAccountViewController::cancel() {
    close();
}

void MailAccountViewController::close() {
    std::function<void()> done = std::move(onDone);
    dismissViewControllerAnimated(true);
    if (done)
        done();
}

} // namespace tavrel
