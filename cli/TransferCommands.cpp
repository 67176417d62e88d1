/*
 * Runs export and import. exportMemo opens the library for reading and resolves the destination
 * path and the format. It refuses to overwrite without --force, then converts while drawing
 * progress. importFile checks that the source is a regular file and picks a unique take path from
 * its label and modification time. It then converts the file to CAF and lists it in the store.
 * Both commands catch interrupts first, so Ctrl-C ends the conversion.
 */
#include "TransferCommands.h"

#include "ExitStatus.h"
#include "Library.h"
#include "Terminal.h"

#include "DataManage/TakeFiler.h"
#include "platform/soundfile/SoundFileConverter.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tavrel::cli {

namespace {

// A progress bar on a terminal, redrawn at most ten times a second.
SoundFileConverter::Progress progressBar(const std::string& what) {
    // An empty Progress when output is not a terminal, so no bar is drawn.
    if (!Terminal::isInteractive())
        return {};
    // Held in a shared_ptr because the lambda is not mutable and copies of it must share one
    // timestamp.
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    return [what, last](std::uint64_t done, std::uint64_t total) {
        const auto now = std::chrono::steady_clock::now();
        // A call with done >= total always draws, so the bar ends full.
        if (now - *last < std::chrono::milliseconds(100) && done < total)
            return;
        *last = now;
        Terminal::status(what + " " +
                         Terminal::bar(total > 0 ? static_cast<double>(done) / total : 0, 30));
    };
}

} // namespace

int TransferCommands::exportMemo(const CommandLine& line) {
    std::optional<ExportFormat> format;
    if (const auto name = line.value("--format")) {
        format = SoundFileConverter::formatNamed(*name);
        if (!format) {
            complain("--format takes wav, flac or ogg, not \"" + *name + "\"");
            return kUsage;
        }
    }
    std::shared_ptr<MemoCellInfo> memo;
    std::unique_ptr<Library> library =
        Library::openWithMemo(Library::Access::Read, line.operand(0), &memo);
    if (library == nullptr)
        return kFailed;
    std::string destination = line.operand(1);
    std::error_code ec;
    // For a directory, the file name is the memo file's stem plus the format's extension. For
    // example, take.caf with --format flac becomes DIR/take.flac, and wav is used when no format
    // is given.
    if (std::filesystem::is_directory(destination, ec)) {
        const ExportFormat chosen = format.value_or(ExportFormat::Wav);
        destination =
            (std::filesystem::path(destination) / std::filesystem::path(memo->file()).stem())
                .string() +
            "." + SoundFileConverter::extensionOf(chosen);
        format = chosen;
    }
    // Otherwise the format comes from the destination's extension, falling back to wav.
    if (!format)
        format = SoundFileConverter::formatOfPath(destination).value_or(ExportFormat::Wav);
    const bool force = line.has("--force");
    // symlink_status makes a dangling symlink count as existing too.
    if (!force && std::filesystem::exists(std::filesystem::symlink_status(destination, ec))) {
        complain(destination + " already exists; add --force to replace it");
        return kFailed;
    }
    Terminal::catchInterrupts();
    const Outcome<> exported =
        SoundFileConverter::exportFile(memo->file(), destination, *format, force,
                                       &Terminal::interrupted(), progressBar("Exporting"));
    // Finishes the progress line before an error or the path is printed.
    Terminal::endStatus();
    if (!exported) {
        complain(exported.error());
        return kFailed;
    }
    std::printf("%s\n", destination.c_str());
    return kOk;
}

int TransferCommands::importFile(const CommandLine& line) {
    const std::string& source = line.operand(0);
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        complain("cannot import " + source + ": " + std::strerror(errno));
        return kFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        complain("cannot import " + source + ": not a file");
        return kFailed;
    }
    const std::optional<std::string> label = line.value("--label");
    std::unique_ptr<Library> library = Library::openWithLabel(label);
    if (library == nullptr)
        return kFailed;
    // Date and time are taken from the source's modification time, not from the time of import.
    const std::string date = TakeFiler::memoDate(info.st_mtime);
    const std::string time = TakeFiler::memoTime(info.st_mtime);
    const std::string path = TakeFiler::uniquePath(
        label ? *label : TakeFiler::namingLabel(&library->store()), date, time);
    Terminal::catchInterrupts();
    const Outcome<> imported = SoundFileConverter::importToCaf(
        source, path, &Terminal::interrupted(), progressBar("Importing"));
    Terminal::endStatus();
    if (!imported) {
        complain(imported.error());
        return kFailed;
    }
    // Listed only after the conversion succeeds. With no --label the take is stored with the label
    // text "None".
    const FiledTake filed =
        TakeFiler::list(&library->store(), path, date, time, label.value_or("None"));
    if (filed.outcome != FiledTake::Outcome::Listed) {
        complain(filed.message);
        return kFailed;
    }
    std::printf("Memo %d: %s\n", filed.memoId, filed.path.c_str());
    return kOk;
}

} // namespace tavrel::cli
