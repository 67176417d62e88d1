#pragma once

#include "platform/clouddocs/CloudDocuments.h"
#include "platform/cloudlocation/CloudLocation.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace tavrel {

// The user's cloud document container, named in the settings ("cloudContainer"): a folder (a
// sync client's folder, a network mount) or the http(s) URL of a WebDAV collection. Unset, or
// neither: no container.
class CloudContainer {
  public:
    static constexpr const char* kSettingKey = "cloudContainer";
    // The WebDAV user name; none sends no credentials.
    static constexpr const char* kUserKey = "cloudUser";
    // A command printing the WebDAV password, used when the keyring has none.
    static constexpr const char* kPasswordCommandKey = "cloudPasswordCommand";
    // A PEM file of certificate authorities to trust for the WebDAV server.
    static constexpr const char* kCAFileKey = "cloudCAFile";
    // The keyring service the WebDAV password is stored under; the account is "<user>@<url>".
    static constexpr const char* kKeyringService = CloudLocation::kKeyringService;

    // The container folder (absolute) or URL; `identifier` names one of several containers
    // (none: the first).
    static std::optional<QString> URLForUbiquityContainerIdentifier(const QString& identifier = {});

    // The container's Documents, ready for transfers (nothing is contacted yet; the password
    // is looked up at the first request). Null without a container; with a reason in `error`
    // when the setting names something that is not one.
    static std::unique_ptr<CloudDocuments> open(std::string* error);
    // The same for the app's transfers: a setting that names no container is logged.
    static std::shared_ptr<CloudDocuments> openLogged();
};

} // namespace tavrel
