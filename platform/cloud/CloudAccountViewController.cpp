#include "CloudAccountViewController.h"

#include "CloudContainer.h"
#include "platform/clouddocs/WebDavDocuments.h"
#include "platform/cloudlocation/CloudLocation.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/Secrets.h"
#include "platform/ui/Announcer.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace tavrel {

namespace {

QLineEdit* field(QWidget* parent, const char* name, const QString& text, const QString& hint,
                 const QString& accessibleName) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(accessibleName);
    return edit;
}

QString megabytes(std::uint64_t bytes) {
    return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1);
}

} // namespace

CloudAccountViewController::CloudAccountViewController(QWidget* parent) : ViewController(parent) {
    setObjectName("CloudAccountViewController");
}

CloudAccountViewController::~CloudAccountViewController() = default;

void CloudAccountViewController::loadView() {
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    auto* title = new QLabel("Backup", this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font-weight: bold; font-size: 17px;");
    root->addWidget(title);

    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    where_ =
        field(this, "whereField", defaults.stringForKey(CloudContainer::kSettingKey),
              "a folder, or https://cloud.example.org/dav/", "Backup folder or WebDAV address");
    user_ = field(this, "userField", defaults.stringForKey(CloudContainer::kUserKey),
                  "for a WebDAV server", "User name");
    password_ = field(this, "passwordField", {}, "kept in the desktop keyring", "Password");
    password_->setEchoMode(QLineEdit::Password);
    passwordCommand_ = field(this, "passwordCommandField",
                             defaults.stringForKey(CloudContainer::kPasswordCommandKey),
                             "pass show cloud/dav", "Password command");
    caFile_ = field(this, "caFileField", defaults.stringForKey(CloudContainer::kCAFileKey),
                    "the system's (or a PEM file)", "Certificates");

    auto* whereRow = new QHBoxLayout;
    auto* choose = new QPushButton("Folder…", this);
    choose->setObjectName("btnChooseFolder");
    choose->setToolTip("Pick the backup folder");
    whereRow->addWidget(where_, 1);
    whereRow->addWidget(choose);
    auto* form = new QFormLayout;
    form->addRow("Where:", whereRow);
    form->addRow("User name:", user_);
    form->addRow("Password:", password_);
    form->addRow("Password command:", passwordCommand_);
    form->addRow("Certificates:", caFile_);
    root->addLayout(form);

    auto* note = new QLabel(
        "Memos are copied there while Tavrel is in the background on Wi-Fi, and Restore in the "
        "memo list brings them back. A synced or mounted folder works, or a WebDAV server "
        "(Nextcloud, ownCloud…); its password is taken from the desktop keyring, else from the "
        "first line the password command prints, and goes only over https:// (or to a server "
        "on this computer).",
        this);
    note->setWordWrap(true);
    root->addWidget(note);
    status_ = new QLabel(this);
    status_->setObjectName("statusLabel");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    Announcer::makeLiveRegion(status_); // the Test's outcome is heard where the focus is
    root->addWidget(status_);
    root->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    test_ = new QPushButton("Test", this);
    test_->setObjectName("btnTest");
    test_->setToolTip("List the backup place and say what is there");
    auto* save = new QPushButton("Save", this);
    save->setObjectName("btnSave");
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(test_);
    buttons->addWidget(save);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &CloudAccountViewController::cancel);
    connect(test_, &QPushButton::clicked, this, &CloudAccountViewController::test);
    connect(save, &QPushButton::clicked, this, &CloudAccountViewController::save);
    connect(choose, &QPushButton::clicked, this, &CloudAccountViewController::chooseFolder);
}

void CloudAccountViewController::showStatus(const QString& text, bool failure) {
    status_->setStyleSheet(failure ? "color: #b00020;" : "color: #1b5e20;");
    if (text.isEmpty())
        status_->clear();
    else
        Announcer::announce(status_, text);
}

void CloudAccountViewController::chooseFolder() {
    auto* dialog = new QFileDialog(this, "Backup folder", where_->text().trimmed());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QLineEdit> where = where_;
    connect(dialog, &QFileDialog::fileSelected, this, [where](const QString& folder) {
        if (where != nullptr)
            where->setText(folder);
    });
    dialog->open();
}

void CloudAccountViewController::test() {
    if (testing_)
        return;
    const std::string where = where_->text().trimmed().toStdString();
    if (where.empty()) {
        showStatus("Type a folder or a WebDAV address first.", true);
        return;
    }
    CloudLocation::Settings settings;
    settings.container = where;
    settings.user = user_->text().trimmed().toStdString();
    settings.passwordCommand = passwordCommand_->text().trimmed().toStdString();
    settings.caFile = caFile_->text().trimmed().toStdString();
    std::string error;
    std::shared_ptr<CloudDocuments> container = CloudLocation::open(settings, &error);
    if (container == nullptr) {
        showStatus(QString::fromStdString(error), true);
        return;
    }
    // A password typed but not saved yet is the one tried.
    if (!password_->text().isEmpty() && WebDavDocuments::isWebDavAddress(where)) {
        const std::string password = password_->text().toStdString();
        auto dav = std::make_shared<WebDavDocuments>(
            where, settings.user, [password] { return Outcome<std::string>(password); });
        if (!settings.caFile.empty())
            dav->setCertificateAuthorityFile(settings.caFile);
        container = dav;
    }
    testing_ = true;
    test_->setEnabled(false);
    showStatus("Looking at " + QString::fromStdString(container->describeToUser()) + "…", false);
    QPointer<CloudAccountViewController> self(this);
    // A server may be slow to answer: not on the main thread. Closing the form stops it.
    work_.run([container, self](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        container->setStopFlag(&cancelled);
        const Outcome<std::vector<CloudDocuments::Entry>> listed = container->list();
        const std::string& why = listed.error();
        // Our own words for a Documents folder that is not there yet (a folder, a server).
        const bool missing = !listed && (why.find("not on the server") != std::string::npos ||
                                         why.find(std::strerror(ENOENT)) != std::string::npos);
        std::size_t copies = 0;
        std::uint64_t bytes = 0;
        if (listed)
            for (const CloudDocuments::Entry& entry : *listed)
                if (entry.name.size() > 4 &&
                    entry.name.compare(entry.name.size() - 4, 4, ".caf") == 0) {
                    ++copies;
                    bytes += entry.size;
                }
        const QString place = QString::fromStdString(container->describeToUser());
        QString text;
        if (listed)
            text = QString("%1 holds %2 memo copies (%3 MB).")
                       .arg(place)
                       .arg(copies)
                       .arg(megabytes(bytes));
        else if (missing)
            text = place + " answers; its Documents folder will be made at the first backup.";
        else
            text = "Could not list " + place + ": " + QString::fromStdString(why);
        return [self, text, ok = listed.ok() || missing] {
            if (self == nullptr)
                return;
            self->testing_ = false;
            self->test_->setEnabled(true);
            self->showStatus(text, !ok);
        };
    });
}

void CloudAccountViewController::save() {
    const QString where = where_->text().trimmed();
    const std::string user = user_->text().trimmed().toStdString();
    if (!where.isEmpty() && !CloudLocation::resolve(where.toStdString())) {
        showStatus(where + " is not a folder or a web address (http:// or https://).", true);
        return;
    }
    if (!password_->text().isEmpty()) {
        if (user.empty() || !WebDavDocuments::isWebDavAddress(where.toStdString())) {
            showStatus("A password needs a WebDAV address and a user name.", true);
            return;
        }
        const std::string account = user + "@" + where.toStdString();
        const Outcome<> stored =
            Secrets::storeInKeyring(CloudLocation::kKeyringService, account,
                                    "Tavrel backup: " + account, password_->text().toStdString());
        if (!stored) {
            showStatus("The password could not be kept in the keyring: " +
                           QString::fromStdString(stored.error()),
                       true);
            return;
        }
        password_->clear();
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const auto keep = [&defaults](const char* key, const QString& value) {
        if (value.isEmpty())
            defaults.removeObjectForKey(key);
        else
            defaults.setObject(value, key);
    };
    keep(CloudContainer::kSettingKey, where);
    keep(CloudContainer::kUserKey, QString::fromStdString(user));
    keep(CloudContainer::kPasswordCommandKey, passwordCommand_->text().trimmed());
    keep(CloudContainer::kCAFileKey, caFile_->text().trimmed());
    close();
}

void CloudAccountViewController::cancel() {
    close();
}

void CloudAccountViewController::close() {
    std::function<void()> done = std::move(onDone);
    dismissViewControllerAnimated(true);
    if (done)
        done();
}

} // namespace tavrel
