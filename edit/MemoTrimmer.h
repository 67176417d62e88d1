#pragma once

#include "edit/MemoFile.h"
#include "platform/log/Outcome.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tavrel {

// What a trim did, and all its undo needs: the caller keeps it for as long as the trim may be
// undone, and drops it when that is over (the original then simply stays in the Trash).
struct MemoTrim {
    std::string path;            // the memo's file, which now holds only the kept frames
    std::int64_t firstFrame = 0; // the kept frames [firstFrame, endFrame) of the original
    std::int64_t endFrame = 0;
    std::int64_t originalFrames = 0;
    double sampleRate = 0;
    std::string trashedName;   // the original's name in the Trash (Trash/files)
    MemoFile::Version written; // the trimmed file as written: undo refuses once it changed

    std::int64_t frames() const { return endFrame - firstFrame; }
};

// Cuts a memo down to the frames between two points, sample-exact, in the same format. The kept
// frames are written to a new file beside the memo and synced; the original goes to the desktop
// Trash (where the user can get it back), and the new file is renamed into its place, so the
// memo's path (and with it its row, label, date and time) stays as it was and always holds a
// whole file. On any failure nothing changes: the temporary file is removed and the original is
// untouched. Blocking; the caller serialises writers (the data folder's lock).
class MemoTrimmer {
  public:
    // The least that may be kept: the two handles must be at least this far apart.
    static constexpr double kShortestSeconds = 0.1;

    // Keeps [startSeconds, endSeconds), each rounded to the nearest frame.
    static Outcome<MemoTrim> trim(const std::string& path, double startSeconds, double endSeconds,
                                  const std::atomic<bool>* cancel = nullptr);
    // Keeps frames [firstFrame, endFrame).
    static Outcome<MemoTrim> trimFrames(const std::string& path, std::int64_t firstFrame,
                                        std::int64_t endFrame,
                                        const std::atomic<bool>* cancel = nullptr);

    // Puts the original back from the Trash in place of the trimmed file. Refused when the
    // memo's file is no longer the one the trim wrote (changed again, or gone), or the original
    // has left the Trash.
    static Outcome<> undo(const MemoTrim& trim);
};

} // namespace tavrel
