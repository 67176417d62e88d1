#pragma once

#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"
#include "platform/clouddocs/CloudDocuments.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrel {

// Which file in the container is which memo's copy. A copy is named by the memo file rule from
// the memo's current label, date and time ("the copy name"); same-second memos take the rule's
// "-N" names. Copies and memos are paired by name and size, one copy per memo:
//  1. a memo's own local file name, when it is a name of the memo's copy name family, or not a
//     memo file name at all while the memo still reads as a restore of it would (label "None"):
//     a restored "nodate.caf" is its own copy until it is re-labelled;
//  2. otherwise the first unclaimed file of the memo's copy name family ("-N" variants).
// A file whose size is unknown or differs is never taken as a copy. Free of Qt.
class CloudCopies {
  public:
    struct Memo {
        std::string copyName;  // the copy name: label, date and time, plain
        std::string localName; // the local file's name
        std::uint64_t size = 0;
        // Its local name is outside the rule and its label is no longer "None".
        bool relabelled = false;
    };

    // The copy name of a memo: its current label, date and time under the file rule.
    static std::string copyNameOf(const MemoCellInfo& memo);
    // A memo as the pairing sees it; nullopt when its file cannot be read (gone).
    static std::optional<Memo> describe(const MemoCellInfo& memo);

    // For each memo (in order), the index in `files` of its copy, or nullopt.
    static std::vector<std::optional<std::size_t>>
    pair(const std::vector<Memo>& memos, const std::vector<CloudDocuments::Entry>& files);

    // The name a memo's new copy goes under: its local name when that is of its family and free,
    // else the first free name of the family. `taken` holds the names in use (the container's
    // and those given out this round).
    static std::string freeNameFor(const Memo& memo, const std::set<std::string>& taken);

    // The files of `files` that the library lacks: neither paired with a memo nor of the same
    // name and size as a memo's own file. Only memo files (".caf").
    static std::vector<CloudDocuments::Entry>
    missingFrom(const std::vector<Memo>& memos, const std::vector<CloudDocuments::Entry>& files);

    // The files that are the copies of a memo being deleted (`gone`): of those the other memos
    // do not hold, the one paired with it and the one of its own file name and size. Lists the
    // container; failed with the reason when it cannot be listed.
    static Outcome<std::vector<std::string>> copiesOf(CloudDocuments& container, const Memo& gone,
                                                      const std::vector<Memo>& others);
    // Deletes those copies; a copy that is gone already is fine. Failed with the reason.
    static Outcome<> removeCopiesOf(CloudDocuments& container, const Memo& gone,
                                    const std::vector<Memo>& others);

    // Deletes the copies of a memo the library has just deleted (`gone`, described before the
    // deletion), keeping those the memos left in `store` hold. Nothing is deleted when the memos
    // cannot be read. May be slow: the app calls it off the main thread. Failed with the reason.
    static Outcome<> removeCopyOfDeleted(CloudDocuments& container, const Memo& gone,
                                         GameUtils& store);

    // The memos of the library as the pairing sees them (those whose files are there).
    static std::vector<Memo> describeAll(const MemoCellList& memos);

    // The n-th name of the family `name` belongs to (1: the plain name, 2: "-2"...); a name
    // outside the memo file rule gets "-n" before its extension.
    static std::string nameVariant(const std::string& name, int n);

    // Whether a container file is a memo copy (".caf"; temporary names are never listed).
    static bool isMemoFile(const std::string& name);
};

} // namespace tavrel
