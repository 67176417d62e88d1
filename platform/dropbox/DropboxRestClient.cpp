/*
 * Uploads a local file to Dropbox's HTTP API, on one worker thread per call. uploadFile copies the
 * paths, session data and limits into an Upload, then starts a thread running work. work opens the
 * file and sends it in one /files/upload POST. A file above the chunk size goes as an upload
 * session instead: start, append_v2 for each further chunk, then finish with the commit. Each POST
 * streams the file with pread and sends the token only where SecureLink allows it. Results return
 * as closures posted to the main run loop, where the Shared record tells whether the client still
 * exists.
 */
#include "DropboxRestClient.h"

#include "platform/runloop/RunLoop.h"

#include "platform/network/SecureLink.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavrel {

using json = nlohmann::json;

namespace {

// Limit on an answer kept in memory. writeAnswer refuses data past it, and libcurl then ends the
// transfer with a write error.
constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
// Shared by every client: set through setNetworkRequestDelegate and read in closures posted to the
// main run loop.
DropboxNetworkRequestDelegate* gNetworkRequestDelegate = nullptr;

void initialiseCurl() {
    // curl_global_init runs once per process, however many clients are made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The argument header carries JSON; non-ASCII characters go as \u escapes, and control
// characters (CR, LF) are escaped by JSON itself, so nothing can end the header early.
std::string argument(const json& value) {
    return value.dump(-1, ' ', true);
}

// Outcome of one POST: code is libcurl's result, status the HTTP status (0 when no answer
// arrived), body the answer text.
struct Answer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string detail; // libcurl's own words on a failure
    int readErrno = 0;  // the local file failed while it was sent
};

// The slice of the open file still to send. fd is not owned here; offset advances and remaining
// shrinks with each read.
struct Body {
    int fd;
    std::uint64_t offset;
    std::uint64_t remaining;
    int error = 0;
};

// What the three libcurl callbacks share through one user pointer: the body to read, the answer to
// fill and the cancel flag to poll.
struct Transfer {
    Body body;
    std::string answer;
    const std::atomic<bool>* cancelled;
};

std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* user) {
    Body& body = static_cast<Transfer*>(user)->body;
    // Reads no more than libcurl's buffer holds and no more than is left: a 16384-byte buffer with
    // 1000 bytes left reads 1000. Returning 0 once remaining is 0 tells libcurl the body has
    // ended.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size * count, body.remaining));
    if (want == 0)
        return 0;
    ssize_t got;
    do {
        // pread at an explicit offset leaves the descriptor's position alone; a read cut short by
        // a signal is retried.
        got = ::pread(body.fd, buffer, want, static_cast<off_t>(body.offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // A file that shrank while it was sent is as wrong as one that cannot be read.
        body.error = got < 0 ? errno : EIO;
        return CURL_READFUNC_ABORT;
    }
    body.offset += static_cast<std::uint64_t>(got);
    body.remaining -= static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

std::size_t writeAnswer(char* data, std::size_t size, std::size_t count, void* user) {
    std::string& answer = static_cast<Transfer*>(user)->answer;
    const std::size_t bytes = size * count;
    if (answer.size() + bytes > kMaxAnswerBytes)
        return 0; // no answer of the service is this long
    answer.append(data, bytes);
    return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer, so setting cancelled stops a request
    // while it runs.
    return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

// One POST of `length` bytes of `fd` from `offset`, with the call's JSON argument.
Answer post(const std::string& url, const std::string& token, const json& arg, int fd,
            std::uint64_t offset, std::uint64_t length, const std::atomic<bool>& cancelled,
            long stallSeconds) {
    Answer result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        result.code = CURLE_FAILED_INIT;
        result.detail = curl_easy_strerror(result.code);
        return result;
    }
    // The token goes over https, or over http only to a server on this machine, at the
    // addresses checked.
    std::string host;
    std::string pin;
    bool allowed = false;
    // Splits the URL into scheme, host and port. CURLU_DEFAULT_PORT fills in the scheme's port
    // when the URL names none. Any parse failure leaves allowed false.
    if (CURLU* parsed = curl_url()) {
        char* scheme = nullptr;
        char* name = nullptr;
        char* port = nullptr;
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            host = name;
            // When pin comes back non-empty, it is given to CURLOPT_RESOLVE below, so libcurl
            // connects to that entry instead of resolving the host itself.
            allowed = SecureLink::mayCarryCredentials(host, std::atoi(port),
                                                      std::strcmp(scheme, "https") == 0, &pin);
        }
        curl_free(scheme);
        curl_free(name);
        curl_free(port);
        curl_url_cleanup(parsed);
    }
    // A refused address fails before any header is built, so the token never reaches libcurl. The
    // reason names the host, or the whole URL when no host was parsed.
    if (!allowed) {
        curl_easy_cleanup(curl);
        result.code = CURLE_UNSUPPORTED_PROTOCOL;
        result.detail = "the token would go to " + (host.empty() ? url : host) +
                        " without encryption: the service address must be https:// (plain "
                        "http:// only for a server on this machine)";
        return result;
    }
    // A null list leaves libcurl's own name resolution in place.
    curl_slist* resolve = pin.empty() ? nullptr : curl_slist_append(nullptr, pin.c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    // transfer lives on this stack frame for the whole of curl_easy_perform, which is the only
    // time the callbacks use it.
    Transfer transfer{Body{fd, offset, length}, {}, &cancelled};
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, ("Dropbox-API-Arg: " + argument(arg)).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, since this runs on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The declared size is exactly length bytes, and readBody stops after that many; the finish
    // call posts an empty body.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Turns the progress callback on; without it, cancellation would not be noticed during a
    // transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // Fails the request when less than 1 byte per second moves for stallSeconds in a row.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    result.code = curl_easy_perform(curl);
    // Read even after a failure; status stays 0 when no answer arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(transfer.answer);
    result.readErrno = transfer.body.error;
    if (result.code != CURLE_OK)
        result.detail = error[0] != '\0' ? error : curl_easy_strerror(result.code);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
    curl_easy_cleanup(curl);
    return result;
}

// Success needs both a finished transfer and a 2xx status.
bool succeeded(const Answer& answer) {
    return answer.code == CURLE_OK && answer.status >= 200 && answer.status < 300;
}

json parse(const std::string& text) {
    // Parses without exceptions: malformed text gives a discarded value, which is neither object
    // nor string, so the callers' type checks fail.
    return json::parse(text, nullptr, false);
}

// Printable ASCII only, cut short: an answer's text goes into an alert.
std::string shortText(const std::string& text) {
    std::string out;
    // At most 200 bytes. Each byte outside 0x20 to 0x7e becomes a space, including each byte of a
    // UTF-8 sequence.
    for (char c : text.substr(0, 200))
        out += (c >= 0x20 && c < 0x7f) ? c : ' ';
    return out;
}

// Picks the reason in order: a local read failure, then a transport failure, then the HTTP status.
// A 2xx status here means the answer could not be used, e.g. a start answer without a session_id.
DropboxError errorFor(const Answer& answer, const std::string& destPath,
                      const std::string& srcPath) {
    DropboxError error;
    error.userInfo["destinationPath"] = destPath;
    error.userInfo["sourcePath"] = srcPath;
    // Checked first: an aborted read also makes libcurl report a failed transfer, but the file's
    // errno says more.
    if (answer.readErrno != 0) {
        error.description = "The file could not be read while it was sent";
        error.userInfo["reason"] = std::strerror(answer.readErrno);
        return error;
    }
    if (answer.code != CURLE_OK) {
        error.description = "Dropbox could not be reached";
        error.userInfo["reason"] = answer.detail;
        return error;
    }
    error.httpStatus = answer.status;
    const std::string status = " (HTTP " + std::to_string(answer.status) + ")";
    if (answer.status >= 200 && answer.status < 300)
        error.description = "Dropbox's answer could not be read" + status;
    else if (answer.status == 400)
        error.description = "Dropbox did not understand the request" + status;
    else if (answer.status == 401)
        error.description = "Dropbox no longer accepts this app's access to the account" + status;
    else if (answer.status == 403)
        error.description = "Dropbox does not allow this upload" + status;
    else if (answer.status == 409)
        error.description = "Dropbox refused the upload" + status;
    else if (answer.status == 429)
        error.description = "Dropbox asks to wait before more uploads" + status;
    else if (answer.status >= 500)
        error.description = "Dropbox could not take the file right now" + status;
    else
        error.description = "Dropbox answered" + status;
    const json body = parse(answer.body);
    // Keeps the service's error_summary when the body is JSON with one; otherwise it keeps up to
    // 200 printable bytes of the raw body.
    if (body.is_object() && body.contains("error_summary") && body["error_summary"].is_string())
        error.userInfo["error_summary"] = body["error_summary"].get<std::string>();
    else if (!answer.body.empty())
        error.userInfo["answer"] = shortText(answer.body);
    return error;
}

// A body without a string name gives no metadata, and the caller then reports through the shorter
// uploadedFile. Other fields stay empty, or size 0, when missing or of another type.
std::optional<DropboxMetadata> metadataOf(const json& body) {
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
        return std::nullopt;
    DropboxMetadata metadata;
    metadata.name = body["name"].get<std::string>();
    auto text = [&](const char* key) {
        return body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                           : std::string();
    };
    metadata.pathDisplay = text("path_display");
    metadata.id = text("id");
    metadata.rev = text("rev");
    metadata.serverModified = text("server_modified");
    // Only a non-negative integer is taken as the size.
    if (body.contains("size") && body["size"].is_number_unsigned())
        metadata.size = body["size"].get<std::uint64_t>();
    return metadata;
}

} // namespace

// Joins the entries in the map's key order, e.g. {destinationPath = /a; sourcePath = /b}; an empty
// map gives {}.
std::string DropboxError::userInfoText() const {
    std::string text = "{";
    for (const auto& [key, value] : userInfo) {
        if (text.size() > 1)
            text += "; ";
        text += key + " = " + value;
    }
    return text + "}";
}

// The default callbacks do nothing, so a delegate overrides only the ones it needs.
void DropboxRestClientDelegate::uploadedFile(DropboxRestClient*, const std::string&) {}
void DropboxRestClientDelegate::uploadedFile(DropboxRestClient*, const std::string&,
                                             const std::string&, const DropboxMetadata&) {}
void DropboxRestClientDelegate::uploadFileFailedWithError(DropboxRestClient*, const DropboxError&) {
}
void DropboxRestClientDelegate::uploadFileChunkFailedWithError(DropboxRestClient*,
                                                               const DropboxError&) {}
void DropboxRestClientDelegate::uploadFromUploadIdFailedWithError(DropboxRestClient*,
                                                                  const DropboxError&) {}

// Outlives the client: each worker and each posted closure holds a shared_ptr to it. A closure
// learns the client is gone from the null pointer, and a worker stops at the cancelled flag.
struct DropboxRestClient::Shared {
    DropboxRestClient* client; // main thread only; null once the client is gone
    std::atomic<bool> cancelled{false};
};

// Everything the worker needs, copied on the main thread, so the thread's requests read no field
// of the client.
struct DropboxRestClient::Upload {
    std::string destPath; // as the caller named it
    std::string fullPath; // under the session's root
    std::string srcPath;
    std::string apiURL;
    std::string token;
    std::uint64_t chunkSize;
    long stallSeconds;
};

// done is set by the thread when work returns, which lets joinFinished join it without blocking.
struct DropboxRestClient::Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

DropboxRestClient::DropboxRestClient(std::shared_ptr<DropboxSession> session)
    : session_(std::move(session)), shared_(std::make_shared<Shared>()) {
    initialiseCurl();
    shared_->client = this;
}

// Clears the client pointer before joining, so closures already queued find null and drop their
// results. The cancelled flag cuts short each worker's request before the join waits for it.
DropboxRestClient::~DropboxRestClient() {
    shared_->client = nullptr;
    shared_->cancelled = true;
    for (Worker& worker : workers_)
        worker.thread.join();
}

void DropboxRestClient::setNetworkRequestDelegate(DropboxNetworkRequestDelegate* delegate) {
    gNetworkRequestDelegate = delegate;
}

DropboxNetworkRequestDelegate* DropboxRestClient::networkRequestDelegate() {
    return gNetworkRequestDelegate;
}

void DropboxRestClient::joinFinished() {
    // Joins only the threads whose done flag is set, which have returned or are about to. Called
    // at each new upload, so finished threads do not pile up.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void DropboxRestClient::uploadFile(const std::string& destPath, const std::string& srcPath) {
    joinFinished();
    Upload upload;
    upload.destPath = destPath;
    // The service wants "/root/dest" (or "/dest" with no root).
    std::string root = session_ != nullptr ? session_->root() : std::string();
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    if (!root.empty() && root.front() != '/')
        root.insert(0, "/");
    std::size_t skip = 0;
    while (skip < destPath.size() && destPath[skip] == '/')
        ++skip;
    // e.g. root "Apps/x/" becomes "/Apps/x", and dest "//a.txt" becomes "a.txt", giving
    // "/Apps/x/a.txt"; an empty root gives "/a.txt".
    upload.fullPath = root + "/" + destPath.substr(skip);
    upload.srcPath = srcPath;
    upload.apiURL = session_ != nullptr ? session_->apiURL() : std::string();
    // The token is read once here, so a link made or dropped later does not change an upload
    // already started.
    upload.token = session_ != nullptr ? session_->accessToken() : std::string();
    upload.chunkSize = chunkSize_;
    upload.stallSeconds = stallSeconds_;
    // Decremented on the main thread when this upload's final report runs.
    ++inFlight_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Shared> shared = shared_;
    // The lambda copies upload and the shared pointers, so the thread owns its data whatever
    // becomes of the client.
    workers_.push_back(Worker{std::thread([shared, upload, done] {
                                  work(shared, upload);
                                  *done = true;
                              }),
                              done});
}

void DropboxRestClient::deliver(const std::shared_ptr<Shared>& shared, Report report, bool final) {
    // With no main run loop, the report is dropped.
    RunLoop* loop = RunLoop::main();
    if (loop == nullptr)
        return;
    loop->post([shared, report = std::move(report), final] {
        DropboxRestClient* client = shared->client;
        if (client == nullptr)
            return;
        // Only final reports end an upload. The 401 note to the session is sent with final false,
        // so the count stays.
        if (final)
            --client->inFlight_;
        // The delegate is read when the closure runs, so a delegate set in the meantime gets the
        // result.
        report(client, client->delegate_);
    });
}

void DropboxRestClient::work(const std::shared_ptr<Shared>& shared, const Upload& upload) {
    const std::string dest = upload.destPath;
    const std::string src = upload.srcPath;
    using Failure = void (DropboxRestClientDelegate::*)(DropboxRestClient*, const DropboxError&);
    auto fail = [&](Failure callback, const DropboxError& error) {
        deliver(shared,
                [callback, error](DropboxRestClient* client, DropboxRestClientDelegate* delegate) {
                    if (delegate != nullptr)
                        (delegate->*callback)(client, error);
                });
    };
    auto localError = [&](const std::string& description, const std::string& reason) {
        DropboxError error;
        error.description = description;
        error.userInfo = {{"destinationPath", dest}, {"sourcePath", src}, {"reason", reason}};
        return error;
    };

    // Without a token nothing is sent and the file is not opened.
    if (upload.token.empty()) {
        fail(&DropboxRestClientDelegate::uploadFileFailedWithError,
             localError("No Dropbox account is linked", "link an account first"));
        return;
    }
    const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // A directory or other non-regular file opens but is refused with EISDIR; a failed open
    // reports its own errno.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int why = fd < 0 ? errno : EISDIR;
        if (fd >= 0)
            ::close(fd);
        fail(&DropboxRestClientDelegate::uploadFileFailedWithError,
             localError("The file to upload could not be read", std::strerror(why)));
        return;
    }
    // The size is fixed here: a file that grows later sends only these bytes, and one that shrinks
    // fails in readBody with EIO.
    const auto size = static_cast<std::uint64_t>(info.st_size);

    // Each request is announced to the network hooks on the main thread, before and after.
    auto request = [&](const std::string& call, const json& arg, std::uint64_t offset,
                       std::uint64_t length) {
        RunLoop* loop = RunLoop::main();
        // The started and stopped notes are posted whatever the answer, so they come in pairs.
        if (loop != nullptr)
            loop->post([] {
                if (gNetworkRequestDelegate != nullptr)
                    gNetworkRequestDelegate->networkRequestStarted();
            });
        Answer answer = post(upload.apiURL + call, upload.token, arg, fd, offset, length,
                             shared->cancelled, upload.stallSeconds);
        if (loop != nullptr)
            loop->post([] {
                if (gNetworkRequestDelegate != nullptr)
                    gNetworkRequestDelegate->networkRequestStopped();
            });
        // Only a real 401 answer, not a transport failure, tells the session; the note carries the
        // token this upload used.
        if (answer.code == CURLE_OK && answer.status == 401) {
            // The token was revoked or expired: the session drops the link and says so.
            deliver(
                shared,
                [token = upload.token](DropboxRestClient* client, DropboxRestClientDelegate*) {
                    if (client->session_ != nullptr)
                        client->session_->authorizationFailed(token);
                },
                false);
        }
        return answer;
    };
    // mode add with autorename keeps an existing file and has the service rename the new one.
    const json commit = {
        {"path", upload.fullPath}, {"mode", "add"}, {"autorename", true}, {"mute", false}};

    Answer answer;
    Failure failure = &DropboxRestClientDelegate::uploadFileFailedWithError;
    // With 8 MiB chunks, a 20 MiB file sends start with bytes 0 to 8 MiB, append_v2 at 8 MiB,
    // append_v2 at 16 MiB with 4 MiB, and finish at 20 MiB. A file of exactly 8 MiB, or an empty
    // one, goes in one upload.
    if (size <= upload.chunkSize) {
        answer = request("/files/upload", commit, 0, size);
    } else {
        failure = &DropboxRestClientDelegate::uploadFileChunkFailedWithError;
        const std::uint64_t first = upload.chunkSize;
        answer = request("/files/upload_session/start", {{"close", false}}, 0, first);
        std::string session;
        if (succeeded(answer)) {
            const json body = parse(answer.body);
            // A failed start, or one whose answer lacks a string session_id, leaves session empty.
            // That skips the loop and fails with the start's answer.
            if (body.is_object() && body.contains("session_id") && body["session_id"].is_string())
                session = body["session_id"].get<std::string>();
        }
        std::uint64_t offset = first;
        // The loop also stops when cancelled, leaving offset short of size, which the check below
        // reports as a chunk failure.
        while (!session.empty() && offset < size && !shared->cancelled) {
            const std::uint64_t length = std::min(upload.chunkSize, size - offset);
            answer = request(
                "/files/upload_session/append_v2",
                {{"cursor", {{"session_id", session}, {"offset", offset}}}, {"close", false}},
                offset, length);
            if (!succeeded(answer))
                break;
            offset += length;
        }
        // The descriptor is closed here because this path returns before the close below.
        if (session.empty() || offset < size) {
            ::close(fd);
            fail(failure, errorFor(answer, dest, src));
            return;
        }
        failure = &DropboxRestClientDelegate::uploadFromUploadIdFailedWithError;
        // finish sends no file bytes: its cursor offset is the whole size, and the commit says
        // where the chunks go.
        answer = request(
            "/files/upload_session/finish",
            {{"cursor", {{"session_id", session}, {"offset", size}}}, {"commit", commit}}, size, 0);
    }
    ::close(fd);
    if (!succeeded(answer)) {
        fail(failure, errorFor(answer, dest, src));
        return;
    }
    // A 2xx answer that is not metadata JSON still counts as uploaded and is reported without
    // metadata.
    const std::optional<DropboxMetadata> metadata = metadataOf(parse(answer.body));
    deliver(shared,
            [dest, src, metadata](DropboxRestClient* client, DropboxRestClientDelegate* delegate) {
                if (delegate == nullptr)
                    return;
                if (metadata)
                    delegate->uploadedFile(client, dest, src, *metadata);
                else
                    delegate->uploadedFile(client, dest);
            });
}

} // namespace tavrel
