#pragma once

#include <QString>
#include <QUrl>

namespace tavrel {

// The app's link to a Dropbox account. Incoming URLs are offered to the shared session; until a
// session is set up there is none, and URLs are not taken.
class DropboxSession {
  public:
    virtual ~DropboxSession() = default;

    static DropboxSession* sharedSession();
    static void setSharedSession(DropboxSession* session);

    // True when the URL was the answer to this session's own authorisation request.
    virtual bool handleOpenURL(const QUrl& url) = 0;
    virtual bool isLinked() const = 0;
};

} // namespace tavrel
