#include "MemoCommands.h"

#include "DurationCache.h"
#include "ExitStatus.h"
#include "JsonText.h"
#include "Library.h"
#include "Terminal.h"

#include "DataManage/MemoLibrary.h"
#include "DataManage/RecordLists.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::cli {

namespace {

// Padded to `width` columns as a terminal shows them (not bytes: "Café ☕" is 7 columns).
std::string padded(const std::string& text, std::size_t width) {
    const std::size_t shown = Terminal::displayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

// Memos a listing has room for before its buffers grow.
constexpr std::size_t kReservedMemos = 1 << 15;

// How much of a listing is gathered before it is written.
constexpr std::size_t kOutputBlock = 1 << 16;

// A write the store could not make: SQLite's reason, and status 1.
int storeFailed(Library& library, const std::string& what) {
    complain("could not " + what + " (" + library.store().lastError() + ")");
    return kFailed;
}

} // namespace

int MemoCommands::list(const CommandLine& line) {
    const bool json = line.has("--json");
    const std::optional<std::string> label = line.value("--label");
    // The cached durations are checked against their files while the store is read.
    DurationCache durations;
    if (!label)
        durations.checkAhead();
    std::unique_ptr<Library> library = Library::open(Library::Access::Read);
    if (library == nullptr)
        return kFailed;
    // Every row's fields one after another in one string, and where each begins: a list of
    // thousands makes no string per field.
    enum Field { Id, Label, Date, Time, File, End };
    std::string fields;
    std::vector<std::array<std::size_t, End + 1>> rows;
    // Room for tens of thousands of memos up front: pages never written cost nothing, and a
    // list that grows by copies writes each one twice over.
    fields.reserve(kReservedMemos * 100);
    rows.reserve(kReservedMemos);
    if (library->exists()) {
        GameUtils& store = library->store();
        const std::vector<std::string> params =
            label ? std::vector<std::string>{*label} : std::vector<std::string>{};
        std::optional<std::int64_t> lastId;
        bool risingIds = true;
        const auto keep = [&](const GameUtils::MemoRow& memo) {
            risingIds = risingIds && memo.id && (!lastId || *memo.id > *lastId);
            lastId = memo.id;
            std::array<std::size_t, End + 1> at{};
            at[Id] = fields.size();
            char id[16];
            fields.append(id, std::to_chars(id, id + sizeof id,
                                            static_cast<std::int32_t>(memo.id.value_or(0)))
                                  .ptr);
            at[Label] = fields.size();
            fields += memo.memoLabel;
            at[Date] = fields.size();
            fields += memo.date;
            at[Time] = fields.size();
            fields += memo.time;
            at[File] = fields.size();
            fields += memo.file;
            at[End] = fields.size();
            rows.push_back(at);
        };
        // Newest first without SQLite sorting thousands of rows: the table's own order backwards
        // when it runs by rising id, as filing adds them; otherwise SQLite sorts them after all.
        store.forEachMemoRow(label ? MemoLibrary::kMemosOfLabelAsStored : MemoLibrary::kEveryMemo,
                             params, keep);
        if (store.lastError().empty() && risingIds) {
            std::reverse(rows.begin(), rows.end());
        } else if (store.lastError().empty()) {
            fields.clear();
            rows.clear();
            store.forEachMemoRow(
                label ? MemoLibrary::kMemosOfLabel : MemoLibrary::kMemosNewestFirst, params, keep);
        }
        if (!store.lastError().empty()) {
            complain("cannot read the memo list (" + store.lastError() + ")");
            return kFailed;
        }
    }
    const auto field = [&](std::size_t row, Field f) {
        return std::string_view(fields).substr(rows[row][f], rows[row][f + 1] - rows[row][f]);
    };
    std::vector<std::string_view> files(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        files[i] = field(i, File);

    // Written a block at a time, so the whole listing is never held twice.
    std::string out;
    out.reserve(kOutputBlock + 1024);
    const auto flushIfFull = [&out] {
        if (out.size() >= kOutputBlock) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    };
    if (json) {
        // Each memo as soon as its duration is known, while the files after it are still
        // checked.
        out += "[";
        durations.lookUp(files, [&](std::size_t i, std::optional<double> seconds) {
            out += i == 0 ? "\n  {\"id\": " : ",\n  {\"id\": ";
            out += field(i, Id);
            out += ", \"label\": ";
            JsonText::appendQuoted(out, field(i, Label));
            out += ", \"date\": ";
            JsonText::appendQuoted(out, field(i, Date));
            out += ", \"time\": ";
            JsonText::appendQuoted(out, field(i, Time));
            out += ", \"duration\": ";
            if (seconds) {
                char number[32];
                out.append(number, std::to_chars(number, number + sizeof number, *seconds,
                                                 std::chars_format::fixed, 3)
                                       .ptr);
            } else {
                out += "null";
            }
            out += ", \"file\": ";
            JsonText::appendQuoted(out, field(i, File));
            out += "}";
            flushIfFull();
        });
        out += rows.empty() ? "]\n" : "\n]\n";
    } else if (!rows.empty()) {
        const std::vector<std::optional<double>> seconds = durations.seconds(files);
        std::vector<std::string> labels(rows.size());
        std::size_t labelWidth = 5;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            labels[i] = Terminal::shown(std::string(field(i, Label)));
            labelWidth = std::max(labelWidth, Terminal::displayWidth(labels[i]));
        }
        out += padded("ID", 6) + padded("LABEL", labelWidth + 2) +
               "DATE        TIME      LENGTH  FILE\n";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Whole seconds rounded as the app's memo list rounds them, so both show one length.
            const std::string length =
                seconds[i] ? Terminal::clock(std::nearbyint(*seconds[i])) : "-";
            out += padded(std::string(field(i, Id)), 6) + padded(labels[i], labelWidth + 2) +
                   padded(std::string(field(i, Date)), 12) +
                   padded(std::string(field(i, Time)), 10) +
                   std::string(6 - std::min<std::size_t>(6, length.size()), ' ') + length + "  " +
                   Terminal::shown(std::string(field(i, File))) + "\n";
            flushIfFull();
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
