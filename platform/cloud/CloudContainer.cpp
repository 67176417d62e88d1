/*
 * Reads the cloud settings from the user defaults and hands them to CloudLocation. resolve gives
 * the container's folder or URL, and open gives a ready Documents object built from the container,
 * user, password command and certificate file. openLogged does the same as open and logs a warning
 * when the setting names something unusable.
 */
#include "CloudContainer.h"

#include "platform/cloudlocation/CloudLocation.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/PlatformLog.h"

namespace tavrel {

std::optional<QString> CloudContainer::URLForUbiquityContainerIdentifier(const QString&) {
    const std::optional<std::string> container = CloudLocation::resolve(
        UserDefaults::standardUserDefaults().stringForKey(kSettingKey).toStdString());
    if (!container)
        return std::nullopt;
    return QString::fromStdString(*container);
}

std::unique_ptr<CloudDocuments> CloudContainer::open(std::string* error) {
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    CloudLocation::Settings settings;
    settings.container = defaults.stringForKey(kSettingKey).toStdString();
    settings.user = defaults.stringForKey(kUserKey).toStdString();
    settings.passwordCommand = defaults.stringForKey(kPasswordCommandKey).toStdString();
    settings.caFile = defaults.stringForKey(kCAFileKey).toStdString();
    return CloudLocation::open(settings, error);
}

std::shared_ptr<CloudDocuments> CloudContainer::openLogged() {
    std::string error;
    std::shared_ptr<CloudDocuments> container = open(&error);
    // A null result with an empty error means the setting is unset, which is not worth a warning;
    // only a setting that names no container is logged.
    if (container == nullptr && !error.empty())
        platformLogAt(tavrel::LogLevel::Warning, "No cloud container: %s", error.c_str());
    return container;
}

} // namespace tavrel
