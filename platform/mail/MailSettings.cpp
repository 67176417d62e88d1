/*
 * Reads and writes the outgoing SMTP account in the user defaults and fetches its password.
 * account() rebuilds an SmtpAccount from the stored strings on each call, trimming them and
 * picking a port when the stored one is out of range, while save() writes every field back with
 * the security mode stored as its name. hasAccount() builds the account and only checks the server
 * and sender. password() asks the secrets store under kKeyringService with "<user>@<server>" as
 * the account name.
 */
#include "MailSettings.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/Secrets.h"

namespace tavrel {

// StartTls, like any name securityFromName does not recognise, is stored as "starttls", so save()
// followed by account() round-trips every mode.
QString MailSettings::securityName(MailSecurity security) {
    switch (security) {
    case MailSecurity::Tls:
        return "tls";
    case MailSecurity::None:
        return "none";
    case MailSecurity::StartTls:
        break;
    }
    return "starttls";
}

MailSecurity MailSettings::securityFromName(const QString& name) {
    // Case and surrounding spaces are ignored, "ssl" is taken as Tls too, and an empty or unknown
    // name falls through to StartTls.
    const QString lower = name.trimmed().toLower();
    if (lower == "tls" || lower == "ssl")
        return MailSecurity::Tls;
    if (lower == "none")
        return MailSecurity::None;
    return MailSecurity::StartTls;
}

SmtpAccount MailSettings::account() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    SmtpAccount account;
    account.server = defaults.stringForKey(kServerKey).trimmed().toStdString();
    account.security = securityFromName(defaults.stringForKey(kSecurityKey));
    const qint64 port = defaults.integerForKey(kPortKey);
    // A stored port outside 1..65535, such as 0 or 70000, is replaced by 465 for Tls and 587 for
    // the other modes.
    account.port = port > 0 && port < 65536                ? static_cast<int>(port)
                   : account.security == MailSecurity::Tls ? 465
                                                           : 587;
    account.user = defaults.stringForKey(kUserKey).trimmed().toStdString();
    account.sender = defaults.stringForKey(kSenderKey).trimmed().toStdString();
    account.caFile = defaults.stringForKey(kCAFileKey).trimmed().toStdString();
    return account;
}

QString MailSettings::passwordCommand() {
    return UserDefaults::standardUserDefaults().stringForKey(kPasswordCommandKey);
}

bool MailSettings::hasAccount() {
    const SmtpAccount mail = account();
    return !mail.server.empty() && !mail.sender.empty();
}

void MailSettings::save(const SmtpAccount& account, const QString& command) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(QString::fromStdString(account.server), kServerKey);
    defaults.setInteger(account.port, kPortKey);
    defaults.setObject(securityName(account.security), kSecurityKey);
    defaults.setObject(QString::fromStdString(account.user), kUserKey);
    defaults.setObject(QString::fromStdString(account.sender), kSenderKey);
    defaults.setObject(QString::fromStdString(account.caFile), kCAFileKey);
    defaults.setObject(command, kPasswordCommandKey);
}

std::string MailSettings::keyringAccount(const SmtpAccount& account) {
    return account.user + "@" + account.server;
}

Outcome<std::string> MailSettings::password(const SmtpAccount& account,
                                            const std::string& command) {
    // Without a user name the outcome is an empty password, and neither the keyring nor the
    // command is asked.
    if (account.user.empty())
        return std::string();
    return Secrets::password(kKeyringService, keyringAccount(account), command);
}

} // namespace tavrel
