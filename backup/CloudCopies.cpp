/*
 * Decides which container files are which memo's copies, under what names new copies go, and which
 * files belong to no memo. pair() makes two passes: each memo first claims the file of its own
 * local name, then a still unpaired memo takes the lowest-numbered free file of its copy-name
 * family. A family is a rule name with its copy number set to 1. heldBy() adds files of a memo's
 * own name and size to those pairs, and missingFrom() and copiesOf() use it. copiesOf() lists the
 * container, sets aside what the other memos hold, and gives the deleted memo's files among the
 * rest.
 */
#include "CloudCopies.h"

#include "DataManage/MemoFileName.h"
#include "DataManage/MemoLibrary.h"

#include <sys/stat.h>

#include <map>

namespace tavrel {

namespace {

// sizeof counts the terminating zero, hence the -1 in isMemoFile().
constexpr const char kExtension[] = ".caf";

// The plain name of the family a file name belongs to; empty when it is not a memo file name.
std::string familyOf(const std::string& name) {
    std::optional<MemoFileName> parsed = MemoFileName::parse(name);
    if (!parsed)
        return {};
    // Setting copy to 1 maps every "-N" variant to the plain name, so two names share a family
    // exactly when this returns the same text.
    parsed->copy = 1;
    return parsed->toString();
}

// Which files the memos hold: those paired with one, and those of a memo's own file name and
// size (the old copy of a re-labelled memo is still its file).
std::vector<bool> heldBy(const std::vector<CloudCopies::Memo>& memos,
                         const std::vector<CloudDocuments::Entry>& files) {
    // Pairing alone would leave a re-labelled memo's old copy unclaimed. A file of its own local
    // name and the same known size is held as well.
    std::vector<bool> held(files.size(), false);
    for (const std::optional<std::size_t>& file : CloudCopies::pair(memos, files))
        if (file)
            held[*file] = true;
    std::map<std::string, std::uint64_t> local;
    for (const CloudCopies::Memo& memo : memos)
        local.emplace(memo.localName, memo.size);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto same = local.find(files[i].name);
        if (same != local.end() && files[i].sizeKnown && same->second == files[i].size)
            held[i] = true;
    }
    return held;
}

std::string baseName(const std::string& path) {
    // Returns the text after the last '/', or the whole path when there is none.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string CloudCopies::nameVariant(const std::string& name, int n) {
    if (std::optional<MemoFileName> parsed = MemoFileName::parse(name)) {
        parsed->copy = n;
        return parsed->toString();
    }
    // A name outside the rule is unchanged for n = 1. Otherwise "-n" goes before the last dot:
    // "take.m4a" with 3 gives "take-3.m4a", and "take" gives "take-3".
    if (n == 1)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return stem + "-" + std::to_string(n) + extension;
}

std::vector<CloudCopies::Memo> CloudCopies::describeAll(const MemoCellList& memos) {
    std::vector<Memo> described;
    for (const std::shared_ptr<MemoCellInfo>& memo : memos)
        if (std::optional<Memo> one = describe(*memo))
            described.push_back(std::move(*one));
    return described;
}

Outcome<std::vector<std::string>> CloudCopies::copiesOf(CloudDocuments& container, const Memo& gone,
                                                        const std::vector<Memo>& others) {
    const Outcome<std::vector<CloudDocuments::Entry>> files = container.list();
    if (!files)
        return Outcome<std::vector<std::string>>::failed(files.error());
    // Files the other memos hold are removed first, so a file shared by name or size is never
    // given out as the deleted memo's.
    const std::vector<bool> claimed = heldBy(others, files.value());
    std::vector<CloudDocuments::Entry> left;
    for (std::size_t i = 0; i < files->size(); ++i)
        if (!claimed[i])
            left.push_back(files.value()[i]);
    const std::vector<bool> its = heldBy({gone}, left);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (its[i])
            names.push_back(left[i].name);
    return names;
}

Outcome<> CloudCopies::removeCopyOfDeleted(CloudDocuments& container, const Memo& gone,
                                           GameUtils& store) {
    // When the remaining memos cannot be read, nothing is deleted, since which files they hold is
    // unknown.
    const std::optional<MemoCellList> left = MemoLibrary::memos(store);
    if (!left)
        return Outcome<>::failed("the memo list cannot be read (" + store.lastError() + ")");
    return removeCopiesOf(container, gone, describeAll(*left));
}

Outcome<> CloudCopies::removeCopiesOf(CloudDocuments& container, const Memo& gone,
                                      const std::vector<Memo>& others) {
    const Outcome<std::vector<std::string>> names = copiesOf(container, gone, others);
    if (!names)
        return Outcome<>::failed(names.error());
    // The loop stops at the first failed removal; removals done before it stand.
    for (const std::string& name : names.value())
        if (Outcome<> removed = container.remove(name); !removed)
            return removed;
    return Outcome<>::succeeded();
}

bool CloudCopies::isMemoFile(const std::string& name) {
    const std::size_t length = sizeof kExtension - 1;
    // The name must be longer than ".caf", so ".caf" alone does not count.
    return name.size() > length && name.compare(name.size() - length, length, kExtension) == 0;
}

// Built from the label, date and time only, never from the local file, so re-labelling a memo
// changes its copy name.
std::string CloudCopies::copyNameOf(const MemoCellInfo& memo) {
    MemoFileName name;
    name.label = memo.memoLabel();
    name.date = memo.date();
    name.time = memo.time();
    return name.toString();
}

std::optional<CloudCopies::Memo> CloudCopies::describe(const MemoCellInfo& memo) {
    struct stat info {};
    // The stat must succeed on a regular file; its st_size becomes the size the pairing compares.
    if (memo.file().empty() || ::stat(memo.file().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    Memo described{copyNameOf(memo), baseName(memo.file()),
                   static_cast<std::uint64_t>(info.st_size)};
    described.relabelled = !MemoFileName::parse(described.localName) && memo.memoLabel() != "None";
    return described;
}

std::vector<std::optional<std::size_t>>
CloudCopies::pair(const std::vector<Memo>& memos, const std::vector<CloudDocuments::Entry>& files) {
    // emplace keeps the first index when the listing repeats a name.
    std::map<std::string, std::size_t> byName;
    // Family -> its files, plain name first, then "-2", "-3"... as their names sort by number.
    std::map<std::string, std::map<int, std::size_t>> byFamily;
    for (std::size_t i = 0; i < files.size(); ++i) {
        byName.emplace(files[i].name, i);
        if (std::optional<MemoFileName> parsed = MemoFileName::parse(files[i].name)) {
            const int copy = parsed->copy;
            parsed->copy = 1;
            byFamily[parsed->toString()].emplace(copy, i);
        }
    }
    std::vector<bool> claimed(files.size(), false);
    const auto fits = [&](std::size_t file, const Memo& memo) {
        return !claimed[file] && files[file].sizeKnown && files[file].size == memo.size;
    };

    std::vector<std::optional<std::size_t>> result(memos.size());
    // Own names first, so that a memo never takes a file that is another memo's own copy.
    for (std::size_t m = 0; m < memos.size(); ++m) {
        const Memo& memo = memos[m];
        const std::string family = familyOf(memo.localName);
        // A rule name is skipped when its family differs from the copy name. A name outside the
        // rule is skipped only when re-labelled. Example: a restored "nodate.caf" labelled "None"
        // has an empty family and is not re-labelled, so it tries its own name.
        if (family.empty() ? memo.relabelled : family != memo.copyName)
            continue; // re-labelled: its copy is due under the new name
        const auto own = byName.find(memo.localName);
        if (own != byName.end() && fits(own->second, memo)) {
            claimed[own->second] = true;
            result[m] = own->second;
        }
    }
    for (std::size_t m = 0; m < memos.size(); ++m) {
        if (result[m])
            continue;
        const auto family = byFamily.find(memos[m].copyName);
        if (family == byFamily.end())
            continue;
        for (const auto& [copy, file] : family->second) {
            if (fits(file, memos[m])) {
                claimed[file] = true;
                result[m] = file;
                break;
            }
        }
    }
    return result;
}

std::string CloudCopies::freeNameFor(const Memo& memo, const std::set<std::string>& taken) {
    // The local name is reused only when it is of the memo's own family and not taken.
    if (familyOf(memo.localName) == memo.copyName && taken.count(memo.localName) == 0)
        return memo.localName;
    // The loop ends because taken is finite. Example: with the plain name and "-2" taken, n = 3 is
    // returned.
    for (int n = 1;; ++n) {
        std::string name = nameVariant(memo.copyName, n);
        if (taken.count(name) == 0)
            return name;
    }
}

std::vector<CloudDocuments::Entry>
CloudCopies::missingFrom(const std::vector<Memo>& memos,
                         const std::vector<CloudDocuments::Entry>& files) {
    // Files neither paired with a memo nor of a memo's own name and size, limited to ".caf" names.
    const std::vector<bool> held = heldBy(memos, files);
    std::vector<CloudDocuments::Entry> missing;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!held[i] && isMemoFile(files[i].name))
            missing.push_back(files[i]);
    return missing;
}

} // namespace tavrel
