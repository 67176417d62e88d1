/*
 * Decides whether credentials may cross a plain link by resolving the host and requiring every
 * address to be loopback. A numeric host is checked as written; a name goes through the resolver
 * set by setResolver, or else getaddrinfo, and mayCarryCredentials turns the checked addresses
 * into a libcurl resolve entry.
 */
#include "SecureLink.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

namespace tavrel {

namespace {

// Guards gResolver, which setResolver may replace while other threads are resolving.
std::mutex gMutex;
SecureLink::Resolver gResolver;

std::vector<std::string> systemResolve(const std::string& host) {
    std::vector<std::string> addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An unresolvable name yields no addresses, which isThisMachine treats as not this machine.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* item = found; item != nullptr; item = item->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw =
            item->ai_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(item->ai_addr)->sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<sockaddr_in6*>(item->ai_addr)->sin6_addr);
        if ((item->ai_family == AF_INET || item->ai_family == AF_INET6) &&
            ::inet_ntop(item->ai_family, raw, text, sizeof text) != nullptr)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

bool isLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool isNumeric(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// "[::1]" as URLs write it -> "::1".
std::string bare(const std::string& host) {
    return host.size() > 2 && host.front() == '[' && host.back() == ']'
               ? host.substr(1, host.size() - 2)
               : host;
}

} // namespace

void SecureLink::setResolver(Resolver resolver) {
    std::lock_guard<std::mutex> lock(gMutex);
    gResolver = std::move(resolver);
}

bool SecureLink::isThisMachine(const std::string& host, std::vector<std::string>* addresses) {
    const std::string name = bare(host);
    std::vector<std::string> found;
    if (isNumeric(name)) {
        found.push_back(name);
    } else {
        Resolver resolver;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            // The resolver is copied under the lock and called outside it, so a slow lookup never
            // blocks setResolver.
            resolver = gResolver;
        }
        found = resolver ? resolver(name) : systemResolve(name);
    }
    // Starts false when there are no addresses; one non-loopback address among them makes the
    // result false.
    bool loopback = !found.empty();
    for (const std::string& address : found)
        loopback = loopback && isLoopbackAddress(address);
    if (addresses != nullptr)
        *addresses = std::move(found);
    return loopback;
}

bool SecureLink::mayCarryCredentials(const std::string& host, int port, bool encrypted,
                                     std::string* pin) {
    if (pin != nullptr)
        pin->clear();
    if (encrypted)
        return true;
    std::vector<std::string> addresses;
    if (!isThisMachine(host, &addresses))
        return false;
    if (pin != nullptr && !isNumeric(bare(host))) {
        *pin = bare(host) + ":" + std::to_string(port) + ":";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const bool v6 = addresses[i].find(':') != std::string::npos;
            *pin += (i == 0 ? "" : ",") + (v6 ? "[" + addresses[i] + "]" : addresses[i]);
        }
    }
    return true;
}

} // namespace tavrel
