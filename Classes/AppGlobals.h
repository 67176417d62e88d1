#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

class BackgroundWork;

// Process-wide slots shared by the screens (main thread only).

// The group the memo list shows; empty or "None" means every memo.
extern std::optional<std::string> gCurrentLabel;

// Network requests in flight; drives the activity indicator.
extern std::int32_t gNetworkRequestCount;

// Memo library: the id of the memo the label settings screen re-labels (-100: none), and
// the `seq` of the row whose play button was pressed last.
extern int relabelMemoIndex;
extern int playStartSeq;

// True when the ALSA backend records from the microphone chosen in the settings (no --audio or
// TAVREL_AUDIO chose the backend): a new choice then switches its capture device.
extern bool gMicrophoneFollowsSetting;

// Work on the memo library that outlives any screen (a restore's fetch, deleting a memo's cloud
// copies): its results come back to the main thread; quitting cancels and joins it.
BackgroundWork& libraryWork();

struct LibraryChange;
// Tells the user in a notice that a change to the library (`what`, e.g. "The label could not be
// removed") failed, and logs it; true when the change was done.
bool reportLibraryChange(const LibraryChange& change, const char* what);

} // namespace tavrel
