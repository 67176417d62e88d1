#pragma once

#include "MailMessage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// How the connection to the mail server is protected.
enum class MailSecurity {
    StartTls, // plain connection upgraded with STARTTLS (port 587), required
    Tls,      // TLS from the first byte (port 465)
    None,     // no encryption: only for a server on this machine, never with a password
};

// The outgoing mail account.
struct SmtpAccount {
    std::string server;
    int port = 587;
    MailSecurity security = MailSecurity::StartTls;
    std::string user;   // none: no authentication
    std::string sender; // the From address
    // Certificates (PEM) to trust instead of the system's, for a server with its own authority.
    std::string caFile;
    long connectTimeoutSeconds = 20;
    // A server that lets this long pass without a byte moving fails the send.
    long idleTimeoutSeconds = 60;
};

// Sends mail over SMTP with libcurl (no Qt; runs on any thread).
class SmtpClient {
  public:
    // Called as the message goes out; returning false stops the send.
    using Progress = std::function<bool(std::uint64_t sent, std::uint64_t total)>;

    // Sends `source` (opened) to every recipient. False with a readable reason in `error`: the
    // server's own answer when it refused, else what failed on the way.
    static bool send(const SmtpAccount& account, const std::string& password, MessageSource& source,
                     const std::vector<std::string>& recipients, const Progress& progress,
                     std::string* error);
};

} // namespace tavrel
