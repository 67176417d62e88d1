/*
 * Names, moves and lists a finished take. file takes the given name label or asks namingLabel for
 * the checked one, then gets the first free Documents path from uniquePath and moves the take
 * there with moveTake, which never replaces a file. After a successful move, list adds the memo
 * row. After a failed move the take stays outside Documents, set aside under an unfinished-N.caf
 * name when it was the shared take file. The returned FiledTake says where the take is and carries
 * a message for the user.
 */
#include "TakeFiler.h"

#include "GameUtils.h"
#include "MemoFileName.h"

#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <cerrno>
#include <cstring>

namespace tavrel {

std::string TakeFiler::takeFilePath() {
    return Folders::temporaryDirectory() + kTakeFileName;
}

namespace {
// Formats in the local time zone into a 32-byte buffer; the two formats used here give ten and
// eight characters.
std::string formatted(std::time_t moment, const char* format) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}
} // namespace

std::string TakeFiler::memoDate(std::time_t moment) {
    return formatted(moment, "%Y_%m_%d");
}

std::string TakeFiler::memoTime(std::time_t moment) {
    return formatted(moment, "%H:%M:%S");
}

std::string TakeFiler::namingLabel(GameUtils* store) {
    std::optional<std::string> checked;
    if (store != nullptr) {
        checked = store->getCheckedLabel();
        // A query that failed (a locked or damaged database) is not "no label checked".
        const std::string error = store->lastError();
        if (!checked && !error.empty()) {
            platformLogAt(tavrel::LogLevel::Warning,
                          "Could not read the checked label (%s); naming the take None",
                          error.c_str());
            checked = "None";
        }
    }
    // A null store, or a read that succeeded with no label checked, names the take "(null)".
    return checked.value_or("(null)");
}

std::string TakeFiler::uniquePath(const std::string& label, const std::string& date,
                                  const std::string& time) {
    const std::string documents = Folders::documentsDirectory();
    // The label names a file, never a folder; a second take in the same second gets "-2".
    const MemoFileName name = MemoFileName::firstFree(documents, label, date, time);
    // A copy above 1 means firstFree passed over taken names; the log shows the plain copy-1 name
    // beside the one used.
    if (name.copy > 1) {
        MemoFileName taken = name;
        taken.copy = 1;
        platformLog("File name taken: %s, filing as %s", taken.toString().c_str(),
                    name.toString().c_str());
    }
    return Folders::join(documents, name.toString());
}

bool TakeFiler::moveTake(const std::string& source, const std::string& destination, int* error) {
    *error = 0;
    // A missing source is only logged; the move below still runs, and its failure is what the
    // caller sees.
    if (!Folders::fileExists(source))
        platformLog("no file");
    Folders::ensureDirectory(Folders::documentsDirectory());
    if (!Folders::moveWithoutReplacing(source, destination)) {
        *error = errno;
        platformLogAt(tavrel::LogLevel::Error, "ERROR Moving file: %s to %s", source.c_str(),
                      destination.c_str());
        return false;
    }
    return true;
}

std::string TakeFiler::setAside(const std::string& take) {
    const std::string folder = Folders::temporaryDirectory();
    // Tries unfinished-1.caf up to unfinished-999.caf. Only "file exists" moves on to the next
    // number; any other error stops at once and the take keeps its path.
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = folder + "unfinished-" + std::to_string(n) + ".caf";
        // Never replaces a file: two takes left by two runs each keep their own name.
        if (Folders::moveWithoutReplacing(take, aside))
            return aside;
        if (errno != EEXIST)
            break;
    }
    platformLogAt(tavrel::LogLevel::Warning, "Could not set the unfinished recording %s aside: %s",
                  take.c_str(), std::strerror(errno));
    return take;
}

FiledTake TakeFiler::file(GameUtils* store, const std::string& date, const std::string& time,
                          const std::string& source, const std::optional<std::string>& nameLabel,
                          const std::string& memoLabel) {
    const std::string path = uniquePath(nameLabel ? *nameLabel : namingLabel(store), date, time);
    const std::string from = !source.empty() ? source : takeFilePath();
    FiledTake filing;
    filing.path = from;
    int moveError = 0;
    if (!moveTake(from, path, &moveError)) {
        // The move failed and the source is gone as well, so the FiledTake keeps NoTake and an
        // empty message.
        if (!Folders::fileExists(from))
            return filing; // nothing was recorded
        filing.outcome = FiledTake::Outcome::NotMoved;
        const std::string reason = std::strerror(moveError);
        const std::string folder = Folders::documentsDirectory();
        if (source.empty()) {
            // The next take would write over it: keep it under a name of its own.
            filing.path = setAside(from);
        }
        // The first message fits a take that was set aside or came from the caller's own source.
        // The second fits only the shared take file when it could not be set aside.
        filing.message = filing.path != from || !source.empty()
                             ? "The recording could not be moved to the memo folder " + folder +
                                   " (" + reason + "). It is kept as " + filing.path +
                                   " and will be offered again the next time Tavrel starts."
                             : "The recording could not be moved to the memo folder " + folder +
                                   " (" + reason + "). It is still at " + filing.path +
                                   ": copy it somewhere safe before recording again.";
        return filing;
    }
    // The row carries memoLabel, while the file name used the name label chosen above.
    return list(store, path, date, time, memoLabel);
}

FiledTake TakeFiler::list(GameUtils* store, const std::string& path, const std::string& date,
                          const std::string& time, const std::string& memoLabel) {
    FiledTake filing;
    filing.path = path;
    // Starts as NotListed, so every path that does not reach Listed reports the row as missing.
    filing.outcome = FiledTake::Outcome::NotListed;
    MemoCellInfo info;
    info.setDate(date);
    info.setTime(time);
    info.setMemoLabel(memoLabel);
    info.setFile(path);
    if (store != nullptr && store->addCellInfo(&info)) {
        filing.outcome = FiledTake::Outcome::Listed;
        // The index read back from info after addCellInfo is reported as the new row's id.
        filing.memoId = info.index();
    } else {
        // The file is safe in Documents; the check at launch lists it again.
        const std::string error =
            store != nullptr ? store->lastError() : "the memo database is not open";
        filing.message = "The recording was saved as " + path +
                         ", but it could not be added to the memo list (" + error +
                         "). It will be added the next time Tavrel starts.";
    }
    return filing;
}

} // namespace tavrel
