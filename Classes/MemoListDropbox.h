#pragma once

#include "platform/dropbox/DropboxRestClient.h"

#include <functional>
#include <memory>
#include <string>

namespace tavrel {

// The memo list's Dropbox client on the shared session, made on first use, and the alerts that
// report its uploads.
class MemoListDropbox : public DropboxRestClientDelegate {
  public:
    MemoListDropbox() = default;
    ~MemoListDropbox() override;
    MemoListDropbox(const MemoListDropbox&) = delete;
    MemoListDropbox& operator=(const MemoListDropbox&) = delete;

    // An upload's result was shown: the screen's activity indicator stops.
    std::function<void()> onUploadEnded;

    DropboxRestClient* restClient();

    void uploadedFile(DropboxRestClient* client, const std::string& destPath) override;
    void uploadedFile(DropboxRestClient* client, const std::string& destPath,
                      const std::string& srcPath, const DropboxMetadata& metadata) override;
    void uploadFileFailedWithError(DropboxRestClient* client, const DropboxError& error) override;
    void uploadFileChunkFailedWithError(DropboxRestClient* client,
                                        const DropboxError& error) override;
    void uploadFromUploadIdFailedWithError(DropboxRestClient* client,
                                           const DropboxError& error) override;

  private:
    void ended();

    std::unique_ptr<DropboxRestClient> client_;
};

} // namespace tavrel
