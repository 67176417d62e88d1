// The memo list's Dropbox client and the alerts that report its uploads.
#include "VoiceMemoListViewController.h"

#include "platform/dropbox/DropboxSession.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"

namespace tavrel {

namespace {

// Hands the client's results to the screen's methods of the same names.
class RestClientResults : public DropboxRestClientDelegate {
  public:
    // The screen that owns this object (restClient() creates it with `this`) is the one every
    // result goes to; the pointer is never reseated.
    explicit RestClientResults(VoiceMemoListViewController* screen) : screen_(screen) {}

    // Two-argument form: only the destination is known, so the alert names the destination's last
    // component.
    void uploadedFile(DropboxRestClient* client, const std::string& destPath) override {
        screen_->uploadedFile(client, destPath);
    }
    // Four-argument form: the source path, not the destination, supplies the name in the alert.
    void uploadedFile(DropboxRestClient* client, const std::string& destPath,
                      const std::string& srcPath, const DropboxMetadata& metadata) override {
        screen_->uploadedFile(client, destPath, srcPath, metadata);
    }
    void uploadFileFailedWithError(DropboxRestClient* client, const DropboxError& error) override {
        screen_->uploadFileFailedWithError(client, error);
    }
    void uploadFileChunkFailedWithError(DropboxRestClient* client,
                                        const DropboxError& error) override {
        screen_->uploadFileChunkFailedWithError(client, error);
    }
    void uploadFromUploadIdFailedWithError(DropboxRestClient* client,
                                           const DropboxError& error) override {
        screen_->uploadFromUploadIdFailedWithError(client, error);
    }

  private:
    VoiceMemoListViewController* screen_;
};

// The last component of a path, as "a/b/" -> "b".
QString lastPathComponent(const std::string& path) {
    // Trailing slashes go first, so "a/b/" becomes "a/b", and lastIndexOf finds 1, giving mid(2) =
    // "b". The loop keeps one character, so "///" stops at "/".
    QString text = QString::fromStdString(path);
    while (text.size() > 1 && text.endsWith('/'))
        text.chop(1);
    // The root alone would otherwise yield an empty name from mid(1).
    if (text == "/")
        return text;
    // With no slash, lastIndexOf gives -1, so mid(0) returns the whole name; an empty path returns
    // empty.
    return text.mid(text.lastIndexOf('/') + 1);
}

void showAlert(const QString& title, const QString& message) {
    (new AlertView(title, message, nullptr, "OK"))->show();
}

// The same description and user-info text go to the warning log, tagged with the callback's name,
// and to one alert as "description. details".
void showUploadError(const char* callback, const DropboxError& error) {
    const std::string details = error.userInfoText();
    platformLogAt(tavrel::LogLevel::Warning, "%s, %s, %s.", callback, error.description.c_str(),
                  details.c_str());
    showAlert("Error in Uploading Files",
              QString::fromStdString(error.description) + ". " + QString::fromStdString(details));
}

} // namespace

// Created on first use and then reused. The delegate is made before the client so its address
// exists when setDelegate is called. Both live in members of this screen, so the delegate's back
// pointer stays valid as long as the client can call it.
DropboxRestClient* VoiceMemoListViewController::restClient() {
    if (restClient_ == nullptr) {
        restClientDelegate_ = std::make_unique<RestClientResults>(this);
        restClient_ = std::make_unique<DropboxRestClient>(DropboxSession::sharedSession());
        restClient_->setDelegate(restClientDelegate_.get());
    }
    return restClient_.get();
}

// activityIndicator() may return null; the alert is shown either way.
void VoiceMemoListViewController::uploadedFile(DropboxRestClient*, const std::string& destPath) {
    showAlert("Success", "Uploaded File: " + lastPathComponent(destPath));
    if (ActivityIndicatorView* indicator = activityIndicator())
        indicator->stopAnimating();
}

void VoiceMemoListViewController::uploadedFile(DropboxRestClient*, const std::string&,
                                               const std::string& srcPath, const DropboxMetadata&) {
    showAlert("Success", "Uploaded File:" + lastPathComponent(srcPath));
    if (ActivityIndicatorView* indicator = activityIndicator())
        indicator->stopAnimating();
}

// The error is reported before the indicator stops, the same order as on success.
void VoiceMemoListViewController::uploadFileFailedWithError(DropboxRestClient*,
                                                            const DropboxError& error) {
    showUploadError("uploadFileFailedWithError", error);
    if (ActivityIndicatorView* indicator = activityIndicator())
        indicator->stopAnimating();
}

// Same handling as a whole-file failure, under its own callback name in the log.
void VoiceMemoListViewController::uploadFileChunkFailedWithError(DropboxRestClient*,
                                                                 const DropboxError& error) {
    showUploadError("uploadFileChunkFailedWithError", error);
    if (ActivityIndicatorView* indicator = activityIndicator())
        indicator->stopAnimating();
}

void VoiceMemoListViewController::uploadFromUploadIdFailedWithError(DropboxRestClient*,
                                                                    const DropboxError& error) {
    // This one leaves the indicator running.
    showUploadError("uploadFromUploadIdFailedWithError", error);
}

} // namespace tavrel
