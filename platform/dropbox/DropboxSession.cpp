#include "DropboxSession.h"

namespace tavrel {

namespace {
DropboxSession* gSharedSession = nullptr;
}

DropboxSession* DropboxSession::sharedSession() {
    return gSharedSession;
}

void DropboxSession::setSharedSession(DropboxSession* session) {
    gSharedSession = session;
}

} // namespace tavrel
