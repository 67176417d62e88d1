/*
 * Owns the memo list's Dropbox REST client, made on first use on the shared session with this
 * object as its delegate, and turns each upload callback into an alert. Successes show the file's
 * last path component; failures are logged as warnings and shown with the error's description and
 * details. Every result except the upload-id failure calls onUploadEnded, so the screen can stop
 * its indicator.
 */
#include "MemoListDropbox.h"

#include "platform/dropbox/DropboxSession.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/AlertView.h"

namespace tavrel {

namespace {

// The last component of a path, as "a/b/" -> "b".
QString lastPathComponent(const std::string& path) {
    QString text = QString::fromStdString(path);
    // Trailing slashes go first, but a lone "/" is returned as it is; a name with no slash, such
    // as "memo", is returned whole, since lastIndexOf gives -1 and mid(0) is the whole text.
    while (text.size() > 1 && text.endsWith('/'))
        text.chop(1);
    if (text == "/")
        return text;
    return text.mid(text.lastIndexOf('/') + 1);
}

void showUploadError(const char* callback, const DropboxError& error) {
    const std::string details = error.userInfoText();
    platformLogAt(LogLevel::Warning, "%s, %s, %s.", callback, error.description.c_str(),
                  details.c_str());
    AlertView::showNotice("Error in Uploading Files", QString::fromStdString(error.description) +
                                                          ". " + QString::fromStdString(details));
}

} // namespace

// The client goes first: none of its results may arrive at a half-gone delegate.
MemoListDropbox::~MemoListDropbox() {
    client_.reset();
}

DropboxRestClient* MemoListDropbox::restClient() {
    // The first call binds the client to the session shared at that moment; later calls reuse it
    // even if the shared session has changed since.
    if (client_ == nullptr) {
        client_ = std::make_unique<DropboxRestClient>(DropboxSession::sharedSession());
        client_->setDelegate(this);
    }
    return client_.get();
}

void MemoListDropbox::ended() {
    if (onUploadEnded)
        onUploadEnded();
}

void MemoListDropbox::uploadedFile(DropboxRestClient*, const std::string& destPath) {
    // This result names the destination path; the overload below names the source.
    AlertView::showNotice("Success", "Uploaded File: " + lastPathComponent(destPath));
    ended();
}

void MemoListDropbox::uploadedFile(DropboxRestClient*, const std::string&,
                                   const std::string& srcPath, const DropboxMetadata&) {
    AlertView::showNotice("Success", "Uploaded File:" + lastPathComponent(srcPath));
    ended();
}

void MemoListDropbox::uploadFileFailedWithError(DropboxRestClient*, const DropboxError& error) {
    showUploadError("uploadFileFailedWithError", error);
    ended();
}

void MemoListDropbox::uploadFileChunkFailedWithError(DropboxRestClient*,
                                                     const DropboxError& error) {
    showUploadError("uploadFileChunkFailedWithError", error);
    ended();
}

void MemoListDropbox::uploadFromUploadIdFailedWithError(DropboxRestClient*,
                                                        const DropboxError& error) {
    // This one leaves the indicator running.
    showUploadError("uploadFromUploadIdFailedWithError", error);
}

} // namespace tavrel
