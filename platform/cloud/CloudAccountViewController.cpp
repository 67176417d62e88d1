#include "CloudAccountViewController.h"

#include "CloudContainer.h"
#include "platform/clouddocs/WebDavDocuments.h"
#include "platform/cloudlocation/CloudLocation.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/device/DeviceProfile.h"
#include "platform/secrets/Secrets.h"
#include "platform/ui/Announcer.h"
#include "platform/ui/SheetLook.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace tavrel {

namespace {

QLineEdit* field(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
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
    const DeviceProfile& device = DeviceProfile::current();
    QVBoxLayout* root = sheetlook::prepareSheet(this, device);

    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    auto* save = new QPushButton("Save", this);
    save->setObjectName("btnSave");
    save->setDefault(true);
    root->addWidget(sheetlook::navigationBar(this, cancel, "Backup", save, device));

    // The fields scroll on a phone's short screen.
    const auto [scroll, content, column] =
        sheetlook::scrollingColumn(this, "Scroll the backup fields", device);

    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    where_ = field(content, "whereField", defaults.stringForKey(CloudContainer::kSettingKey),
                   "a folder or https://…");
    user_ = field(content, "userField", defaults.stringForKey(CloudContainer::kUserKey),
                  "for a WebDAV server");
    password_ = field(content, "passwordField", {}, "kept in the desktop keyring");
    password_->setEchoMode(QLineEdit::Password);
    passwordCommand_ =
        field(content, "passwordCommandField",
              defaults.stringForKey(CloudContainer::kPasswordCommandKey), "pass show cloud/dav");
    caFile_ = field(content, "caFileField", defaults.stringForKey(CloudContainer::kCAFileKey),
                    "the system's (or a PEM file)");

    auto* choose = sheetlook::actionButton("Folder…", "btnChooseFolder", content);
    choose->setToolTip("Pick the backup folder");
    auto* whereRow = new QHBoxLayout;
    whereRow->addWidget(where_, 1);
    whereRow->addWidget(choose);
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"Where:", where_},         {"User name:", user_},
        {"Password:", password_},   {"Password command:", passwordCommand_},
        {"Certificates:", caFile_},
    };
    for (const auto& [text, edit] : rows) {
        column->addWidget(sheetlook::caption(text, edit, content));
        edit->setMinimumHeight(device.scaled(34));
        if (edit == where_)
            column->addLayout(whereRow);
        else
            column->addWidget(edit);
        column->addSpacing(device.scaled(6));
    }
    // The short hint leaves the rest to the name and the tooltip.
    where_->setAccessibleName("Backup folder or WebDAV address");
    where_->setToolTip("A folder, or a WebDAV address such as https://cloud.example.org/dav/");

    auto* note = new QLabel(
        "Memos are copied there while Tavrel is in the background on Wi-Fi, and Restore in the "
        "memo list brings them back. A synced or mounted folder works, or a WebDAV server "
        "(Nextcloud, ownCloud…); its password is taken from the desktop keyring, else from the "
        "first line the password command prints, and goes only over https:// (or to a server "
        "on this computer).",
        content);
    note->setObjectName("note");
    note->setWordWrap(true);
    column->addWidget(note);
    column->addSpacing(device.scaled(6));
    test_ = sheetlook::actionButton("Test", "btnTest", content);
    test_->setToolTip("List the backup place and say what is there");
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(test_);
    testRow->addStretch(1);
    column->addLayout(testRow);
    status_ = new QLabel(content);
    status_->setObjectName("statusLabel");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    Announcer::makeLiveRegion(status_); // the Test's outcome is heard where the focus is
    column->addWidget(status_);
    column->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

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
