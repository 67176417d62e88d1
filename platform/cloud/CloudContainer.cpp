#include "CloudContainer.h"

#include "FolderDocuments.h"
#include "WebDavDocuments.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/PlatformLog.h"
#include "platform/secrets/Secrets.h"

#include <QFileInfo>

namespace tavrel {

std::optional<QString> CloudContainer::URLForUbiquityContainerIdentifier(const QString&) {
    const QString setting =
        UserDefaults::standardUserDefaults().stringForKey(kSettingKey).trimmed();
    if (setting.isEmpty())
        return std::nullopt;
    if (WebDavDocuments::isWebDavAddress(setting.toStdString()))
        return setting;
    if (!QFileInfo(setting).isDir())
        return std::nullopt;
    return QFileInfo(setting).absoluteFilePath();
}

std::unique_ptr<CloudDocuments> CloudContainer::open(std::string* error) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const std::string setting = defaults.stringForKey(kSettingKey).trimmed().toStdString();
    if (error != nullptr)
        error->clear();
    if (setting.empty())
        return nullptr;
    const std::optional<QString> container = URLForUbiquityContainerIdentifier();
    if (!container) {
        if (error != nullptr)
            *error = "the cloud container " + setting + " is not a folder or a web address";
        return nullptr;
    }
    if (!WebDavDocuments::isWebDavAddress(setting))
        return std::make_unique<FolderDocuments>(container->toStdString());

    const std::string user = defaults.stringForKey(kUserKey).toStdString();
    const std::string command = defaults.stringForKey(kPasswordCommandKey).toStdString();
    const std::string account = user + "@" + setting;
    return std::make_unique<WebDavDocuments>(setting, user, [account, command](std::string* why) {
        return Secrets::password(kKeyringService, account, command, why);
    });
}

std::shared_ptr<CloudDocuments> CloudContainer::openLogged() {
    std::string error;
    std::shared_ptr<CloudDocuments> container = open(&error);
    if (container == nullptr && !error.empty())
        platformLog("No cloud container: %s", error.c_str());
    return container;
}

} // namespace tavrel
