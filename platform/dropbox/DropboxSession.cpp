/*
 * Keeps one account link in memory behind mutex_, plus a process-wide shared session in a slot
 * with its own mutex. linkURL records a fresh random state and builds the authorize address,
 * asking for the token to come back in the redirect. handleOpenURL takes only a callback carrying
 * that state, and stores its token and user id. When the service refuses a token,
 * authorizationFailed drops the link only if that token is still the current one. Until linkURL
 * has been called, handleOpenURL refuses every answer.
 */
#include "DropboxSession.h"

#include "DropboxText.h"

#include <map>
#include <random>

namespace tavrel {

namespace {

// Guards only the shared slot; each session's own fields are guarded by its mutex_.
std::mutex gSharedMutex;
std::shared_ptr<DropboxSession> gSharedSession;

// A fresh value for the link request's "state", so an answer to a request we never made (or an
// old one) is not taken.
std::string newState() {
    std::random_device random;
    std::string state;
    static constexpr char kHex[] = "0123456789abcdef";
    // 32 hex digits, each the low four bits of one random_device draw, make 128 bits of state.
    for (int i = 0; i < 32; ++i)
        state += kHex[random() & 15];
    return state;
}

// The parameters of a URL's query and fragment together (the service answers in the fragment).
std::map<std::string, std::string> parameters(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // The <= gives a trailing "&" one more pair, which is empty and skipped, like the empty pair
    // between "&&".
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        // A key without "=" maps to an empty value; a repeated key keeps its last value, so
        // "x=1&x=2" gives x=2.
        if (!pair.empty())
            out[dropbox::formDecode(pair.substr(0, equals))] =
                equals == std::string::npos ? std::string()
                                            : dropbox::formDecode(pair.substr(equals + 1));
        start = end + 1;
    }
    return out;
}

} // namespace

DropboxSession::DropboxSession(std::string appKey, std::string appSecret, std::string root)
    : appKey_(std::move(appKey)), appSecret_(std::move(appSecret)), root_(std::move(root)) {}

std::shared_ptr<DropboxSession> DropboxSession::sharedSession() {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    return gSharedSession;
}

void DropboxSession::setSharedSession(std::shared_ptr<DropboxSession> session) {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    gSharedSession = std::move(session);
}

void DropboxSession::setAPIURL(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    apiURL_ = url;
    while (!apiURL_.empty() && apiURL_.back() == '/')
        apiURL_.pop_back();
}

std::string DropboxSession::apiURL() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return apiURL_;
}

void DropboxSession::setAuthorizeURL(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    authorizeURL_ = url;
}

std::string DropboxSession::linkURL() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier state, so an answer to an older request no longer matches.
    pendingState_ = newState();
    return authorizeURL_ + "?client_id=" + dropbox::percentEncode(appKey_) +
           "&response_type=token&redirect_uri=" +
           dropbox::percentEncode(callbackScheme() + "://2/token") + "&state=" + pendingState_;
}

bool DropboxSession::handleOpenURL(const std::string& url) {
    // db-KEY://2/token#access_token=...&token_type=bearer&uid=...&state=...
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos ||
        dropbox::lower(url.substr(0, colon)) != dropbox::lower(callbackScheme()))
        return false;
    std::string rest = url.substr(colon + 3);
    const std::size_t mark = rest.find_first_of("?#");
    const std::string place = rest.substr(0, mark);
    // URL parsers that read "2" as an IPv4 host (Qt's does) hand it on as 0.0.0.2.
    if (place != "2/token" && place != "0.0.0.2/token")
        return false;
    std::string query = mark == std::string::npos ? std::string() : rest.substr(mark + 1);
    // The fragment and the query become one "&"-separated list, so "?x=1#state=s" yields both x
    // and state.
    for (char& c : query)
        if (c == '#' || c == '?')
            c = '&';
    std::map<std::string, std::string> answer = parameters(query);

    std::lock_guard<std::mutex> lock(mutex_);
    // pendingState_ must be set, so an empty or absent state never matches; operator[] reads an
    // absent key as empty.
    if (pendingState_.empty() || answer["state"] != pendingState_)
        return false;
    const std::string& token = answer["access_token"];
    // A grant needs a token of type bearer and replaces any earlier link, using account_id when
    // uid is absent. An answer carrying "error" ends the request but leaves any existing link
    // alone.
    if (!token.empty() && dropbox::lower(answer["token_type"]) == "bearer") {
        accessToken_ = token;
        userId_ = !answer["uid"].empty() ? answer["uid"] : answer["account_id"];
    } else if (answer["error"].empty()) {
        return false; // neither a grant nor a refusal
    }
    // Consuming the state means the same callback offered twice is taken only once.
    pendingState_.clear();
    return true;
}

bool DropboxSession::isLinked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !accessToken_.empty();
}

std::string DropboxSession::userId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userId_;
}

void DropboxSession::unlink() {
    std::lock_guard<std::mutex> lock(mutex_);
    accessToken_.clear();
    userId_.clear();
}

std::string DropboxSession::accessToken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accessToken_;
}

void DropboxSession::authorizationFailed(const std::string& token) {
    std::string user;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Comparing with the current token keeps a link made after the refused request was sent;
        // an empty token never matches.
        if (token.empty() || token != accessToken_)
            return;
        user = userId_;
        accessToken_.clear();
        userId_.clear();
    }
    // Called after the lock is released: the delegate may call back into the session, and
    // std::mutex is not recursive.
    if (delegate_ != nullptr)
        delegate_->sessionDidReceiveAuthorizationFailure(this, user);
}

} // namespace tavrel
