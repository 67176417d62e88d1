#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// Credentials (a password, a token) go over an encrypted link, or over a plain one only to this
// machine: a host whose name resolves to loopback addresses alone. The decision is made on the
// resolved addresses, not on how the name is spelt ("127.example.org" is not this machine), and
// the checked addresses are pinned for the connection, so the name cannot resolve elsewhere in
// between.
class SecureLink {
  public:
    // The numeric addresses a host name resolves to; empty when it does not resolve.
    using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
    // Replaces the system's resolver (getaddrinfo), as a test's private hosts table does; null
    // puts the system's back.
    static void setResolver(Resolver resolver);

    // Whether every address `host` resolves to is a loopback address (127.0.0.0/8, ::1, or
    // ::ffff:127.x.y.z); false when it resolves to none. `addresses` gets them.
    static bool isThisMachine(const std::string& host,
                              std::vector<std::string>* addresses = nullptr);

    // Whether credentials may go to host:port over a link that is `encrypted` or not. For a plain
    // link to this machine, `pin` gets the "host:port:address,..." entry that makes the
    // connection use the addresses checked (libcurl's CURLOPT_RESOLVE); empty for an address
    // written as a number. Callers say why in their own words when it is false.
    static bool mayCarryCredentials(const std::string& host, int port, bool encrypted,
                                    std::string* pin);
};

} // namespace tavrel
