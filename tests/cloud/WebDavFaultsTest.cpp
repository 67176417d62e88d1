// The WebDAV back-end against servers that misbehave, scripted request by request.
#include "platform/clouddocs/WebDavDocuments.h"
#include "platform/network/SecureLink.h"

#include "StderrCapture.h"
#include "TestHome.h"
#include "WebDavServers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

using cloudtest::HttpAnswer;
using cloudtest::HttpRequest;
using cloudtest::ScriptedServer;
using tavrel::CloudDocuments;
using tavrel::Outcome;
using tavrel::WebDavDocuments;
using CopyResult = tavrel::CloudDocuments::CopyResult;

namespace {

constexpr const char kFaultsPassword[] = "Tr0ub4dor&3";
// What an "Authorization: Basic" header carries for u:Tr0ub4dor&3.
constexpr const char kPasswordBase64[] = "dTpUcjB1YjRkb3ImMw==";
constexpr const char kRefused[] = "the server refused the user name or password";

WebDavDocuments::PasswordProvider fixedPassword() {
    return [] { return Outcome<std::string>(kFaultsPassword); };
}

HttpAnswer answer(int status, const std::string& reason, std::string body = {},
                  std::vector<std::string> headers = {}) {
    HttpAnswer a;
    a.status = status;
    a.reason = reason;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

std::string multistatus(const std::string& responses) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">" +
           responses + "</d:multistatus>";
}

enum class Operation { List, Create, CopyIn, Fetch, Remove };

struct FaultCase {
    std::string name;
    std::function<HttpAnswer(const HttpRequest&)> script;
    Operation operation;
    std::string expectedError;
    bool deletesTemporary = false; // a PUT was answered and its temporary must be deleted
    CopyResult expectedCopy = CopyResult::Failed;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

HttpAnswer hang() {
    HttpAnswer a;
    a.hang = true;
    return a;
}

std::vector<FaultCase> faultCases() {
    const auto always = [](HttpAnswer a) { return [a](const HttpRequest&) { return a; }; };
    // Uploads go through; the MOVE gets `move`; the cleanup DELETE succeeds.
    const auto onMove = [](HttpAnswer move) {
        return [move](const HttpRequest& request) {
            if (request.method == "MOVE")
                return move;
            return answer(request.method == "PUT" ? 201 : 204, "OK");
        };
    };
    const auto onPut = [](HttpAnswer put) {
        return [put](const HttpRequest& request) {
            return request.method == "PUT" ? put : answer(204, "No Content");
        };
    };
    const std::string basic = "WWW-Authenticate: Basic realm=\"dav\"";
    return {
        {"401", always(answer(401, "Unauthorized", "<p>no</p>", {basic})), Operation::List,
         kRefused},
        {"403 on upload", onPut(answer(403, "Forbidden")), Operation::CopyIn, kRefused, true},
        {"redirect elsewhere",
         always(answer(302, "Found", {}, {"Location: http://elsewhere.invalid/dav/Documents/"})),
         Operation::List, "the server redirected to elsewhere.invalid"},
        {"cut-off XML",
         always(answer(207, "Multi-Status", "<d:multistatus xmlns:d=\"DAV:\"><d:re")),
         Operation::List, "the server's answer could not be read"},
        {"not multistatus", always(answer(207, "Multi-Status", "<html><body>hi</body></html>")),
         Operation::List, "the server's answer could not be read"},
        {"entities",
         always(answer(207, "Multi-Status",
                       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM "
                       "\"file:///etc/hostname\">]><d:multistatus xmlns:d=\"DAV:\"><d:response>"
                       "<d:href>/Documents/&x;</d:href></d:response></d:multistatus>")),
         Operation::List, "the server's answer could not be read"},
        {"no room", onPut(answer(507, "Insufficient Storage")), Operation::CopyIn,
         "the server has no room left", true},
        {"name taken", onMove(answer(412, "Precondition Failed")), Operation::CopyIn, "exists",
         true, CopyResult::Exists},
        {"move fails", onMove(answer(500, "Internal Server Error")), Operation::CopyIn,
         "the server answered 500 Internal Server Error", true},
        {"stalled", always(hang()), Operation::Remove, "the server stopped answering"},
        {"no room for Documents", always(answer(507, "Insufficient Storage")), Operation::Create,
         "/Documents/: the server has no room left"},
        {"fetch of nothing", always(answer(404, "Not Found", "<p>none</p>")), Operation::Fetch,
         "it is not on the server"},
        {"fetch cut short",
         [](const HttpRequest&) {
             HttpAnswer a = answer(200, "OK", std::string(100'000, 'a'));
             a.cutBodyAt = 40'000;
             return a;
         },
         Operation::Fetch, "the connection failed"},
    };
}

class WebDavFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WebDavFaults, FailWithAPlainReasonAndNoPasswordAnywhere) {
    const FaultCase& c = GetParam();
    tavrel::testing::TestHome home;
    ScriptedServer server(c.script);
    WebDavDocuments docs(server.url(), "u", fixedPassword(), {2, 1});
    const std::string source = home.filePath("take.caf");
    std::ofstream(source) << "a short take";

    StderrCapture stderrText;
    const std::string fetched = home.filePath("fetched");
    std::filesystem::create_directories(fetched);
    std::string error;
    switch (c.operation) {
    case Operation::List: {
        const Outcome<std::vector<CloudDocuments::Entry>> listed = docs.list();
        EXPECT_FALSE(listed.ok());
        error = listed.error();
        break;
    }
    case Operation::Create: {
        const Outcome<> created = docs.createDocuments();
        EXPECT_FALSE(created.ok());
        error = created.error();
        break;
    }
    case Operation::CopyIn: {
        const CloudDocuments::CopyOutcome copy = docs.copyIn(source, "memo #1.caf");
        EXPECT_EQ(copy.result, c.expectedCopy);
        error = copy.error;
        break;
    }
    case Operation::Fetch: {
        const Outcome<> got = docs.fetch("memo.caf", fetched + "/memo.caf", {});
        EXPECT_FALSE(got.ok());
        error = got.error();
        // Neither the file nor a part of it is left.
        EXPECT_TRUE(std::filesystem::is_empty(fetched));
        break;
    }
    case Operation::Remove: {
        const Outcome<> removed = docs.remove("memo.caf");
        EXPECT_FALSE(removed.ok());
        error = removed.error();
        break;
    }
    }
    const std::string logged = stderrText.text();
    EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
    for (const std::string& secret : {std::string(kFaultsPassword), std::string(kPasswordBase64)}) {
        EXPECT_EQ(error.find(secret), std::string::npos) << error;
        EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
    }

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    if (c.operation == Operation::CopyIn) {
        std::string put;
        bool deleted = false;
        for (const HttpRequest& request : requests) {
            if (request.method == "PUT")
                put = request.path;
            // The final name is never deleted, only the temporary.
            EXPECT_FALSE(request.method == "DELETE" &&
                         request.path == "/Documents/memo%20%231.caf");
            deleted = deleted || (request.method == "DELETE" && request.path == put);
        }
        EXPECT_EQ(put.rfind("/Documents/.memo%20%231.caf.part-", 0), 0u) << put;
        EXPECT_EQ(deleted, c.deletesTemporary);
    } else {
        // Nothing was followed anywhere: one request, or two with an authentication round.
        EXPECT_LE(requests.size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, WebDavFaults, ::testing::ValuesIn(faultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(WebDavDocuments, AServerThatIsGoneFailsAtOnce) {
    const int port = cloudtest::freePort();
    WebDavDocuments docs("http://127.0.0.1:" + std::to_string(port) + "/dav", "u", fixedPassword());
    tavrel::testing::TestHome home;
    const std::string source = home.filePath("take.caf");
    std::ofstream(source) << "take";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(docs.documentsExists());
    const Outcome<std::vector<CloudDocuments::Entry>> listed = docs.list();
    EXPECT_FALSE(listed.ok());
    EXPECT_NE(listed.error().find("could not reach the server"), std::string::npos)
        << listed.error();
    const CloudDocuments::CopyOutcome copy = docs.copyIn(source, "memo.caf");
    EXPECT_EQ(copy.result, CopyResult::Failed);
    EXPECT_NE(copy.error.find("could not reach the server"), std::string::npos) << copy.error;
    // Far below the connect and stall limits: a refused connection is not waited on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(WebDavDocuments, ListingReadsNamesSizesAndDatesAndSkipsCollections) {
    const std::string body = multistatus(
        // The collection itself, spelled differently from our request.
        "<d:response><d:href>http://127.0.0.1/dav/Docu%6dents/</d:href><d:propstat><d:prop>"
        "<d:resourcetype><d:collection/></d:resourcetype></d:prop>"
        "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
        // A file given as a whole URL, with its date.
        "<d:response><d:href>http://127.0.0.1/dav/Documents/Work%202024%3A1.caf</d:href>"
        "<d:propstat><d:prop><d:resourcetype/><d:getcontentlength>1234</d:getcontentlength>"
        "<d:getlastmodified>Thu, 29 Feb 2024 13:14:15 GMT</d:getlastmodified></d:prop>"
        "<d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
        "<d:propstat><d:prop><d:quota/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status>"
        "</d:propstat></d:response>"
        // A path href in another prefix, no date.
        "<D:response xmlns:D=\"DAV:\"><D:href>/dav/Documents/%C3%BC.caf</D:href><D:propstat>"
        "<D:prop><D:getcontentlength> 7 </D:getcontentlength></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
        // A sub-collection, a copy in progress and a member the server could not read.
        "<d:response><d:href>/dav/Documents/old/</d:href><d:propstat><d:prop><d:resourcetype>"
        "<d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
        "</d:propstat></d:response>"
        "<d:response><d:href>/dav/Documents/.x.caf.part-Ab12Cd</d:href><d:propstat><d:prop>"
        "<d:getcontentlength>3</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK"
        "</d:status></d:propstat></d:response>"
        "<d:response><d:href>/dav/Documents/gone.caf</d:href>"
        "<d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
        // Outside the collection, whatever their last segment: never taken as copies.
        "<d:response><d:href>/dav/Documents/../secret.caf</d:href><d:propstat><d:prop>"
        "<d:getcontentlength>5</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK"
        "</d:status></d:propstat></d:response>"
        "<d:response><d:href>http://elsewhere.invalid/dav/Documents/x.caf</d:href><d:propstat>"
        "<d:prop><d:getcontentlength>5</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK"
        "</d:status></d:propstat></d:response>"
        "<d:response><d:href>/dav/Documents/old/deep.caf</d:href><d:propstat><d:prop>"
        "<d:getcontentlength>5</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK"
        "</d:status></d:propstat></d:response>"
        "<d:response><d:href>/dav/Documents%2Fother.caf</d:href><d:propstat><d:prop>"
        "<d:getcontentlength>5</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK"
        "</d:status></d:propstat></d:response>"
        // Sizes missing or not a number: listed, but never as a known size.
        "<d:response><d:href>/dav/Documents/nosize.caf</d:href><d:propstat><d:prop>"
        "<d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
        "</d:response>"
        "<d:response><d:href>/dav/Documents/badsize.caf</d:href><d:propstat><d:prop>"
        "<d:getcontentlength>12abc</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK"
        "</d:status></d:propstat></d:response>");
    ScriptedServer server([&](const HttpRequest& request) {
        if (request.method != "PROPFIND" || request.headers.count("depth") == 0)
            return answer(400, "Bad Request");
        return answer(207, "Multi-Status", body);
    });
    WebDavDocuments docs(server.url() + "dav", "", nullptr);
    const Outcome<std::vector<CloudDocuments::Entry>> entries = docs.list();
    ASSERT_TRUE(entries.ok()) << entries.error();
    ASSERT_EQ(entries->size(), 4u);
    EXPECT_EQ((*entries)[0].name, "Work 2024:1.caf");
    EXPECT_EQ((*entries)[0].size, 1234u);
    EXPECT_TRUE((*entries)[0].sizeKnown);
    EXPECT_EQ((*entries)[0].modified, 1709212455);
    EXPECT_EQ((*entries)[1].name, "ü.caf");
    EXPECT_EQ((*entries)[1].size, 7u);
    EXPECT_EQ((*entries)[1].modified, 0);
    EXPECT_EQ((*entries)[2].name, "nosize.caf");
    EXPECT_FALSE((*entries)[2].sizeKnown);
    EXPECT_EQ((*entries)[3].name, "badsize.caf");
    EXPECT_FALSE((*entries)[3].sizeKnown);

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/dav/Documents/");
    EXPECT_EQ(requests[0].headers.at("depth"), "1");
    EXPECT_NE(requests[0].body.find("getcontentlength"), std::string::npos);
    // No user name: no credentials sent, and the address shown without any written in it.
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
    WebDavDocuments withCredentials("http://me:secret@127.0.0.1:1/dav?x=1", "", nullptr);
    EXPECT_EQ(withCredentials.describe(), "http://127.0.0.1:1/dav/");
}

TEST(WebDavDocuments, ThePasswordIsAskedForOnceAndItsFailureStopsEveryRequest) {
    int asked = 0;
    ScriptedServer server([](const HttpRequest& request) {
        // Basic authentication without a challenge first: the header must be there.
        if (request.headers.count("authorization") == 0)
            return answer(401, "Unauthorized", {}, {"WWW-Authenticate: Basic realm=\"dav\""});
        return answer(207, "Multi-Status", multistatus(""));
    });
    WebDavDocuments docs(server.url(), "u", [&] {
        ++asked;
        return Outcome<std::string>(kFaultsPassword);
    });
    const Outcome<std::vector<CloudDocuments::Entry>> listed = docs.list();
    EXPECT_TRUE(listed.ok()) << listed.error();
    // Once the server named Basic, the credentials go with the first request.
    const std::size_t first = server.requests().size();
    const Outcome<std::vector<CloudDocuments::Entry>> again = docs.list();
    EXPECT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(server.requests().size(), first + 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(server.requests().back().headers.at("authorization"),
              std::string("Basic ") + kPasswordBase64);

    const std::size_t before = server.requests().size();
    WebDavDocuments locked(server.url(), "u", [&] {
        ++asked;
        return Outcome<std::string>::failed("the keyring is locked");
    });
    const Outcome<std::vector<CloudDocuments::Entry>> refused = locked.list();
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("no password for u (the keyring is locked)"), std::string::npos)
        << refused.error();
    EXPECT_FALSE(locked.createDocuments().ok());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(server.requests().size(), before);
}

// A login goes over https, or over http only to a server whose name resolves to this machine
// alone (names resolve through a private table here; none of them is ever contacted elsewhere).
TEST(WebDavDocuments, ALoginGoesOverPlainHttpOnlyToThisMachine) {
    tavrel::SecureLink::setResolver([](const std::string& host) {
        if (host == "dav.test")
            return std::vector<std::string>{"127.0.0.1"};
        if (host == "127.dav.example.test")
            return std::vector<std::string>{"192.0.2.20"};
        return std::vector<std::string>{};
    });
    ScriptedServer server(
        [](const HttpRequest&) { return answer(207, "Multi-Status", multistatus("")); });
    const std::string port = std::to_string(server.port());
    int asked = 0;
    const auto password = [&] {
        ++asked;
        return Outcome<std::string>(kFaultsPassword);
    };
    for (const std::string host : {"127.dav.example.test", "unknown.test"}) {
        WebDavDocuments docs("http://" + host + ":" + port + "/dav/", "u", password);
        const Outcome<std::vector<CloudDocuments::Entry>> listed = docs.list();
        EXPECT_FALSE(listed.ok());
        EXPECT_NE(listed.error().find(host + " would be reached without encryption"),
                  std::string::npos)
            << listed.error();
        EXPECT_EQ(docs.copyIn("/dev/null", "x.caf").result, CopyResult::Failed);
    }
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(server.requests().empty());

    // A name of this machine: the login goes, to the address checked.
    WebDavDocuments local("http://dav.test:" + port + "/dav/", "u", password);
    const Outcome<std::vector<CloudDocuments::Entry>> listed = local.list();
    EXPECT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.at("host"), "dav.test:" + port);
    tavrel::SecureLink::setResolver(nullptr);
}

TEST(WebDavDocuments, MissingCollectionsAreMadeFromTheFirstThatExists) {
    // The server has /dav/ only; a MKCOL below a missing collection is a conflict.
    std::set<std::string> collections = {"/dav/"};
    std::mutex mutex;
    ScriptedServer server([&](const HttpRequest& request) {
        std::lock_guard<std::mutex> lock(mutex);
        if (request.method != "MKCOL")
            return answer(400, "Bad Request");
        if (collections.count(request.path) != 0)
            return answer(405, "Method Not Allowed");
        const std::string parent =
            request.path.substr(0, request.path.find_last_of('/', request.path.size() - 2) + 1);
        if (collections.count(parent) == 0)
            return answer(409, "Conflict");
        collections.insert(request.path);
        return answer(201, "Created");
    });
    WebDavDocuments docs(server.url() + "dav/a/b", "", nullptr);
    const Outcome<> created = docs.createDocuments();
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(collections,
              (std::set<std::string>{"/dav/", "/dav/a/", "/dav/a/b/", "/dav/a/b/Documents/"}));
    const Outcome<> again = docs.createDocuments(); // 405: there already
    ASSERT_TRUE(again.ok()) << again.error();
}

} // namespace
