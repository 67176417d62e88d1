#pragma once

#include "platform/log/Outcome.h"

#include <string>

namespace tavrel {

// Passwords for the services the app talks to (the cloud container, mail). We never store one
// in a file: it comes from the desktop keyring (the Secret Service, e.g. GNOME Keyring or
// KWallet) or from a command the user names. Nothing here logs or returns a password anywhere
// but the result.
class Secrets {
  public:
    // The keyring's password for (service, account) when a Secret Service answers and holds
    // one; otherwise, when `command` is not empty, the first line (without the line end) that
    // `/bin/sh -c command` prints, as with a mail client's password command. Failed with the
    // reason (never the command's output) when neither gives one.
    static Outcome<std::string> password(const std::string& service, const std::string& account,
                                         const std::string& command);

    // Saves the password in the keyring's default collection under `label` (what the keyring's
    // own window shows), replacing one stored for (service, account) before.
    static Outcome<> storeInKeyring(const std::string& service, const std::string& account,
                                    const std::string& label, const std::string& password);

    // Removes the keyring's password for (service, account); succeeded when none is left.
    static Outcome<> removeFromKeyring(const std::string& service, const std::string& account);

    // Runs the password command alone (the fallback of password()).
    static Outcome<std::string> passwordFromCommand(const std::string& command);
};

} // namespace tavrel
