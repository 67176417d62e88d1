#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace tavrel {

class DropboxSession;

// Told when the service refuses the session's token (it was revoked or has expired).
class DropboxSessionDelegate {
  public:
    virtual ~DropboxSessionDelegate() = default;
    virtual void sessionDidReceiveAuthorizationFailure(DropboxSession* session,
                                                       const std::string& userId) = 0;
};

// The app's link to a Dropbox account: the app's key, secret and root, and the account's access
// token once a link completes. The token lives in memory only: it is never written to a file or
// logged, so a new run links again. Free of Qt.
//
// A link is started by opening linkURL() in the browser; the service answers on the app's URL
// scheme ("db-" + app key), and that URL is offered to handleOpenURL.
class DropboxSession {
  public:
    static constexpr const char* kDefaultAPIURL = "https://content.dropboxapi.com/2";
    static constexpr const char* kDefaultAuthorizeURL = "https://www.dropbox.com/oauth2/authorize";

    DropboxSession(std::string appKey, std::string appSecret, std::string root);
    DropboxSession(const DropboxSession&) = delete;
    DropboxSession& operator=(const DropboxSession&) = delete;

    // The process-wide session: empty until one is set; the slot holds its own reference.
    static std::shared_ptr<DropboxSession> sharedSession();
    static void setSharedSession(std::shared_ptr<DropboxSession> session);

    const std::string& appKey() const { return appKey_; }
    const std::string& appSecret() const { return appSecret_; }
    // Prefixed to every destination path (empty: paths go as given).
    const std::string& root() const { return root_; }

    // Where file requests go, without a trailing "/" (the service's content API by default).
    void setAPIURL(const std::string& url);
    std::string apiURL() const;
    void setAuthorizeURL(const std::string& url);

    // Main thread only. Told of refused tokens; not owned.
    void setDelegate(DropboxSessionDelegate* delegate) { delegate_ = delegate; }
    DropboxSessionDelegate* delegate() const { return delegate_; }

    // The scheme the service calls the app back on.
    std::string callbackScheme() const { return "db-" + appKey_; }
    // Starts a link: the page where the user allows the app. Each call makes a new request, and
    // only the answer to the latest one is taken.
    std::string linkURL();
    // True when `url` answers this session's pending link request. A granted link leaves the
    // session linked; a denied one (the user said no) is taken too but links nothing.
    bool handleOpenURL(const std::string& url);
    bool isLinked() const;
    std::string userId() const;
    void unlink();

    // Any thread: the bearer token for a request (empty when not linked).
    std::string accessToken() const;
    // Main thread: the service refused `token`; the link is dropped (unless a new one was made
    // meanwhile) and the delegate is told.
    void authorizationFailed(const std::string& token);

  private:
    const std::string appKey_;
    const std::string appSecret_;
    const std::string root_;
    DropboxSessionDelegate* delegate_ = nullptr;

    mutable std::mutex mutex_;
    std::string apiURL_ = kDefaultAPIURL;
    std::string authorizeURL_ = kDefaultAuthorizeURL;
    std::string pendingState_;
    std::string accessToken_;
    std::string userId_;
};

} // namespace tavrel
