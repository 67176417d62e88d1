#include "AppGlobals.h"

#include "platform/runloop/BackgroundWork.h"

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

} // namespace tavrel
