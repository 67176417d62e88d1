#include "MemoCommands.h"

#include "BackupCommands.h"
#include "DurationCache.h"
#include "ExitStatus.h"
#include "JsonText.h"
#include "Library.h"
#include "Terminal.h"

#include "DataManage/MemoLibrary.h"
#include "DataManage/RecordLists.h"
#include "backup/CloudCopies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tavrel::cli {

namespace {

// Padded to `width` columns as a terminal shows them (not bytes: "Café ☕" is 7 columns).
std::string padded(const std::string& text, std::size_t width) {
    const std::size_t shown = Terminal::displayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

// A write the store could not make: SQLite's reason, and status 1.
int storeFailed(Library& library, const std::string& what) {
    complain("could not " + what + " (" + library.store().lastError() + ")");
    return kFailed;
}

} // namespace

const CommandLine::Syntax MemoCommands::listSyntax{
    "list [--label LABEL] [--json]",
    "Lists the memos, newest first: id, label, date, time, length and file.",
    "  --label LABEL  only the memos with this label\n"
    "  --json         one JSON array of objects, for scripts\n"
    "Works while Tavrel runs.",
    {"--json"},
    {"--label"},
    0,
    0};

const CommandLine::Syntax MemoCommands::labelsSyntax{
    "labels [--json]",
    "Lists the labels; the checked one, which names new recordings, is marked with *.",
    "Works while Tavrel runs.",
    {"--json"},
    {},
    0,
    0};

const CommandLine::Syntax MemoCommands::rmSyntax{
    "rm ID [--yes]",
    "Deletes a memo and its recording.",
    "  --yes  do not ask (needed when not on a terminal)",
    {"--yes"},
    {},
    1,
    1};

const CommandLine::Syntax MemoCommands::relabelSyntax{"relabel ID LABEL",
                                                      "Gives a memo another label.",
                                                      "The label must exist (see labels).",
                                                      {},
                                                      {},
                                                      2,
                                                      2};

const CommandLine::Syntax MemoCommands::labelSyntax{
    "label add|rm|check NAME",
    "Adds a label, removes one, or checks the one that names new recordings.",
    "  add NAME    a new label (names are unique)\n"
    "  rm NAME     removes the label; its memos keep their label text\n"
    "  check NAME  new recordings are named by this label",
    {},
    {},
    2,
    2};

int MemoCommands::list(const CommandLine& line) {
    std::unique_ptr<Library> library = Library::open(Library::Access::Read);
    if (library == nullptr)
        return kFailed;
    const bool json = line.has("--json");
    const std::optional<std::string> label = line.value("--label");
    struct Row {
        std::string id, label, date, time, file;
        std::optional<double> seconds;
    };
    std::vector<Row> rows;
    DurationCache durations;
    if (library->exists()) {
        library->store().forEachCellInfo(
            label ? MemoLibrary::kMemosOfLabel : MemoLibrary::kMemosNewestFirst,
            label ? std::vector<std::string>{*label} : std::vector<std::string>{},
            [&](const MemoCellInfo& memo) {
                rows.push_back({std::to_string(memo.index()), memo.memoLabel(), memo.date(),
                                memo.time(), memo.file(), durations.seconds(memo.file())});
            });
        if (!library->store().lastError().empty()) {
            complain("cannot read the memo list (" + library->store().lastError() + ")");
            return kFailed;
        }
    }
    std::string out;
    out.reserve(rows.size() * 160 + 64);
    if (json) {
        out += "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            char number[32] = "null";
            if (row.seconds)
                std::snprintf(number, sizeof number, "%.3f", *row.seconds);
            out += i == 0 ? "\n  {\"id\": " : ",\n  {\"id\": ";
            out += row.id;
            out += ", \"label\": ";
            out += JsonText::quote(row.label);
            out += ", \"date\": ";
            out += JsonText::quote(row.date);
            out += ", \"time\": ";
            out += JsonText::quote(row.time);
            out += ", \"duration\": ";
            out += number;
            out += ", \"file\": ";
            out += JsonText::quote(row.file);
            out += "}";
        }
        out += rows.empty() ? "]\n" : "\n]\n";
    } else if (!rows.empty()) {
        std::size_t labelWidth = 5;
        for (Row& row : rows) {
            row.label = Terminal::shown(row.label);
            row.file = Terminal::shown(row.file);
            labelWidth = std::max(labelWidth, Terminal::displayWidth(row.label));
        }
        out += padded("ID", 6) + padded("LABEL", labelWidth + 2) +
               "DATE        TIME      LENGTH  FILE\n";
        for (const Row& row : rows) {
            // Whole seconds rounded as the app's memo list rounds them, so both show one length.
            const std::string length =
                row.seconds ? Terminal::clock(std::nearbyint(*row.seconds)) : "-";
            out += padded(row.id, 6) + padded(row.label, labelWidth + 2) + padded(row.date, 12) +
                   padded(row.time, 10) +
                   std::string(6 - std::min<std::size_t>(6, length.size()), ' ') + length + "  " +
                   row.file + "\n";
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    durations.save(!label.has_value());
    return kOk;
}

int MemoCommands::labels(const CommandLine& line) {
    std::unique_ptr<Library> library = Library::open(Library::Access::Read);
    if (library == nullptr)
        return kFailed;
    LabelList labels;
    if (library->exists())
        RecordLists::fillLabelList(labels, MemoLibrary::kAllLabels);
    // A library without labels has the built-in one, checked, as the app shows it.
    if (labels.empty()) {
        auto none = std::make_shared<LabelInfo>();
        none->setIndex(1);
        none->setLabel("None");
        none->setCheck(1);
        labels.push_back(none);
    }
    std::string out;
    if (line.has("--json")) {
        out += "[";
        for (std::size_t i = 0; i < labels.size(); ++i)
            out += std::string(i == 0 ? "\n" : ",\n") +
                   "  {\"id\": " + std::to_string(labels[i]->index()) +
                   ", \"label\": " + JsonText::quote(labels[i]->label()) +
                   ", \"checked\": " + (labels[i]->check() == 1 ? "true" : "false") + "}";
        out += labels.empty() ? "]\n" : "\n]\n";
    } else {
        for (const auto& label : labels)
            out += std::string(label->check() == 1 ? "* " : "  ") +
                   Terminal::shown(label->label()) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kOk;
}

int MemoCommands::rm(const CommandLine& line) {
    std::shared_ptr<MemoCellInfo> memo;
    std::unique_ptr<Library> library =
        Library::openWithMemo(Library::Access::Write, line.operand(0), &memo);
    if (library == nullptr)
        return kFailed;
    if (const auto refused = Terminal::askUnlessYes(
            line.has("--yes"), "deleting",
            "Delete memo " + line.operand(0) + " (" + memo->file() + ")?", "Nothing deleted."))
        return *refused;
    const std::optional<CloudCopies::Memo> gone = CloudCopies::describe(*memo);
    if (!MemoLibrary::deleteMemo(library->store(), *memo))
        return storeFailed(*library, "delete memo " + line.operand(0));
    std::printf("Deleted memo %d\n", memo->index());
    // Its cloud copy goes too, as in the app; a copy that cannot be reached stays.
    std::unique_ptr<CloudDocuments> container = BackupCommands::openContainer(true);
    if (container != nullptr && gone) {
        const Outcome<> removed =
            CloudCopies::removeCopyOfDeleted(*container, *gone, library->store());
        if (!removed)
            complain("the memo is deleted, but its cloud copy is not (" + removed.error() + ")");
    }
    return kOk;
}

int MemoCommands::relabel(const CommandLine& line) {
    std::shared_ptr<MemoCellInfo> memo;
    std::unique_ptr<Library> library =
        Library::openWithMemo(Library::Access::Write, line.operand(0), &memo);
    if (library == nullptr)
        return kFailed;
    const std::string& label = line.operand(1);
    if (!library->requireLabel(label))
        return kFailed;
    if (!MemoLibrary::relabelMemo(library->store(), memo->index(), label))
        return storeFailed(*library, "relabel memo " + line.operand(0));
    std::printf("Memo %d is now labelled %s\n", memo->index(), label.c_str());
    return kOk;
}

int MemoCommands::label(const CommandLine& line) {
    const std::string& action = line.operand(0);
    const std::string& name = line.operand(1);
    if (action != "add" && action != "rm" && action != "check") {
        complain("label takes add, rm or check, not \"" + action + "\"");
        return kUsage;
    }
    if (name.empty()) {
        complain("a label needs a name");
        return kUsage;
    }
    std::unique_ptr<Library> library = Library::open(Library::Access::Write);
    if (library == nullptr)
        return kFailed;
    GameUtils& store = library->store();
    const bool exists = MemoLibrary::hasLabel(store, name);
    if (action == "add") {
        if (exists) {
            complain("a label named \"" + name + "\" already exists");
            return kFailed;
        }
        if (!MemoLibrary::addLabel(store, name))
            return storeFailed(*library, "add the label");
        std::printf("Added the label %s\n", name.c_str());
        return kOk;
    }
    if (!exists) {
        complain("no label is named \"" + name + "\" (see tavrel-cli labels)");
        return kFailed;
    }
    if (action == "check") {
        if (!MemoLibrary::checkLabel(store, name))
            return storeFailed(*library, "check the label");
        std::printf("New recordings are named %s\n", name.c_str());
        return kOk;
    }
    const LibraryChange removed =
        MemoLibrary::removeLabel(store, name, MemoLibrary::WhenChecked::CheckDefault);
    if (!removed) {
        if (!store.lastError().empty())
            return storeFailed(*library, "remove the label");
        complain(removed.error);
        return kFailed;
    }
    std::printf("Removed the label %s\n", name.c_str());
    return kOk;
}

} // namespace tavrel::cli
