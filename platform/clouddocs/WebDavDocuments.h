#pragma once

#include "CloudDocuments.h"

#include <memory>

namespace tavrel {

// A container on a WebDAV server (any that speaks PROPFIND, MKCOL, PUT, MOVE, GET and DELETE):
// the base URL is the container, "Documents" the collection under it. A copy is uploaded under
// a temporary name and moved to its own name with "Overwrite: F", so a memo appears whole or
// not at all and never replaces another. Redirects are refused, HTTPS certificates verified.
// A login goes only over https://, or over http:// to a server on this machine.
// Calls on one object are serialised; it keeps one connection to the server between them.
class WebDavDocuments : public CloudDocuments {
  public:
    // Asked for the password once, on the first request; failed (with a reason) when there is
    // none. The password is never put in an error.
    using PasswordProvider = std::function<Outcome<std::string>()>;

    struct Timeouts {
        long connectSeconds = 10;
        // A server sending or taking nothing for this long is given up on.
        long stallSeconds = 30;
    };

    // `baseUrl`: http:// or https://; any user name or password written in it is ignored.
    // An empty `user` sends no credentials at all.
    WebDavDocuments(const std::string& baseUrl, std::string user, PasswordProvider password,
                    Timeouts timeouts);
    WebDavDocuments(const std::string& baseUrl, std::string user, PasswordProvider password)
        : WebDavDocuments(baseUrl, std::move(user), std::move(password), Timeouts{}) {}
    ~WebDavDocuments() override;
    WebDavDocuments(const WebDavDocuments&) = delete;
    WebDavDocuments& operator=(const WebDavDocuments&) = delete;

    // Trusts the certificate authorities in this PEM file (a server with its own authority)
    // instead of the system's.
    void setCertificateAuthorityFile(const std::string& path);

    // Whether `text` starts with http:// or https:// (any case): a WebDAV container.
    static bool isWebDavAddress(const std::string& text);

    std::string describe() const override;
    std::string describeToUser() const override;
    bool documentsExists() override;
    Outcome<> createDocuments() override;
    Outcome<std::vector<Entry>> list() override;
    CopyOutcome copyIn(const std::string& localPath, const std::string& name) override;
    Outcome<> fetch(const std::string& name, const std::string& localPath,
                    const std::function<void(std::uint64_t bytes)>& progress) override;
    Outcome<> remove(const std::string& name) override;
    void setStopFlag(const std::atomic<bool>* stop) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tavrel
