// The container named in the settings: a folder, a WebDAV address whose password comes from
// the password command, or nothing.
#include "platform/cloud/CloudContainer.h"
#include "platform/defaults/UserDefaults.h"

#include "TestHome.h"
#include "WebDavServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using cloudtest::HttpAnswer;
using cloudtest::HttpRequest;
using tavrel::CloudContainer;
using tavrel::UserDefaults;
namespace fs = std::filesystem;

namespace {

class CloudContainerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No keyring: the password can only come from the command.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.filePath("no-bus")).c_str(), 1);
        UserDefaults::standardUserDefaults().reload();
    }
    void set(const char* key, const std::string& value) {
        UserDefaults::standardUserDefaults().setObject(QString::fromStdString(value), key);
    }

    tavrel::testing::TestHome home_;
};

TEST_F(CloudContainerTest, TheSettingNamesAFolderAWebAddressOrNothing) {
    const std::string folder = home_.filePath("Sync folder");
    fs::create_directories(folder);
    struct Case {
        std::string setting;
        std::string describe; // empty: no container
        bool error;
    };
    const std::vector<Case> cases = {
        {"", "", false},
        {folder, folder, false},
        {"  " + folder + " ", folder, false},
        {home_.filePath("not there"), "", true},
        {"ftp://127.0.0.1/dav", "", true},
        {"https://dav.example/remote.php/dav/files/me",
         "https://dav.example/remote.php/dav/files/me/", false},
        {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/", false},
    };
    for (const Case& c : cases) {
        set(CloudContainer::kSettingKey, c.setting);
        std::string error = "stale";
        const std::unique_ptr<tavrel::CloudDocuments> docs = CloudContainer::open(&error);
        EXPECT_EQ(docs ? docs->describe() : "", c.describe) << c.setting;
        EXPECT_EQ(!error.empty(), c.error) << c.setting << ": " << error;
        EXPECT_EQ(CloudContainer::URLForUbiquityContainerIdentifier().has_value(),
                  !c.describe.empty())
            << c.setting;
    }
}

TEST_F(CloudContainerTest, TheWebDavPasswordComesFromThePasswordCommandOnlyWhenAsked) {
    cloudtest::ScriptedServer server([](const HttpRequest& request) {
        HttpAnswer answer;
        if (request.headers.count("authorization") == 0) {
            answer.status = 401;
            answer.reason = "Unauthorized";
            answer.headers = {"WWW-Authenticate: Basic realm=\"dav\""};
        } else {
            answer.status = 207;
            answer.reason = "Multi-Status";
            answer.body = "<d:multistatus xmlns:d=\"DAV:\"/>";
        }
        return answer;
    });
    const std::string marker = home_.filePath("command ran");
    set(CloudContainer::kSettingKey, server.url() + "dav");
    set(CloudContainer::kUserKey, "u");
    set(CloudContainer::kPasswordCommandKey, "touch '" + marker + "'; printf 'pw-from-command\\n'");

    std::string error;
    std::unique_ptr<tavrel::CloudDocuments> docs = CloudContainer::open(&error);
    ASSERT_NE(docs, nullptr) << error;
    EXPECT_FALSE(fs::exists(marker)); // opening contacts nothing
    const tavrel::Outcome<std::vector<tavrel::CloudDocuments::Entry>> listed = docs->list();
    EXPECT_TRUE(listed.ok()) << listed.error();
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(server.requests().back().headers.at("authorization"),
              "Basic dTpwdy1mcm9tLWNvbW1hbmQ="); // u:pw-from-command

    // Without a user name nothing is sent and the command never runs.
    fs::remove(marker);
    set(CloudContainer::kUserKey, "");
    docs = CloudContainer::open(&error);
    ASSERT_NE(docs, nullptr) << error;
    const tavrel::Outcome<std::vector<tavrel::CloudDocuments::Entry>> refused = docs->list();
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("the server refused the user name or password"),
              std::string::npos)
        << refused.error();
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
