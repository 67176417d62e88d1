#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace tavrel {

class GameUtils;

// What filing did with a take. Whatever failed, `path` says where the take is now and `message`
// tells the user so in plain words (empty when there is nothing to tell).
struct FiledTake {
    enum class Outcome {
        Listed,    // moved into Documents and its memo row added
        NoTake,    // there was nothing to file
        NotListed, // moved into Documents, but its row could not be added
        NotMoved,  // left outside Documents: set aside, or still where it was
    };

    Outcome outcome = Outcome::NoTake;
    std::string path;
    std::string message;
    int memoId = 0; // the new row's id when listed

    bool isInDocuments() const {
        return outcome == Outcome::Listed || outcome == Outcome::NotListed;
    }
};

// Files a finished take as a memo: moves it from the temporary folder into Documents under the
// memo file rule's name and adds its row. Shared by every front end, so a take is named, moved
// and listed the same way whoever recorded it. No Qt.
class TakeFiler {
  public:
    static constexpr const char* kTakeFileName = "recordedFile.caf";
    // "recordedFile.caf" in the temporary folder: where a take is written.
    static std::string takeFilePath();

    // A memo's date ("yyyy_MM_dd") and time ("HH:mm:ss") for a moment, in local time.
    static std::string memoDate(std::time_t moment);
    static std::string memoTime(std::time_t moment);

    // The label a new take is named by: the checked one; "None" when it cannot be read (a
    // locked or damaged database), "(null)" when none is checked.
    static std::string namingLabel(GameUtils* store);

    // The first free path in Documents for a take of `label` made at `date` `time`.
    static std::string uniquePath(const std::string& label, const std::string& date,
                                  const std::string& time);

    // Moves `source` to `destination`, never replacing a file; on false `*error` holds errno.
    static bool moveTake(const std::string& source, const std::string& destination, int* error);

    // Moves a take in the temporary folder to the first free "unfinished-N.caf" there, so that
    // no new take can erase it; returns its new path, or `take` when it could not be moved.
    static std::string setAside(const std::string& take);

    // Adds the memo row of a file already in Documents; Listed, or NotListed with the message.
    static FiledTake list(GameUtils* store, const std::string& path, const std::string& date,
                          const std::string& time, const std::string& memoLabel = "None");

    // Files `source` (empty: the take file) dated `date` `time`. The file is named by
    // `nameLabel` (none: namingLabel) and its row carries `memoLabel`.
    static FiledTake file(GameUtils* store, const std::string& date, const std::string& time,
                          const std::string& source = {},
                          const std::optional<std::string>& nameLabel = std::nullopt,
                          const std::string& memoLabel = "None");
};

} // namespace tavrel
