// The Dropbox client against a scripted service on 127.0.0.1: linking from the callback URL,
// uploads in one request and in chunks, each failure, and the hooks around every request.
#include "platform/dropbox/DropboxRestClient.h"

#include "TestHome.h"
#include "WebDavServers.h"
#include "platform/runloop/ManualRunLoop.h"

#include "platform/network/SecureLink.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using cloudtest::HttpAnswer;
using cloudtest::HttpRequest;
using cloudtest::ScriptedServer;
using json = nlohmann::json;
using namespace tavrel;

namespace {

// The token holds '+', '/' and '=', which must be percent-encoded in a URL. linkedSession's
// callback therefore carries the encoded form, and the tests check that the session stores it
// decoded and that no error text contains it.
constexpr const char kToken[] = "sl.T0k-3n+/=";

// Builds an upload answer body in which only name and size change; path_display always sits under
// /Memos/.
std::string metadata(const std::string& name, std::size_t size) {
    return json{{"name", name},
                {"path_display", "/Memos/" + name},
                {"id", "id:a4ayc_80_OEAAAAAAAAAXw"},
                {"rev", "015f9c8d1b6a0f2000000020e1d4b20"},
                {"server_modified", "2013-05-03T12:00:00Z"},
                {"size", size}}
        .dump();
}

// Uses a repeatable, non-text pattern. The multiplier is odd, so each run of 256 bytes holds every
// byte value, NUL included, which catches any handling that is not binary-safe. The first two
// bytes are 13 and 252.
std::string bytes(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 7919 + 13) & 0xff);
    return text;
}

void writeFile(const std::string& path, const std::string& contents) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before any upload reads it.
    std::ofstream(path, std::ios::binary) << contents;
}

// Every result and hook, in the order they arrive on the main loop.
struct Recorder : DropboxRestClientDelegate, DropboxNetworkRequestDelegate, DropboxSessionDelegate {
    // One entry per callback, in arrival order. Tests compare the whole vector, so an extra or
    // missing callback fails them.
    std::vector<std::string> results;
    DropboxError lastError;
    DropboxMetadata lastMetadata;
    // `active` is requests started minus requests stopped, and `peak` is the highest value it
    // reached. `wentNegative` records a stop hook with no matching start.
    int active = 0;
    int started = 0;
    int peak = 0;
    bool wentNegative = false;
    std::vector<std::string> refusedUsers;

    // Recorded as "uploaded DEST" with no source. The case where the service stores the file but
    // answers with no file metadata expects exactly this form.
    void uploadedFile(DropboxRestClient*, const std::string& dest) override {
        results.push_back("uploaded " + dest);
    }
    void uploadedFile(DropboxRestClient*, const std::string& dest, const std::string& src,
                      const DropboxMetadata& metadata) override {
        lastMetadata = metadata;
        results.push_back("uploaded " + dest + " from " + src);
    }
    void uploadFileFailedWithError(DropboxRestClient*, const DropboxError& error) override {
        fail("upload failed", error);
    }
    void uploadFileChunkFailedWithError(DropboxRestClient*, const DropboxError& error) override {
        fail("chunk failed", error);
    }
    void uploadFromUploadIdFailedWithError(DropboxRestClient*, const DropboxError& error) override {
        fail("commit failed", error);
    }
    // Shared by the three failure callbacks. The label tells which one fired, and the error is
    // kept for the checks that follow.
    void fail(const std::string& what, const DropboxError& error) {
        lastError = error;
        results.push_back(what);
    }
    void networkRequestStarted() override {
        ++started;
        // Increments before taking the maximum, so `peak` counts the request just started.
        peak = std::max(peak, ++active);
    }
    // The |= keeps wentNegative set once any stop pushed the count below zero.
    void networkRequestStopped() override { wentNegative |= --active < 0; }
    void sessionDidReceiveAuthorizationFailure(DropboxSession*, const std::string& user) override {
        refusedUsers.push_back(user);
    }
};

// The state the session's link request carries, read from its URL.
std::string stateOf(const std::string& linkURL) {
    // Takes everything after the first "&state=", which assumes state is the last parameter; 7 is
    // the length of that marker. Returns an empty string when it is absent.
    const std::size_t at = linkURL.find("&state=");
    return at == std::string::npos ? std::string() : linkURL.substr(at + 7);
}

class DropboxClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The run loop and the network hook are process-wide, so TearDown resets both, keeping
        // later tests from calling into this fixture's destroyed members.
        RunLoop::setMain(&loop);
        DropboxRestClient::setNetworkRequestDelegate(&recorder);
    }
    void TearDown() override {
        DropboxRestClient::setNetworkRequestDelegate(nullptr);
        RunLoop::setMain(nullptr);
    }

    // A session on `apiURL` whose link completed with kToken for user 12345.
    std::shared_ptr<DropboxSession> linkedSession(const std::string& apiURL,
                                                  const std::string& root = "") {
        // Asks for a link URL first, because a callback is only accepted as the answer to the
        // latest link request and must carry that request's state. EXPECT is used rather than
        // ASSERT because this helper returns a value.
        auto session = std::make_shared<DropboxSession>("k3y", "s3cret", root);
        session->setAPIURL(apiURL);
        session->setDelegate(&recorder);
        const std::string state = stateOf(session->linkURL());
        EXPECT_TRUE(session->handleOpenURL("db-k3y://2/token#access_token=sl.T0k-3n%2B%2F%3D"
                                           "&token_type=bearer&uid=12345&state=" +
                                           state));
        EXPECT_TRUE(session->isLinked());
        return session;
    }

    // Runs the main loop until the client has reported everything (bounded).
    bool finish(DropboxRestClient& client) {
        // Returns false if uploads are still in flight after 30 seconds of running the loop, so
        // callers can ASSERT on it.
        return loop.runUntil([&] { return client.uploadsInFlight() == 0; }, 30.0);
    }

    ManualRunLoop loop;
    Recorder recorder;
    tavrel::testing::TestHome home;
};

TEST_F(DropboxClientTest, LinkURLAsksForATokenOnTheAppsScheme) {
    DropboxSession session("k3y", "s3cret", "");
    // Nothing listens on port 9; the URL is only built, never fetched.
    session.setAuthorizeURL("http://127.0.0.1:9/oauth2/authorize");
    const std::string url = session.linkURL();
    // rfind from position 0 acts as a prefix test: it returns 0 only when the URL starts with the
    // expected text.
    EXPECT_EQ(url.rfind("http://127.0.0.1:9/oauth2/authorize?client_id=k3y&response_type=token"
                        "&redirect_uri=db-k3y%3A%2F%2F2%2Ftoken&state=",
                        0),
              0u)
        << url;
    EXPECT_EQ(stateOf(url).size(), 32u);
    EXPECT_NE(stateOf(session.linkURL()), stateOf(url)); // each request has its own
    EXPECT_EQ(session.callbackScheme(), "db-k3y");
}

TEST_F(DropboxClientTest, IncomingURLsAreTakenOnlyAsTheAnswerToTheLatestLinkRequest) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& state)> url;
        bool taken;
        bool linked;
    };
    // Each case gets a fresh session. The URL builder receives the state of that session's own
    // link request, so a case can answer it correctly or on purpose not.
    const std::vector<Case> cases = {
        {"granted",
         [](const std::string& s) {
             return "db-k3y://2/token#access_token=sl.T0k-3n%2B%2F%3D&token_type=bearer&uid=12345"
                    "&account_id=dbid%3AAAH4f99&state=" +
                    s;
         },
         true, true},
        {"granted, scheme in capitals and the answer in the query",
         [](const std::string& s) {
             return "DB-K3Y://2/token?access_token=x&token_type=Bearer&uid=7&state=" + s;
         },
         true, true},
        {"denied by the user",
         [](const std::string& s) {
             return "db-k3y://2/token#error=access_denied&error_description=The+user+chose+not"
                    "+to+give+your+app+access&state=" +
                    s;
         },
         true, false},
        {"the answer to another request",
         [](const std::string&) {
             // Thirty-two zeros give the state the same length as a real one without matching this
             // request.
             return std::string("db-k3y://2/token#access_token=x&token_type=bearer&state=") +
                    std::string(32, '0');
         },
         false, false},
        {"no state",
         [](const std::string&) {
             return std::string("db-k3y://2/token#access_token=x&token_type=bearer");
         },
         false, false},
        {"another app's scheme",
         [](const std::string& s) {
             return "db-other://2/token#access_token=x&token_type=bearer&state=" + s;
         },
         false, false},
        {"not the token callback",
         [](const std::string& s) {
             return "db-k3y://1/connect?oauth_token=x&oauth_token_secret=y&state=" + s;
         },
         false, false},
        {"granted, the host written as an IPv4 address",
         [](const std::string& s) {
             return "db-k3y://0.0.0.2/token#access_token=x&token_type=bearer&state=" + s;
         },
         true, true},
        {"a token of an unknown type",
         [](const std::string& s) {
             return "db-k3y://2/token#access_token=x&token_type=mac&state=" + s;
         },
         false, false},
        {"a plain web address", [](const std::string&) { return std::string("https://example/"); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropboxSession session("k3y", "s3cret", "");
        // The link request is made before the URL is built, so `taken` reflects only the URL's own
        // contents.
        const std::string url = c.url(stateOf(session.linkURL()));
        EXPECT_EQ(session.handleOpenURL(url), c.taken);
        EXPECT_EQ(session.isLinked(), c.linked);
        // The same answer is never taken twice.
        EXPECT_FALSE(session.handleOpenURL(url));
    }

    // With no link request under way nothing is taken, even a well-formed grant.
    DropboxSession fresh("k3y", "s3cret", "");
    // `fresh` never called linkURL, so even a URL shaped like a grant has no request to answer.
    EXPECT_FALSE(fresh.handleOpenURL("db-k3y://2/token#access_token=x&token_type=bearer&state="));
    EXPECT_FALSE(fresh.isLinked());

    // The token arrives decoded, and the user is the one the service named.
    auto session = linkedSession("http://127.0.0.1:9");
    EXPECT_EQ(session->accessToken(), kToken);
    EXPECT_EQ(session->userId(), "12345");
    session->unlink();
    EXPECT_FALSE(session->isLinked());
    EXPECT_EQ(session->accessToken(), "");
}

TEST_F(DropboxClientTest, SmallFileGoesInOneRequestUnderTheRoot) {
    // Answers only the single-request upload path. Any other call gets a 404, which would appear
    // as a failure result.
    ScriptedServer server([](const HttpRequest& request) {
        return request.path == "/2/files/upload"
                   ? cloudtest::jsonAnswer(200, metadata("Été 1.caf", 4000))
                   : cloudtest::jsonAnswer(404, "");
    });
    // The API URL ends in a slash and the root is "Memos/", while the chunk test passes "2" with
    // no slash and no root. Both must produce paths starting with /2/files/. The root is added in
    // front of the destination, giving "/Memos/Été 1.caf".
    auto session = linkedSession(server.url() + "2/", "Memos/");
    const std::string src = home.filePath("memo.caf");
    const std::string contents = bytes(4000);
    writeFile(src, contents);

    DropboxRestClient client(session);
    client.setDelegate(&recorder);
    client.uploadFile("/Été 1.caf", src);
    // The in-flight count rises as soon as uploadFile returns, before the loop has run.
    EXPECT_EQ(client.uploadsInFlight(), 1);
    ASSERT_TRUE(finish(client));

    ASSERT_EQ(recorder.results, std::vector<std::string>{"uploaded /Été 1.caf from " + src});
    EXPECT_EQ(recorder.lastMetadata.name, "Été 1.caf");
    EXPECT_EQ(recorder.lastMetadata.pathDisplay, "/Memos/Été 1.caf");
    EXPECT_EQ(recorder.lastMetadata.size, 4000u);
    EXPECT_EQ(recorder.lastMetadata.rev, "015f9c8d1b6a0f2000000020e1d4b20");

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(request.headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(request.body, contents);
    // The argument header is plain ASCII: the accented name travels as a JSON escape.
    const std::string arg = request.headers.at("dropbox-api-arg");
    // Each byte of the header must be printable ASCII, from space to tilde.
    for (unsigned char c : arg)
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << arg;
    EXPECT_EQ(
        json::parse(arg),
        (json{
            {"path", "/Memos/Été 1.caf"}, {"mode", "add"}, {"autorename", true}, {"mute", false}}));

    // One request means exactly one start hook and one stop hook.
    EXPECT_EQ(recorder.started, 1);
    EXPECT_EQ(recorder.active, 0);
    EXPECT_FALSE(recorder.wentNegative);
}

TEST_F(DropboxClientTest, BigFileGoesInChunksThenOneCommit) {
    ScriptedServer server([](const HttpRequest& request) {
        if (request.path == "/2/files/upload_session/start")
            return cloudtest::jsonAnswer(200, R"({"session_id": "AAAAAAAAAAH4f9sZ"})");
        if (request.path == "/2/files/upload_session/append_v2")
            return cloudtest::jsonAnswer(200, "null");
        if (request.path == "/2/files/upload_session/finish")
            return cloudtest::jsonAnswer(200, metadata("long.caf", 2500));
        return cloudtest::jsonAnswer(404, "");
    });
    auto session = linkedSession(server.url() + "2");
    const std::string src = home.filePath("long.caf");
    const std::string contents = bytes(2500);
    writeFile(src, contents);

    DropboxRestClient client(session);
    client.setDelegate(&recorder);
    // With 1000-byte chunks, 2500 bytes give a start request, two appends and a finish: four
    // requests.
    client.setChunkSize(1000);
    client.uploadFile("Memos/long.caf", src);
    ASSERT_TRUE(finish(client));
    ASSERT_EQ(recorder.results, std::vector<std::string>{"uploaded Memos/long.caf from " + src});

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/2/files/upload_session/start");
    EXPECT_EQ(json::parse(requests[0].headers.at("dropbox-api-arg")), (json{{"close", false}}));
    // The bytes are spread over the start request and the two appends. Each append's offset must
    // equal the bytes sent before it (1000, then 2000 if the start carried 1000), and together
    // they must equal the file.
    std::string sent = requests[0].body;
    for (int i : {1, 2}) {
        EXPECT_EQ(requests[i].path, "/2/files/upload_session/append_v2");
        const json arg = json::parse(requests[i].headers.at("dropbox-api-arg"));
        EXPECT_EQ(arg["cursor"]["session_id"], "AAAAAAAAAAH4f9sZ");
        EXPECT_EQ(arg["cursor"]["offset"], sent.size());
        sent += requests[i].body;
    }
    EXPECT_EQ(sent, contents);
    EXPECT_EQ(requests[3].path, "/2/files/upload_session/finish");
    // The finish request carries no data; the commit's offset of 2500 confirms that every byte
    // went in the chunks.
    EXPECT_EQ(requests[3].body, "");
    const json commit = json::parse(requests[3].headers.at("dropbox-api-arg"));
    EXPECT_EQ(commit["cursor"]["offset"], 2500);
    // The destination "Memos/long.caf" has no leading slash and the session has no root, yet the
    // committed path starts with "/".
    EXPECT_EQ(commit["commit"]["path"], "/Memos/long.caf");
    for (const HttpRequest& request : requests)
        EXPECT_EQ(request.headers.at("authorization"), std::string("Bearer ") + kToken);

    EXPECT_EQ(recorder.started, 4);
    EXPECT_EQ(recorder.active, 0);
    EXPECT_FALSE(recorder.wentNegative);
}

TEST_F(DropboxClientTest, EachFailureReachesItsCallbackWithAReadableReason) {
    struct Case {
        const char* name;
        // 500 bytes fit in one request; 2500 bytes take the chunked path with a start, two appends
        // and a finish.
        std::size_t fileSize;                      // chunks of 1000 above 1000
        std::map<std::string, HttpAnswer> answers; // by the call's path; others: 404
        std::string result;
        std::string description;                    // empty: none expected
        std::pair<std::string, std::string> detail; // a userInfo entry, if any
        std::size_t requests;
    };
    // The "error_summary" from a JSON error body is expected to reach the error's userInfo
    // unchanged.
    const std::string summary = "path/insufficient_space/..";
    const std::string conflict =
        R"({"error_summary": "path/insufficient_space/..", "error": {".tag": "path"}})";
    const std::vector<Case> cases = {
        {"one request refused",
         500,
         {{"/2/files/upload", cloudtest::jsonAnswer(409, conflict)}},
         "upload failed",
         "Dropbox refused the upload (HTTP 409)",
         {"error_summary", summary},
         1},
        {"one request, server error with a text body",
         500,
         {{"/2/files/upload", cloudtest::jsonAnswer(503, "Service\r\nUnavailable")}},
         "upload failed",
         "Dropbox could not take the file right now (HTTP 503)",
         {"answer", "Service  Unavailable"},
         1},
        {"stored, but the answer is no file's metadata",
         500,
         {{"/2/files/upload", cloudtest::jsonAnswer(200, "{}")}},
         "uploaded dest.caf",
         "",
         {},
         1},
        {"chunk session refused",
         2500,
         {{"/2/files/upload_session/start",
           cloudtest::jsonAnswer(429, R"({"error_summary": "too_many_requests/"})")}},
         "chunk failed",
         "Dropbox asks to wait before more uploads (HTTP 429)",
         {"error_summary", "too_many_requests/"},
         1},
        {"chunk session without an id",
         2500,
         {{"/2/files/upload_session/start", cloudtest::jsonAnswer(200, R"({"id": 1})")}},
         "chunk failed",
         "Dropbox's answer could not be read (HTTP 200)",
         {},
         1},
        {"a later chunk refused",
         2500,
         {{"/2/files/upload_session/start", cloudtest::jsonAnswer(200, R"({"session_id": "s"})")},
          {"/2/files/upload_session/append_v2",
           cloudtest::jsonAnswer(409, R"({"error_summary": "incorrect_offset/"})")}},
         "chunk failed",
         "Dropbox refused the upload (HTTP 409)",
         {"error_summary", "incorrect_offset/"},
         2},
        {"the commit refused",
         2500,
         {{"/2/files/upload_session/start", cloudtest::jsonAnswer(200, R"({"session_id": "s"})")},
          {"/2/files/upload_session/append_v2", cloudtest::jsonAnswer(200, "null")},
          {"/2/files/upload_session/finish", cloudtest::jsonAnswer(409, conflict)}},
         "commit failed",
         "Dropbox refused the upload (HTTP 409)",
         {"error_summary", summary},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own Recorder as the process-wide hook and puts back the fixture's one
        // at the end, so counts never mix between cases. The client is declared after the server,
        // so it is destroyed first.
        Recorder recorder;
        DropboxRestClient::setNetworkRequestDelegate(&recorder);
        ScriptedServer server([&](const HttpRequest& request) {
            const auto it = c.answers.find(request.path);
            return it != c.answers.end() ? it->second : cloudtest::jsonAnswer(404, "");
        });
        const std::string src = home.filePath("memo.caf");
        writeFile(src, bytes(c.fileSize));
        DropboxRestClient client(linkedSession(server.url() + "2"));
        client.setDelegate(&recorder);
        client.setChunkSize(1000);
        client.uploadFile("dest.caf", src);
        ASSERT_TRUE(finish(client));
        // Exactly one callback per case. The `requests` counts show where the chain stopped: 1
        // when the start is refused, 2 when the first append is refused, 4 when only the commit is
        // refused.
        ASSERT_EQ(recorder.results, std::vector<std::string>{c.result});
        if (!c.description.empty()) {
            EXPECT_EQ(recorder.lastError.description, c.description);
            EXPECT_EQ(recorder.lastError.userInfo.at("destinationPath"), "dest.caf");
            EXPECT_EQ(recorder.lastError.userInfo.at("sourcePath"), src);
            if (!c.detail.first.empty()) {
                EXPECT_EQ(recorder.lastError.userInfo.at(c.detail.first), c.detail.second);
            }
            // The full userInfo text must never include the access token.
            EXPECT_EQ(recorder.lastError.userInfoText().find(kToken), std::string::npos);
        }
        EXPECT_EQ(server.requests().size(), c.requests);
        // One start hook per request the server saw.
        EXPECT_EQ(recorder.started, static_cast<int>(c.requests));
        EXPECT_EQ(recorder.active, 0);
        EXPECT_FALSE(recorder.wentNegative);
        DropboxRestClient::setNetworkRequestDelegate(&this->recorder);
    }
}

TEST_F(DropboxClientTest, ARefusedTokenUnlinksTheSessionAndTellsItsDelegate) {
    ScriptedServer server([](const HttpRequest&) {
        // Every call gets 401, so the first upload is refused because of the token.
        return cloudtest::jsonAnswer(401, R"({"error_summary": "expired_access_token/"})");
    });
    auto session = linkedSession(server.url() + "2");
    const std::string src = home.filePath("memo.caf");
    writeFile(src, bytes(10));
    DropboxRestClient client(session);
    client.setDelegate(&recorder);
    client.uploadFile("dest.caf", src);
    ASSERT_TRUE(finish(client));
    EXPECT_EQ(recorder.results, std::vector<std::string>{"upload failed"});
    EXPECT_EQ(recorder.lastError.httpStatus, 401);
    // The user named in the link callback is passed to the session delegate.
    EXPECT_EQ(recorder.refusedUsers, std::vector<std::string>{"12345"});
    EXPECT_FALSE(session->isLinked());

    // Unlinked now: the next upload fails at once, without a request.
    client.uploadFile("dest.caf", src);
    ASSERT_TRUE(finish(client));
    EXPECT_EQ(recorder.results.back(), "upload failed");
    EXPECT_EQ(recorder.lastError.description, "No Dropbox account is linked");
    // Still one request: the second upload stopped before any connection.
    EXPECT_EQ(server.requests().size(), 1u);
    // No hook fired for the upload refused without a request.
    EXPECT_EQ(recorder.started, 1);
}

TEST_F(DropboxClientTest, FailuresBeforeAnyAnswerSendNothingOrSayTheServiceWasNotReached) {
    const std::string src = home.filePath("memo.caf");
    writeFile(src, bytes(10));
    struct Case {
        const char* name;
        std::string src;
        std::string description;
        int requests;
    };
    // freePort closes its socket, so connecting to this URL finds no listener.
    const std::string closedURL = "http://127.0.0.1:" + std::to_string(cloudtest::freePort());
    for (const Case& c : std::vector<Case>{
             {"no such file", home.filePath("missing.caf"), "The file to upload could not be read",
              0},
             {"a folder", home.path(), "The file to upload could not be read", 0},
             {"nothing listens", src, "Dropbox could not be reached", 1},
             // The token never goes in the clear to another machine: refused before connecting.
             {"plain http elsewhere", src, "Dropbox could not be reached", 1},
         }) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        DropboxRestClient::setNetworkRequestDelegate(&recorder);
        // Only this case installs a resolver, which maps the test host to an address other than
        // 127.0.0.1. It is reset to nullptr once the case is checked.
        const bool elsewhere = std::string(c.name) == "plain http elsewhere";
        if (elsewhere)
            tavrel::SecureLink::setResolver(
                [](const std::string&) { return std::vector<std::string>{"192.0.2.30"}; });
        DropboxRestClient client(
            linkedSession(elsewhere ? "http://api.elsewhere.test" : closedURL));
        client.setDelegate(&recorder);
        client.uploadFile("dest.caf", c.src);
        ASSERT_TRUE(finish(client));
        EXPECT_EQ(recorder.results, std::vector<std::string>{"upload failed"});
        EXPECT_EQ(recorder.lastError.description, c.description);
        EXPECT_FALSE(recorder.lastError.userInfo.at("reason").empty());
        if (elsewhere) {
            EXPECT_NE(recorder.lastError.userInfo.at("reason").find("without encryption"),
                      std::string::npos);
            tavrel::SecureLink::setResolver(nullptr);
        }
        // Unreadable sources fire no hook at all. The two network cases each count one request,
        // even though the second never connects.
        EXPECT_EQ(recorder.started, c.requests);
        EXPECT_EQ(recorder.active, 0);
        DropboxRestClient::setNetworkRequestDelegate(&this->recorder);
    }
}

TEST_F(DropboxClientTest, OverlappingUploadsKeepTheHooksBalanced) {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    // Every answer waits up to 20 seconds for `open`. The server handles one connection at a time,
    // so the second request waits in the listen backlog while the first is held in the script.
    ScriptedServer server([&](const HttpRequest&) {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
        return cloudtest::jsonAnswer(200, metadata("a.caf", 10));
    });
    auto session = linkedSession(server.url() + "2");
    const std::string src = home.filePath("memo.caf");
    writeFile(src, bytes(10));
    DropboxRestClient client(session);
    client.setDelegate(&recorder);
    client.uploadFile("a.caf", src);
    client.uploadFile("b.caf", src);
    // Both requests are out before the service answers either.
    ASSERT_TRUE(loop.runUntil([&] { return recorder.active == 2; }, 20.0));
    {
        // `open` is set under the mutex before notify_all, so the waiting script sees it whether
        // or not it was already asleep.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(finish(client));
    EXPECT_EQ(recorder.results.size(), 2u);
    EXPECT_EQ(recorder.peak, 2);
    EXPECT_EQ(recorder.active, 0);
    EXPECT_FALSE(recorder.wentNegative);
}

TEST_F(DropboxClientTest, AClientGoneMidRequestReportsNothingAndBalancesTheHooks) {
    ScriptedServer server([](const HttpRequest&) {
        HttpAnswer a;
        // The server records the request and never answers, keeping the client's request open.
        a.hang = true;
        return a;
    });
    const std::string src = home.filePath("memo.caf");
    writeFile(src, bytes(10));
    {
        DropboxRestClient client(linkedSession(server.url() + "2"));
        client.setDelegate(&recorder);
        client.uploadFile("dest.caf", src);
        ASSERT_TRUE(loop.runUntil([&] { return recorder.active == 1; }, 20.0));
        // Polls for up to 10 seconds (2000 times 5 ms) until the server has recorded the request,
        // so the client is destroyed while its request is really being held.
        for (int i = 0; i < 2000 && server.requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server.requests().size(), 1u);
    } // cancels the request and waits for its thread
    // Runs any tasks the destroyed client left queued; none of them may report a result, and the
    // stop hook must balance the single start.
    loop.runPending();
    EXPECT_TRUE(recorder.results.empty());
    EXPECT_EQ(recorder.started, 1);
    EXPECT_EQ(recorder.active, 0);
}

} // namespace
