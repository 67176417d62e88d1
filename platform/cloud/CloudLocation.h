#pragma once

#include "CloudDocuments.h"

#include <memory>
#include <optional>
#include <string>

namespace tavrel {

// Opens the cloud container a setting names: a folder (a sync client's folder, a network mount)
// or the http(s) URL of a WebDAV collection with its user and password. No Qt: the app reads the
// settings with its own classes, the command-line tool with its own.
class CloudLocation {
  public:
    // The keyring service a WebDAV password is stored under; the account is "<user>@<url>".
    static constexpr const char* kKeyringService = "tavrel-cloud";

    // The container folder (absolute) or URL `setting` names; none when it names neither.
    static std::optional<std::string> resolve(const std::string& setting);

    // The container's Documents, ready for transfers (nothing is contacted yet; the password is
    // looked up at the first request, in the keyring, else by running `passwordCommand`). Null
    // for an empty setting; null with a reason in `error` for one that names no container.
    static std::unique_ptr<CloudDocuments> open(const std::string& setting, const std::string& user,
                                                const std::string& passwordCommand,
                                                std::string* error);
};

} // namespace tavrel
