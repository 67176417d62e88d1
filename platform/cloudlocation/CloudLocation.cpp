/*
 * Turns the container setting into a document store. resolve accepts a WebDAV address as given, or
 * an existing directory made absolute and normalized. open then builds a FolderDocuments for a
 * folder or a WebDavDocuments for an address. For WebDAV no password is read here: open hands the
 * store a callback that asks Secrets under kKeyringService for the account user@address, with the
 * password command as the fallback.
 */
#include "CloudLocation.h"

#include "platform/clouddocs/FolderDocuments.h"
#include "platform/clouddocs/WebDavDocuments.h"
#include "platform/secrets/Secrets.h"

#include <filesystem>

namespace tavrel {

namespace {
// Strips spaces, tabs, CR and LF at both ends, e.g. "  /data \n" gives "/data"; text of whitespace
// alone gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
} // namespace

std::optional<std::string> CloudLocation::resolve(const std::string& setting) {
    const std::string value = trimmed(setting);
    if (value.empty())
        return std::nullopt;
    if (WebDavDocuments::isWebDavAddress(value))
        return value;
    std::error_code ec;
    if (!std::filesystem::is_directory(value, ec))
        return std::nullopt;
    std::string folder = std::filesystem::absolute(value, ec).lexically_normal().string();
    // Drops the trailing slash that normalizing can leave, e.g. "/mnt/docs/." becomes "/mnt/docs/"
    // and then "/mnt/docs"; the size check keeps the root "/" whole.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::unique_ptr<CloudDocuments> CloudLocation::open(const Settings& settings, std::string* error) {
    const std::string value = trimmed(settings.container);
    if (error != nullptr)
        error->clear();
    if (value.empty())
        return nullptr;
    const std::optional<std::string> container = resolve(value);
    if (!container) {
        if (error != nullptr)
            *error = "the cloud container " + value + " is not a folder or a web address";
        return nullptr;
    }
    // resolve returns an address unchanged, so only folders reach FolderDocuments with the
    // resolved absolute path.
    if (!WebDavDocuments::isWebDavAddress(value))
        return std::make_unique<FolderDocuments>(*container);
    const std::string account = settings.user + "@" + value;
    auto webDav = std::make_unique<WebDavDocuments>(
        value, settings.user, [account, command = settings.passwordCommand] {
            return Secrets::password(kKeyringService, account, command);
        });
    if (!trimmed(settings.caFile).empty())
        webDav->setCertificateAuthorityFile(trimmed(settings.caFile));
    return webDav;
}

} // namespace tavrel
