// Credentials go over an encrypted link, or over a plain one only to a host whose every address
// is a loopback one; names resolve through a private table here, never the network.
#include "platform/network/SecureLink.h"
#include "platform/mailsend/SmtpClient.h"

#include <gtest/gtest.h>

#include <map>

using tavrel::SecureLink;

namespace {

// A private hosts table for the test; names it lacks do not resolve.
class PrivateHosts {
  public:
    // Installs a resolver that answers only from this table; a missing name yields no addresses,
    // so it cannot count as this machine.
    explicit PrivateHosts(std::map<std::string, std::vector<std::string>> table) {
        SecureLink::setResolver([table = std::move(table)](const std::string& host) {
            const auto found = table.find(host);
            return found == table.end() ? std::vector<std::string>{} : found->second;
        });
    }
    // Removes the table so later tests resolve names through the system again, as the .invalid
    // test below does.
    ~PrivateHosts() { SecureLink::setResolver(nullptr); }
};

} // namespace

TEST(SecureLink, ThisMachineIsDecidedByTheAddressesANameResolvesTo) {
    // Each name tests one rule. dav.test resolves only to loopback addresses and second.test to
    // another address in 127/8. mixed.test has one loopback and one outside address. The
    // 127-prefixed name resolves to an outside address.
    const PrivateHosts hosts({{"dav.test", {"127.0.0.1", "::1"}},
                              {"second.test", {"127.0.1.1"}},
                              {"mixed.test", {"127.0.0.1", "192.0.2.10"}},
                              {"127.mail.example.test", {"192.0.2.11"}},
                              {"elsewhere.test", {"2001:db8::1"}}});
    struct Case {
        std::string host;
        bool thisMachine;
    };
    // Literal addresses are judged by the address itself: any 127.x.x.x, ::1 with or without
    // brackets, and the IPv4-mapped IPv6 form of a loopback address.
    for (const Case& c : std::vector<Case>{{"127.0.0.1", true},
                                           {"127.8.9.10", true},
                                           {"::1", true},
                                           {"[::1]", true},
                                           {"::ffff:127.0.0.1", true},
                                           {"dav.test", true},
                                           {"second.test", true},
                                           {"mixed.test", false},
                                           {"127.mail.example.test", false},
                                           {"elsewhere.test", false},
                                           {"unknown.test", false},
                                           {"192.0.2.12", false},
                                           {"::ffff:192.0.2.12", false}}) {
        EXPECT_EQ(SecureLink::isThisMachine(c.host), c.thisMachine) << c.host;
        std::string pin;
        // Without encryption, credentials may go only to this machine, so the result must equal
        // the isThisMachine answer.
        EXPECT_EQ(SecureLink::mayCarryCredentials(c.host, 8080, false, &pin), c.thisMachine)
            << c.host;
        // With encryption, every host may carry credentials, and pin is then set to empty.
        EXPECT_TRUE(SecureLink::mayCarryCredentials(c.host, 443, true, &pin)) << c.host;
        EXPECT_EQ(pin, "");
    }
    // The addresses checked are the ones connected to.
    std::string pin;
    ASSERT_TRUE(SecureLink::mayCarryCredentials("dav.test", 8080, false, &pin));
    // The pin lists host, port and the addresses found, joined by commas, with IPv6 in brackets.
    EXPECT_EQ(pin, "dav.test:8080:127.0.0.1,[::1]");
    ASSERT_TRUE(SecureLink::mayCarryCredentials("127.0.0.1", 8080, false, &pin));
    EXPECT_EQ(pin, ""); // a number needs no pin
}

TEST(SecureLink, ANameThatOnlyLooksLikeALoopbackAddressIsNotThisMachine) {
    // Through the system's resolver: .invalid never resolves.
    EXPECT_FALSE(SecureLink::isThisMachine("127.mail.example.invalid"));
    // A name that starts like a loopback address, even one with all four numbers, is judged only
    // by what it resolves to.
    EXPECT_FALSE(SecureLink::isThisMachine("127.0.0.1.invalid"));
}

TEST(SecureLink, MailRefusesAPlainLinkToANameThatIsNotThisMachine) {
    const PrivateHosts hosts(
        std::map<std::string, std::vector<std::string>>{{"127.mail.example.test", {"192.0.2.11"}}});
    tavrel::MailMessage message;
    message.from.address = "me@example.org";
    message.to.push_back({"", "friend@example.org"});
    tavrel::MessageSource source(message);
    ASSERT_TRUE(source.open(nullptr));
    tavrel::SmtpAccount account;
    account.server = "127.mail.example.test";
    account.port = 25;
    account.security = tavrel::MailSecurity::None;
    account.user = "me";
    account.sender = "me@example.org";
    std::string error;
    // With MailSecurity::None and a server name that resolves outside this machine, send fails and
    // gives the reason in error.
    EXPECT_FALSE(
        tavrel::SmtpClient::send(account, "secret", source, {"friend@example.org"}, {}, &error));
    EXPECT_EQ(error, "The mail server 127.mail.example.test would be reached without encryption; "
                     "choose STARTTLS or TLS.");
}
