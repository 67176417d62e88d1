/*
 * Defines the process-wide slots and two helpers. One is a BackgroundWork built on first use and
 * shared by every caller. The other turns a failed LibraryChange into a warning log line and a
 * notice.
 */
#include "AppGlobals.h"

#include "DataManage/MemoLibrary.h"
#include "platform/log/PlatformLog.h"
#include "platform/runloop/BackgroundWork.h"
#include "platform/ui/AlertView.h"

namespace tavrel {

std::optional<std::string> gCurrentLabel;
std::int32_t gNetworkRequestCount = 0;
int relabelMemoIndex = 0;
int playStartSeq = 0;
bool gMicrophoneFollowsSetting = false;

BackgroundWork& libraryWork() {
    static BackgroundWork work;
    return work;
}

bool reportLibraryChange(const LibraryChange& change, const char* what) {
    if (change)
        return true;
    // A failed change reads, for example, "The label could not be added (reason). Nothing was
    // changed."
    platformLogAt(LogLevel::Warning, "%s: %s", what, change.error.c_str());
    (new AlertView("Notice",
                   QString("%1 (%2). Nothing was changed.")
                       .arg(QString::fromUtf8(what), QString::fromStdString(change.error)),
                   nullptr, "OK"))
        ->show();
    return false;
}

} // namespace tavrel
