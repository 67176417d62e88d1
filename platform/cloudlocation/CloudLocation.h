#pragma once

#include "platform/clouddocs/CloudDocuments.h"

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

    // The settings that name a container, by their keys in tavrel.conf.
    struct Settings {
        std::string container;       // "cloudContainer": a folder or an http(s) URL
        std::string user;            // "cloudUser": the WebDAV user; empty sends no login
        std::string passwordCommand; // "cloudPasswordCommand": prints the password
        std::string caFile;          // "cloudCAFile": certificate authorities to trust
    };

    // The container's Documents, ready for transfers (nothing is contacted yet; the password is
    // looked up at the first request, in the keyring, else by running the password command).
    // Null for an empty setting; null with a reason in `error` for one that names no container.
    static std::unique_ptr<CloudDocuments> open(const Settings& settings, std::string* error);
};

} // namespace tavrel
