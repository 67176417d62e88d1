#pragma once

#include "DropboxSession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class DropboxRestClient;

// What the service says about a file it stored.
struct DropboxMetadata {
    std::string name;        // the last path component
    std::string pathDisplay; // where it is, as the user sees it
    std::string id;
    std::string rev;
    std::string serverModified;
    std::uint64_t size = 0;
};

// Why a request failed: a sentence, and the details (destination and source paths, the
// service's error summary, the HTTP status). Never holds the token.
struct DropboxError {
    long httpStatus = 0; // 0: no answer from the service
    std::string description;
    std::map<std::string, std::string> userInfo;

    // The details as one text: {key = value; key = value}.
    std::string userInfoText() const;
};

// Upload results, on the main thread. A finished upload whose answer carries the file's
// metadata arrives at uploadedFile(client, dest, src, metadata), one without it at
// uploadedFile(client, dest). A file too big for one request goes in chunks: a chunk that fails
// ends at uploadFileChunkFailedWithError, a failing commit of the chunks at
// uploadFromUploadIdFailedWithError; every other failure at uploadFileFailedWithError.
class DropboxRestClientDelegate {
  public:
    virtual ~DropboxRestClientDelegate() = default;
    virtual void uploadedFile(DropboxRestClient* client, const std::string& destPath);
    virtual void uploadedFile(DropboxRestClient* client, const std::string& destPath,
                              const std::string& srcPath, const DropboxMetadata& metadata);
    virtual void uploadFileFailedWithError(DropboxRestClient* client, const DropboxError& error);
    virtual void uploadFileChunkFailedWithError(DropboxRestClient* client,
                                                const DropboxError& error);
    virtual void uploadFromUploadIdFailedWithError(DropboxRestClient* client,
                                                   const DropboxError& error);
};

// Called on the main thread just before each request to the service and just after it ends.
class DropboxNetworkRequestDelegate {
  public:
    virtual ~DropboxNetworkRequestDelegate() = default;
    virtual void networkRequestStarted() = 0;
    virtual void networkRequestStopped() = 0;
};

// File requests on a session, over libcurl. Requests run on a thread of their own; results are
// posted to the main run loop. Free of Qt.
class DropboxRestClient {
  public:
    static constexpr std::uint64_t kDefaultChunkSize = 8 * 1024 * 1024;

    explicit DropboxRestClient(std::shared_ptr<DropboxSession> session);
    // Cancels the requests in flight; their results are dropped (the network hooks still run).
    ~DropboxRestClient();
    DropboxRestClient(const DropboxRestClient&) = delete;
    DropboxRestClient& operator=(const DropboxRestClient&) = delete;

    // Process-wide, main thread only; not owned.
    static void setNetworkRequestDelegate(DropboxNetworkRequestDelegate* delegate);
    static DropboxNetworkRequestDelegate* networkRequestDelegate();

    // Main thread only; not owned.
    void setDelegate(DropboxRestClientDelegate* delegate) { delegate_ = delegate; }
    DropboxRestClientDelegate* delegate() const { return delegate_; }
    const std::shared_ptr<DropboxSession>& session() const { return session_; }

    // Files bigger than this go in chunks of this size.
    void setChunkSize(std::uint64_t bytes) { chunkSize_ = bytes > 0 ? bytes : 1; }
    // A request that moves no byte for this long fails.
    void setStallSeconds(long seconds) { stallSeconds_ = seconds; }

    // Stores the local file `srcPath` at `destPath` under the session's root; an existing file
    // there is kept and the new one renamed by the service. The file is read as it is sent.
    void uploadFile(const std::string& destPath, const std::string& srcPath);

    // Uploads not yet reported.
    int uploadsInFlight() const { return inFlight_; }

  private:
    struct Shared;
    struct Upload;
    using Report = std::function<void(DropboxRestClient* client, DropboxRestClientDelegate*)>;
    // On the upload's thread.
    static void work(const std::shared_ptr<Shared>& shared, const Upload& upload);
    // Hands the result to the main thread; dropped there if the client is gone.
    // `final`: the upload's own result (not a note to the session on the way).
    static void deliver(const std::shared_ptr<Shared>& shared, Report report, bool final = true);
    void joinFinished();
    struct Worker;

    std::shared_ptr<DropboxSession> session_;
    DropboxRestClientDelegate* delegate_ = nullptr;
    std::uint64_t chunkSize_ = kDefaultChunkSize;
    long stallSeconds_ = 60;
    int inFlight_ = 0;
    std::shared_ptr<Shared> shared_;
    std::vector<Worker> workers_;
};

} // namespace tavrel
