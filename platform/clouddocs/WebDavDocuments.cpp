/*
 * Speaks WebDAV over libcurl and reads PROPFIND answers with libxml2. Each public operation that
 * talks to the server locks the Impl mutex, checks the name and calls ready(), which decides once
 * whether the login may go to the host and asks once for the password. Only then does it use
 * perform(), which sets up the one curl handle afresh for each exchange and collects a Reply
 * through the callbacks. Copies are PUT under a temporary name and MOVEd into place with
 * Overwrite: F; fetches GET into a local temporary file renamed when complete; Documents is made
 * with MKCOL. Redirects are reported, never followed.
 */
#include "WebDavDocuments.h"

#include "CloudNames.h"
#include "platform/files/FileCloser.h"
#include "platform/files/Folders.h"
#include "platform/files/PercentEncoding.h"
#include "platform/network/SecureLink.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

using cloudnames::parentOf;

// Caps a PROPFIND answer kept in memory; onBody ends the exchange beyond it. Downloads into a file
// are not limited by it.
constexpr std::size_t kMaxAnswerBytes = 32 * 1024 * 1024;
constexpr const char kRefused[] = "the server refused the user name or password";
constexpr const char kUnreadable[] = "the server's answer could not be read";

// Runs the libraries' global setup once per process, on whichever thread builds the first object.
void initialiseLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        xmlInitParser();
    });
}

// The path of an href, which servers give either as a path or as a whole URL.
std::string hrefPath(const std::string& href) {
    std::string path = href;
    if (const std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    if (const std::size_t query = path.find_first_of("?#"); query != std::string::npos)
        path.erase(query);
    return path;
}

std::string withoutTrailingSlashes(std::string path) {
    // A lone "/" is kept, so the server root is still a path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string hostOf(const std::string& url) {
    std::string host;
    CURLU* parsed = curl_url();
    char* part = nullptr;
    // Any scheme is accepted here; an address that cannot be parsed gives an empty host.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return host;
}

bool sameHost(const std::string& a, const std::string& b) {
    // Host names compare without case, so "Host" matches "host".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// --- The PROPFIND answer ------------------------------------------------------------------

struct DavItem {
    std::string host; // of an href given as a whole URL, else empty
    std::string path; // decoded, without a trailing slash
    // The folder and the last segment, each decoded on its own: "a%2Fb" is one name.
    std::string parent;
    std::string name;
    bool collection = false;
    std::uint64_t size = 0;
    // Stays false when the server sent no usable getcontentlength.
    bool sizeKnown = false;
    std::int64_t modified = 0;
};

bool isDav(const xmlNode* node, const char* name) {
    // Matches on the namespace URI, not the prefix, so <d:href>, <D:href> and an unprefixed
    // element under a default DAV: namespace are all the same.
    return node->type == XML_ELEMENT_NODE && node->ns != nullptr && node->ns->href != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), "DAV:") == 0 &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string textOf(const xmlNode* node) {
    // Gathers the text of the node and everything under it, then trims it.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return trimmed(text);
}

// "HTTP/1.1 200 OK" -> 200
long statusCodeOf(const std::string& statusLine) {
    const std::size_t space = statusLine.find(' ');
    // No space gives 0, which no check here treats as success; "HTTP/1.1 404 Not Found" gives 404.
    return space == std::string::npos ? 0
                                      : std::strtol(statusLine.c_str() + space + 1, nullptr, 10);
}

void readProperties(const xmlNode* prop, DavItem* item) {
    for (const xmlNode* p = prop->children; p != nullptr; p = p->next) {
        if (isDav(p, "resourcetype")) {
            // Any DAV collection child marks the item a folder; the OR keeps an earlier match.
            for (const xmlNode* kind = p->children; kind != nullptr; kind = kind->next)
                item->collection = item->collection || isDav(kind, "collection");
        } else if (isDav(p, "getcontentlength")) {
            const std::string text = textOf(p);
            char* end = nullptr;
            errno = 0;
            // strtoull would take "-5" and wrap it to a huge number, hence the check for a minus;
            // "12ab" fails on end, and "1234" gives 1234.
            const unsigned long long size = std::strtoull(text.c_str(), &end, 10);
            // A size that is not a plain number is no size: the copy is then never taken as
            // present, and the memo is sent again.
            item->sizeKnown = !text.empty() && text[0] != '-' && *end == '\0' && errno == 0;
            item->size = item->sizeKnown ? size : 0;
        } else if (isDav(p, "getlastmodified")) {
            // curl_getdate gives -1 for text it cannot read; that and the epoch itself become 0,
            // meaning unknown.
            const time_t when = curl_getdate(textOf(p).c_str(), nullptr);
            item->modified = when > 0 ? static_cast<std::int64_t>(when) : 0;
        }
    }
}

// A 207 multistatus body: one item per response with an href. Nothing for a body that is not
// such a document, and for one with a document type declaration: a WebDAV answer never has
// one, and refusing it keeps entities (and anything they would fetch) out.
std::optional<std::vector<DavItem>> parseMultistatus(const std::string& body) {
    // xmlReadMemory takes the size as an int, so larger bodies are refused before the cast.
    if (body.size() > static_cast<std::size_t>(INT32_MAX))
        return std::nullopt;
    // NONET keeps the parser off the network; the other two flags stop it from reporting errors
    // and warnings.
    xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "propfind.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr)
        return std::nullopt;
    std::optional<std::vector<DavItem>> items;
    const xmlNode* root = xmlDocGetRootElement(doc);
    // An empty vector (a multistatus with no responses) differs from nullopt (not a multistatus at
    // all); list treats only the latter as unreadable.
    if (doc->intSubset == nullptr && doc->extSubset == nullptr && root != nullptr &&
        isDav(root, "multistatus")) {
        items.emplace();
        for (const xmlNode* response = root->children; response != nullptr;
             response = response->next) {
            if (!isDav(response, "response"))
                continue;
            DavItem item;
            bool haveHref = false;
            bool missing = false;
            for (const xmlNode* part = response->children; part != nullptr; part = part->next) {
                if (isDav(part, "href")) {
                    const std::string href = textOf(part);
                    // An address that cannot be read names no host of ours.
                    if (href.find("://") != std::string::npos)
                        item.host = hostOf(href).empty() ? "/" : hostOf(href);
                    // The href is split before decoding: "/dav/Documents/a%2Fb.caf" gives parent
                    // "/dav/Documents" and name "a/b.caf", which isValidName later rejects.
                    // Without a slash, npos + 1 wraps to 0 and the whole href is the name.
                    const std::string raw = withoutTrailingSlashes(hrefPath(href));
                    const std::size_t slash = raw.find_last_of('/');
                    item.path = PercentEncoding::decode(raw);
                    item.parent = slash == std::string::npos
                                      ? std::string()
                                      : PercentEncoding::decode(raw.substr(0, slash));
                    item.name = PercentEncoding::decode(raw.substr(slash + 1));
                    haveHref = true;
                } else if (isDav(part, "status")) {
                    // A response-level status other than 200, such as 404, drops the whole
                    // response.
                    missing = statusCodeOf(textOf(part)) != 200;
                } else if (isDav(part, "propstat")) {
                    const xmlNode* prop = nullptr;
                    long status = 0;
                    for (const xmlNode* p = part->children; p != nullptr; p = p->next) {
                        if (isDav(p, "prop"))
                            prop = p;
                        else if (isDav(p, "status"))
                            status = statusCodeOf(textOf(p));
                    }
                    // Only properties under a 200 propstat are read; those the server reports as
                    // missing leave the defaults.
                    if (prop != nullptr && status == 200)
                        readProperties(prop, &item);
                }
            }
            if (haveHref && !missing)
                items->push_back(std::move(item));
        }
    }
    // The items hold their own strings, copied out of the tree, so the document can be freed
    // before returning.
    xmlFreeDoc(doc);
    return items;
}

// Asks for exactly the three properties readProperties reads.
const std::string kPropfindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                  "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
                                  "<d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>";

// --- One HTTP exchange ---------------------------------------------------------------------

struct Exchange {
    const char* method = "GET";
    std::string url;
    std::vector<std::string> headers;
    // Points at the caller's string, which must outlive perform, since libcurl reads it during the
    // transfer.
    const std::string* body = nullptr; // sent as is
    int uploadFd = -1;                 // sent from the file's start
    std::uint64_t uploadSize = 0;
    // Takes precedence over answer in onBody.
    int downloadFd = -1; // receives a successful answer's body
    const std::function<void(std::uint64_t)>* progress = nullptr;
    std::string* answer = nullptr; // receives a successful answer's body
};

// How an exchange ended: the transfer's code and the server's status.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string reasonPhrase;
    std::string curlMessage;
    std::string redirectHost;
    int readErrno = 0;
    int writeErrno = 0;
    bool tooLarge = false;

    // False only for failures where the request never reached the server (no address, no
    // connection, a bad URL); copyIn then skips deleting the temporary copy. A timeout counts as
    // reached.
    bool reachedServer() const {
        return code != CURLE_COULDNT_CONNECT && code != CURLE_COULDNT_RESOLVE_HOST &&
               code != CURLE_COULDNT_RESOLVE_PROXY && code != CURLE_URL_MALFORMAT;
    }
    // True only for a completed transfer whose status is one of codes; is({207}) after a PROPFIND
    // that timed out is false whatever status was seen.
    bool is(std::initializer_list<long> codes) const {
        return code == CURLE_OK && std::find(codes.begin(), codes.end(), status) != codes.end();
    }
};

// Why an exchange did not succeed, in words a user can act on.
std::string explain(const Reply& reply) {
    // Local file errors and the size cap come first: they end the transfer from a callback, and
    // the curl code alone would then read as "stopped" or as a failed connection.
    if (reply.readErrno != 0)
        return std::string("the file could not be read: ") + std::strerror(reply.readErrno);
    if (reply.writeErrno != 0)
        return std::string("the file could not be written: ") + std::strerror(reply.writeErrno);
    if (reply.tooLarge)
        return "the server's answer is too large";
    switch (reply.code) {
    case CURLE_OK:
        break;
    case CURLE_OPERATION_TIMEDOUT:
        return "the server stopped answering";
    case CURLE_ABORTED_BY_CALLBACK:
        return "stopped";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return "could not reach the server (" + reply.curlMessage + ")";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return "the server's certificate could not be verified (" + reply.curlMessage + ")";
    default:
        return "the connection failed (" + reply.curlMessage + ")";
    }
    // Reached only with CURLE_OK, so the status is the server's; a 3xx arrives here because
    // redirects are not followed. Example: 500 with "Internal Server Error" gives "the server
    // answered 500 Internal Server Error".
    const long status = reply.status;
    if (status >= 300 && status < 400) {
        return reply.redirectHost.empty() ? "the server redirected elsewhere"
                                          : "the server redirected to " + reply.redirectHost;
    }
    if (status == 401 || status == 403)
        return kRefused;
    if (status == 507)
        return "the server has no room left";
    if (status == 404)
        return "it is not on the server";
    std::string text = "the server answered " + std::to_string(status);
    if (!reply.reasonPhrase.empty())
        text += " " + reply.reasonPhrase;
    return text;
}

// One per exchange, on perform's stack; every callback gets it as context, so it must not outlive
// curl_easy_perform.
struct Callbacks {
    CURL* curl = nullptr;
    const Exchange* exchange = nullptr;
    Reply* reply = nullptr;
    std::uint64_t received = 0;
    // Loaded once when the exchange starts; a flag set later is still seen through the pointer.
    const std::atomic<bool>* stop = nullptr;
};

// Called by libcurl often, idle or not: a set stop flag ends the exchange.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* callbacks = static_cast<Callbacks*>(context);
    // A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, which explain words as
    // "stopped"; it is called only because perform turns progress reports on.
    return callbacks->stop != nullptr && callbacks->stop->load() ? 1 : 0;
}

bool succeeded(CURL* curl) {
    long status = 0;
    // The status of the response now arriving, so it changes between an authentication round and
    // the real answer.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* callbacks = static_cast<Callbacks*>(context);
    const std::string line(data, size * count);
    // Each status line (after a 100 Continue or an authentication round) starts over.
    if (line.rfind("HTTP/", 0) == 0) {
        const std::size_t code = line.find(' ');
        const std::size_t phrase = code == std::string::npos ? code : line.find(' ', code + 1);
        // "HTTP/1.1 207 Multi-Status\r\n" gives "Multi-Status"; a line with no second space, as
        // "HTTP/2 200", gives an empty phrase.
        callbacks->reply->reasonPhrase =
            phrase == std::string::npos ? "" : trimmed(line.substr(phrase + 1));
    }
    // Returning less than the whole line would make libcurl abort the exchange.
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* callbacks = static_cast<Callbacks*>(context);
    const size_t bytes = size * count;
    // Error pages and the bodies of authentication rounds are not what was asked for.
    if (!succeeded(callbacks->curl))
        return bytes;
    const Exchange& exchange = *callbacks->exchange;
    if (exchange.downloadFd >= 0) {
        for (size_t done = 0; done < bytes;) {
            const ssize_t put = ::write(exchange.downloadFd, data + done, bytes - done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                callbacks->reply->writeErrno = errno;
                // Returning fewer bytes than given makes libcurl end the exchange with a write
                // error; writeErrno tells explain why.
                return 0;
            }
            done += static_cast<size_t>(put);
        }
        callbacks->received += bytes;
        // progress gets the running total of bytes written, on this thread.
        if (exchange.progress != nullptr && *exchange.progress)
            (*exchange.progress)(callbacks->received);
    } else if (exchange.answer != nullptr) {
        // Example: with 32 MiB less 10 bytes already kept, a 16 KiB chunk trips the cap and ends
        // the exchange.
        if (exchange.answer->size() + bytes > kMaxAnswerBytes) {
            callbacks->reply->tooLarge = true;
            return 0;
        }
        exchange.answer->append(data, bytes);
    }
    return bytes;
}

size_t onUpload(char* data, size_t size, size_t count, void* context) {
    auto* callbacks = static_cast<Callbacks*>(context);
    for (;;) {
        const ssize_t got = ::read(callbacks->exchange->uploadFd, data, size * count);
        // 0 at end of file tells libcurl the upload is complete.
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR) {
            callbacks->reply->readErrno = errno;
            return CURL_READFUNC_ABORT;
        }
    }
}

// Sending again after an authentication round starts the file over.
int onSeek(void* context, curl_off_t offset, int origin) {
    auto* callbacks = static_cast<Callbacks*>(context);
    // origin goes straight to lseek, as libcurl gives SEEK_SET, SEEK_CUR or SEEK_END.
    return ::lseek(callbacks->exchange->uploadFd, static_cast<off_t>(offset), origin) < 0
               ? CURL_SEEKFUNC_FAIL
               : CURL_SEEKFUNC_OK;
}

} // namespace

// --- The object ----------------------------------------------------------------------------

struct WebDavDocuments::Impl {
    // Taken by every operation that talks to the server and by setCertificateAuthorityFile, so one
    // exchange at a time uses the single curl handle; setStopFlag and the describe calls do not
    // take it.
    std::mutex mutex;
    CURL* curl = nullptr;
    // Filled by libcurl with details of a failure; cleared before each exchange so an old message
    // is not reported.
    char curlError[CURL_ERROR_SIZE] = {};
    Timeouts timeouts;
    // Both schemes at first; perform narrows it to the one the server offers.
    unsigned long authMethods = CURLAUTH_BASIC | CURLAUTH_DIGEST;

    bool valid = false;
    std::string base;         // normalised, ends in '/', no credentials
    std::string origin;       // scheme://host[:port]
    std::string documents;    // base + "Documents/"
    std::string documentsDir; // its decoded path without the trailing slash

    std::string host;
    int port = 0;
    bool encrypted = false;
    std::string caFile;
    // Atomic because setStopFlag stores it without the mutex; perform loads it once per exchange.
    std::atomic<const std::atomic<bool>*> stop{nullptr};
    // Whether the login may go to the server, decided once; the addresses checked, pinned.
    std::optional<bool> linkAllowed;
    std::string pin;

    std::string user;
    PasswordProvider passwordProvider;
    // Set on the first try, so the provider runs once per object; a failure is kept in
    // passwordError and given again without asking.
    bool passwordAsked = false;
    std::optional<std::string> password;
    std::string passwordError;

    ~Impl() {
        if (curl != nullptr)
            curl_easy_cleanup(curl);
        if (password) {
            // Written through a volatile pointer so the zeroing is kept even though the string is
            // about to be destroyed.
            volatile char* bytes = password->data();
            for (std::size_t i = 0; i < password->size(); ++i)
                bytes[i] = 0;
        }
    }

    std::string fileUrl(const std::string& name) const {
        // documents ends in '/', so the encoded name is appended after it as the last segment.
        return documents + PercentEncoding::encode(name);
    }

    // Everything a request needs before it can go out; false with the reason.
    bool ready(std::string* why) {
        if (!valid) {
            *why = "it is not an http or https address";
            return false;
        }
        if (curl == nullptr) {
            *why = "the network library could not start";
            return false;
        }
        // Decided on the first call with a user and kept, with pin, for the object's life.
        if (!user.empty() && !linkAllowed)
            linkAllowed = SecureLink::mayCarryCredentials(host, port, encrypted, &pin);
        if (!user.empty() && !*linkAllowed) {
            *why = host + " would be reached without encryption, which would send the password "
                          "in the clear; use an https:// address (plain http:// is only for a "
                          "server on this machine)";
            return false;
        }
        // With no user nothing more is needed and why gets the empty passwordError; with a user
        // whose password was asked for before, the outcome of that one request is given again.
        if (user.empty() || passwordAsked) {
            *why = passwordError;
            return !user.empty() ? password.has_value() : true;
        }
        passwordAsked = true;
        Outcome<std::string> given =
            passwordProvider ? passwordProvider() : Outcome<std::string>::failed({});
        if (!given) {
            passwordError = "no password for " + user +
                            (given.error().empty() ? std::string() : " (" + given.error() + ")");
            *why = passwordError;
            return false;
        }
        password = std::move(given.value());
        return true;
    }

    Reply perform(const Exchange& exchange) {
        Reply reply;
        Callbacks callbacks{curl, &exchange, &reply, 0, stop.load()};
        // The reset clears every option from the previous exchange, so each is set afresh below;
        // the handle keeps its open connections for reuse.
        curl_easy_reset(curl);
        curlError[0] = '\0';
        curl_easy_setopt(curl, CURLOPT_URL, exchange.url.c_str());
        // Timeouts then work without signals, which transfers off the main thread need.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed: a 3xx comes back as the reply, and explain names where it
        // pointed.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
        // Less than 1 byte a second for stallSeconds ends the exchange with a timeout, worded "the
        // server stopped answering".
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tavrel");
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &callbacks);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &callbacks);
        // Progress reports must be on for onProgress, and so the stop flag, to be checked.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &callbacks);
        if (!caFile.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        // When a pin is set, libcurl connects to the address it names instead of resolving the
        // host again.
        curl_slist* resolve = pin.empty() ? nullptr : curl_slist_append(nullptr, pin.c_str());
        curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
        // Credentials go only with both a user and a password; ready has already refused a user
        // without one.
        if (!user.empty() && password) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password->c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, authMethods);
        }
        if (exchange.uploadFd >= 0) {
            // CURLOPT_UPLOAD makes the request a PUT, which is why PUT needs no custom method
            // below.
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, onUpload);
            curl_easy_setopt(curl, CURLOPT_READDATA, &callbacks);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, onSeek);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &callbacks);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                             static_cast<curl_off_t>(exchange.uploadSize));
        } else if (exchange.body != nullptr) {
            // A body given this way is sent with the custom method, such as PROPFIND, replacing
            // the POST it implies.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, exchange.body->c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(exchange.body->size()));
        }
        if (std::strcmp(exchange.method, "GET") == 0)
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        else if (std::strcmp(exchange.method, "PUT") != 0)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, exchange.method);

        curl_slist* headers = nullptr;
        for (const std::string& header : exchange.headers)
            headers = curl_slist_append(headers, header.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

        reply.code = curl_easy_perform(curl);
        // Both lists had to live until the transfer finished, so they are freed only now.
        curl_slist_free_all(headers);
        curl_slist_free_all(resolve);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        // Once the server has named its scheme, use it alone: Basic then goes with the first
        // request instead of after a refusal, halving the round trips.
        long offered = 0;
        curl_easy_getinfo(curl, CURLINFO_HTTPAUTH_AVAIL, &offered);
        // Example: a 401 offering only Basic leaves authMethods at Basic, so later requests send
        // it at once; Digest wins when both are offered. An answer with no authentication offer
        // leaves it as it was.
        if ((offered & CURLAUTH_DIGEST) != 0)
            authMethods = CURLAUTH_DIGEST;
        else if ((offered & CURLAUTH_BASIC) != 0)
            authMethods = CURLAUTH_BASIC;
        if (reply.code != CURLE_OK)
            reply.curlMessage = curlError[0] != '\0' ? curlError : curl_easy_strerror(reply.code);
        if (reply.code == CURLE_OK && reply.status >= 300 && reply.status < 400) {
            char* location = nullptr;
            // The Location is read though it was not followed, to name its host in the message.
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr)
                reply.redirectHost = hostOf(location);
        }
        return reply;
    }

    Reply propfind(const std::string& url, const char* depth, std::string* answer) {
        Exchange exchange;
        exchange.method = "PROPFIND";
        exchange.url = url;
        // Depth 0 asks about the collection alone, 1 about it and its direct members.
        exchange.headers = {std::string("Depth: ") + depth,
                            "Content-Type: application/xml; charset=utf-8"};
        exchange.body = &kPropfindBody;
        exchange.answer = answer;
        return perform(exchange);
    }

    Reply simple(const char* method, const std::string& url,
                 std::vector<std::string> headers = {}) {
        Exchange exchange;
        exchange.method = method;
        exchange.url = url;
        exchange.headers = std::move(headers);
        return perform(exchange);
    }

    // The parent collection's URL, or empty above the server's root.
    std::string parentUrl(const std::string& url) const {
        const std::string trimmedUrl = withoutTrailingSlashes(url);
        const std::size_t slash = trimmedUrl.find_last_of('/');
        if (slash == std::string::npos || slash < origin.size())
            return {};
        return trimmedUrl.substr(0, slash + 1);
    }

    // MKCOL, creating missing parents when the server says one is missing (409).
    bool makeCollection(const std::string& url, int depth, std::string* why) {
        Reply reply = simple("MKCOL", url);
        // 405: there is something there already, as when the collection exists.
        if (reply.is({200, 201, 204, 405}))
            return true;
        // 409 means a parent is missing: the parent is made first, going at most 32 levels up,
        // then this one is tried once more.
        if (reply.is({409}) && depth < 32) {
            const std::string parent = parentUrl(url);
            if (!parent.empty() && makeCollection(parent, depth + 1, why)) {
                reply = simple("MKCOL", url);
                if (reply.is({200, 201, 204, 405}))
                    return true;
            } else if (!parent.empty()) {
                // A parent that could not be made has already set why, so its reason, closer to
                // the cause, is the one reported.
                return false;
            }
        }
        *why = "could not create " + url + ": " + explain(reply);
        return false;
    }
};

WebDavDocuments::WebDavDocuments(const std::string& baseUrl, std::string user,
                                 PasswordProvider password, Timeouts timeouts)
    : impl_(std::make_unique<Impl>()) {
    initialiseLibraries();
    impl_->timeouts = timeouts;
    impl_->user = std::move(user);
    impl_->passwordProvider = std::move(password);
    impl_->curl = curl_easy_init();

    CURLU* parsed = curl_url();
    char* text = nullptr;
    // The address is parsed, then user, password, query and fragment are stripped before it is
    // read back as base; an address failing any step leaves valid false, and ready then refuses
    // every operation.
    if (isWebDavAddress(baseUrl) &&
        curl_url_set(parsed, CURLUPART_URL, baseUrl.c_str(), 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_QUERY, nullptr, 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        impl_->valid = true;
        impl_->base = text;
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            impl_->encrypted = strcasecmp(scheme, "https") == 0;
            impl_->host = host;
            impl_->port = std::atoi(port);
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
        if (impl_->base.back() != '/')
            impl_->base += '/';
        // The origin is everything before the path.
        const std::size_t pathStart = impl_->base.find('/', impl_->base.find("//") + 2);
        impl_->origin = impl_->base.substr(0, pathStart);
        impl_->documents = impl_->base + "Documents/";
        impl_->documentsDir =
            withoutTrailingSlashes(PercentEncoding::decode(impl_->documents.substr(pathStart)));
    }
    curl_free(text);
    curl_url_cleanup(parsed);
}

WebDavDocuments::~WebDavDocuments() = default;

bool WebDavDocuments::isWebDavAddress(const std::string& text) {
    auto startsWith = [&text](const char* prefix) {
        const std::size_t length = std::strlen(prefix);
        return text.size() > length && strncasecmp(text.c_str(), prefix, length) == 0;
    };
    return startsWith("http://") || startsWith("https://");
}

std::string WebDavDocuments::describe() const {
    return impl_->valid ? impl_->base : "an address that is not http or https";
}

void WebDavDocuments::setStopFlag(const std::atomic<bool>* stop) {
    impl_->stop.store(stop);
}

void WebDavDocuments::setCertificateAuthorityFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->caFile = path;
}

std::string WebDavDocuments::describeToUser() const {
    // Only the host is shown, not the path or the port.
    return "the WebDAV server " + (impl_->valid ? hostOf(impl_->base) : describe());
}

bool WebDavDocuments::documentsExists() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::string why;
    if (!impl_->ready(&why))
        return false;
    std::string answer;
    // Any failure, including a missing password or a 404, reads as false; the reason is not kept.
    if (!impl_->propfind(impl_->documents, "0", &answer).is({207}))
        return false;
    const std::optional<std::vector<DavItem>> items = parseMultistatus(answer);
    return items && std::any_of(items->begin(), items->end(),
                                [](const DavItem& item) { return item.collection; });
}

Outcome<> WebDavDocuments::createDocuments() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::string why;
    if (!impl_->ready(&why))
        return Outcome<>::failed("could not create " + impl_->documents + ": " + why);
    // makeCollection counts 405 as done, so an existing Documents is not an error.
    const bool made = impl_->makeCollection(impl_->documents, 0, &why);
    return Outcome<>::of(made, why);
}

Outcome<std::vector<CloudDocuments::Entry>> WebDavDocuments::list() {
    using Listing = Outcome<std::vector<Entry>>;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::string what = "could not list " + impl_->documents + ": ";
    std::string why;
    if (!impl_->ready(&why))
        return Listing::failed(what + why);
    std::string answer;
    const Reply reply = impl_->propfind(impl_->documents, "1", &answer);
    if (!reply.is({207}))
        return Listing::failed(what + explain(reply));
    const std::optional<std::vector<DavItem>> items = parseMultistatus(answer);
    if (!items)
        return Listing::failed(what + kUnreadable);
    std::vector<Entry> entries;
    const std::string host = hostOf(impl_->base);
    for (const DavItem& item : *items) {
        // Depth 1 also returns Documents itself; it is skipped by its collection flag or, when not
        // marked as one, by its path.
        if (item.collection || item.path == impl_->documentsDir)
            continue;
        // Only what is in the collection itself: an href on another server or outside it
        // ("../x.caf", a deeper folder) is not a copy, whatever its last segment says.
        if ((!item.host.empty() && !sameHost(item.host, host)) ||
            item.parent != impl_->documentsDir)
            continue;
        const std::string& name = item.name;
        // Drops names a local file could not have, and leftover temporary copies.
        if (!cloudnames::isValidName(name) || cloudnames::isTemporaryName(name))
            continue;
        Entry entry{name, item.size, item.modified};
        entry.sizeKnown = item.sizeKnown;
        entries.push_back(entry);
    }
    return entries;
}

CloudDocuments::CopyOutcome WebDavDocuments::copyIn(const std::string& localPath,
                                                    const std::string& name) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!cloudnames::isValidName(name))
        return {CopyResult::Failed, "\"" + name + "\" is not a file name"};
    const std::string target = impl_->fileUrl(name);
    std::string why;
    const int in = openSource(localPath, &why);
    if (in < 0)
        return {CopyResult::Failed, why};
    FileCloser closeIn(in);
    struct stat info {};
    ::fstat(in, &info); // a regular file: openSource checked it
    // ready runs after the local file is opened, so an unreadable source is reported without
    // contacting the server.
    if (!impl_->ready(&why))
        return {CopyResult::Failed, "could not copy to " + target + ": " + why};

    const std::string temporary = impl_->fileUrl(cloudnames::temporaryNameFor(name));
    Exchange put;
    put.method = "PUT";
    put.url = temporary;
    put.uploadFd = in;
    put.uploadSize = static_cast<std::uint64_t>(info.st_size);
    const Reply uploaded = impl_->perform(put);
    if (!uploaded.is({200, 201, 204})) {
        // A refused or broken upload may still have left part of the file.
        if (uploaded.reachedServer())
            impl_->simple("DELETE", temporary);
        return {CopyResult::Failed,
                "could not copy " + localPath + " to " + target + ": " + explain(uploaded)};
    }
    const Reply moved =
        impl_->simple("MOVE", temporary, {"Destination: " + target, "Overwrite: F"});
    if (moved.is({200, 201, 204}))
        return {CopyResult::Copied, {}};
    // The temporary copy is removed after any failed move the server saw, including a 412.
    if (moved.reachedServer())
        impl_->simple("DELETE", temporary);
    if (moved.is({412}))
        return {CopyResult::Exists, target + " already exists"};
    return {CopyResult::Failed, "could not move the copy to " + target + ": " + explain(moved)};
}

Outcome<> WebDavDocuments::fetch(const std::string& name, const std::string& localPath,
                                 const std::function<void(std::uint64_t bytes)>& progress) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!cloudnames::isValidName(name))
        return Outcome<>::failed("\"" + name + "\" is not a file name");
    const std::string source = impl_->fileUrl(name);
    const std::string what = "could not fetch " + source + ": ";
    std::string why;
    if (!impl_->ready(&why))
        return Outcome<>::failed(what + why);
    const std::string dir = parentOf(localPath);
    // No slash gives npos + 1, which wraps to 0, so the whole path is the name.
    const std::string base = localPath.substr(localPath.find_last_of('/') + 1);
    std::string temporary;
    int out = -1;
    // The temporary file is made in localPath's folder, trying up to 20 names, so the final rename
    // stays within that folder; only a clash leads to another name.
    for (int attempt = 0; attempt < 20 && out < 0; ++attempt) {
        temporary = Folders::join(dir, cloudnames::temporaryNameFor(base));
        out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0)
        return Outcome<>::failed(what + "could not create a file in " + dir + ": " +
                                 std::strerror(errno));

    Exchange get;
    get.method = "GET";
    get.url = source;
    get.downloadFd = out;
    get.progress = &progress;
    Reply reply = impl_->perform(get);
    // Not synced: the source stays on the server.
    bool done = reply.is({200});
    if (::close(out) != 0 && done) {
        // A close error becomes writeErrno so explain words it as the file failing.
        reply.writeErrno = errno;
        done = false;
    }
    if (done && !Folders::moveWithoutReplacing(temporary, localPath)) {
        const int code = errno;
        ::unlink(temporary.c_str());
        // An existing localPath is reported as such; in both cases the temporary file is gone.
        return Outcome<>::failed(what + (code == EEXIST
                                             ? localPath + " already exists"
                                             : "could not rename the copy to " + localPath + ": " +
                                                   std::strerror(code)));
    }
    if (!done) {
        ::unlink(temporary.c_str());
        return Outcome<>::failed(what + explain(reply));
    }
    return Outcome<>::succeeded();
}

Outcome<> WebDavDocuments::remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!cloudnames::isValidName(name))
        return Outcome<>::failed("\"" + name + "\" is not a file name");
    const std::string url = impl_->fileUrl(name);
    std::string why;
    if (!impl_->ready(&why))
        return Outcome<>::failed("could not delete " + url + ": " + why);
    const Reply reply = impl_->simple("DELETE", url);
    // 202 (accepted) and 404 (already gone) count as removed, as a missing local file does.
    if (reply.is({200, 202, 204, 404}))
        return Outcome<>::succeeded();
    return Outcome<>::failed("could not delete " + url + ": " + explain(reply));
}

} // namespace tavrel
