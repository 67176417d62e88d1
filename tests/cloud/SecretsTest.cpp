// Passwords from a command and from a Secret Service of the test's own (a private D-Bus with
// GNOME Keyring on it), never the user's keyring.
#include "platform/secrets/Secrets.h"

#include "TestHome.h"
#include "WebDavServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using tavrel::Outcome;
using tavrel::Secrets;
namespace fs = std::filesystem;

namespace {

bool haveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The password a lookup gave, or nothing.
std::optional<std::string> given(const Outcome<std::string>& password) {
    return password.ok() ? std::optional<std::string>(*password) : std::nullopt;
}

// No Secret Service at all: the session bus address leads nowhere.
void withoutKeyring(const tavrel::testing::TestHome& home) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.filePath("no-bus")).c_str(), 1);
}

struct CommandCase {
    std::string command;
    std::optional<std::string> password;
    std::string error; // part of the error when there is no password
};

} // namespace

TEST(Secrets, ThePasswordCommandGivesItsFirstLineAndFailsWithoutShowingItsOutput) {
    tavrel::testing::TestHome home;
    withoutKeyring(home);
    const std::vector<CommandCase> cases = {
        {"printf 's3cret\\n'", "s3cret", ""},
        {"printf 'first\\nsecond\\n'", "first", ""},
        {"printf 'dos line\\r\\n'", "dos line", ""},
        {"printf 'no line end'", "no line end", ""},
        {"echo '  spaced  ' | cat", "  spaced  ", ""},
        {"echo leaked-output; exit 3", std::nullopt, "failed with exit status 3"},
        {"echo leaked-output; kill -TERM $$", std::nullopt, "stopped by signal 15"},
        {"no-such-command-here 2>/dev/null", std::nullopt, "exit status 127"},
        {"printf '\\nleaked-output\\n'", std::nullopt, "printed no password"},
        {"", std::nullopt, "no password command is set"},
    };
    for (const CommandCase& c : cases) {
        const Outcome<std::string> password =
            Secrets::password("tavrel-test", "u@http://127.0.0.1/", c.command);
        EXPECT_EQ(given(password), c.password) << c.command;
        if (!c.password) {
            const std::string& error = password.error();
            EXPECT_NE(error.find(c.error), std::string::npos) << c.command << ": " << error;
            EXPECT_EQ(error.find("leaked-output"), std::string::npos) << error;
        }
    }
}

TEST(Secrets, TheKeyringAnswersFirstAndTheCommandStandsInWhenItHoldsNothing) {
    if (!haveTool("dbus-daemon") || !haveTool("gnome-keyring-daemon"))
        GTEST_SKIP() << "no Secret Service to test against: dbus-daemon and gnome-keyring-daemon "
                        "(scripts/deps test installs them) would run a private one";
    tavrel::testing::TestHome home;
    const std::string socket = home.filePath("bus");
    std::ofstream(home.filePath("bus.conf"))
        << "<busconfig><type>session</type><listen>unix:path=" << socket
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    cloudtest::ChildProcess bus(
        {"dbus-daemon", "--config-file=" + home.filePath("bus.conf"), "--nofork"},
        home.filePath("bus.log"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(socket)) << bus.log();

    const std::string address = "unix:path=" + socket;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    fs::create_directories(home.filePath("run"));
    fs::permissions(home.filePath("run"), fs::perms::owner_all);
    cloudtest::ChildProcess keyring(
        {"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"},
        home.filePath("keyring.log"),
        {{"DBUS_SESSION_BUS_ADDRESS", address},
         {"HOME", home.path()},
         {"XDG_DATA_HOME", home.dataHome()},
         {"XDG_RUNTIME_DIR", home.filePath("run")}},
        "keyring unlock words");

    // The unlock words make the login keyring, which becomes the default collection; storing
    // works once the service has it on the bus.
    const std::string login = home.dataHome() + "/keyrings/login.keyring";
    while (!fs::exists(login) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(login)) << keyring.log();
    Outcome<> stored = Outcome<>::failed({});
    while (!(stored = Secrets::storeInKeyring("tavrel-test", "u@http://127.0.0.1/", "Test",
                                              "from-keyring")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(stored.ok()) << stored.error() << "\n" << keyring.log();

    EXPECT_EQ(given(Secrets::password("tavrel-test", "u@http://127.0.0.1/", "printf other")),
              "from-keyring");
    // Another account, or another service, is not this password.
    EXPECT_EQ(given(Secrets::password("tavrel-test", "v@http://127.0.0.1/", "printf other")),
              "other");
    const Outcome<std::string> none = Secrets::password("tavrel-mail", "u@http://127.0.0.1/", "");
    EXPECT_EQ(given(none), std::nullopt);
    EXPECT_NE(none.error().find("keyring holds no password"), std::string::npos) << none.error();

    // Storing again replaces; removing leaves the command.
    const Outcome<> replaced =
        Secrets::storeInKeyring("tavrel-test", "u@http://127.0.0.1/", "Test", "newer");
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(given(Secrets::password("tavrel-test", "u@http://127.0.0.1/", "")), "newer");
    const Outcome<> removed = Secrets::removeFromKeyring("tavrel-test", "u@http://127.0.0.1/");
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(given(Secrets::password("tavrel-test", "u@http://127.0.0.1/", "printf other")),
              "other");
}
