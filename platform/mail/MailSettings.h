#pragma once

#include "platform/log/Outcome.h"
#include "platform/mailsend/SmtpClient.h"

#include <QString>

#include <string>

namespace tavrel {

// The outgoing mail account in the settings. The password is never among them: it comes from
// the desktop keyring or from the password command.
class MailSettings {
  public:
    static constexpr const char* kServerKey = "mailServer";
    static constexpr const char* kPortKey = "mailPort";
    static constexpr const char* kSecurityKey = "mailSecurity"; // "starttls", "tls" or "none"
    static constexpr const char* kUserKey = "mailUser";
    static constexpr const char* kSenderKey = "mailSender";
    // A PEM file of certificates to trust for the server (none: the system's).
    static constexpr const char* kCAFileKey = "mailCAFile";
    // A command printing the password, used when the keyring has none.
    static constexpr const char* kPasswordCommandKey = "mailPasswordCommand";
    // The keyring service of the password; the account is "<user>@<server>".
    static constexpr const char* kKeyringService = "tavrel-mail";

    static SmtpAccount account();
    static QString passwordCommand();
    // A server and a sender address are set.
    static bool hasAccount();
    static void save(const SmtpAccount& account, const QString& passwordCommand);

    static std::string keyringAccount(const SmtpAccount& account);
    // The password for the account's user (none needed without a user name).
    static Outcome<std::string> password(const SmtpAccount& account,
                                         const std::string& passwordCommand);

    static QString securityName(MailSecurity security);
    static MailSecurity securityFromName(const QString& name);
};

} // namespace tavrel
