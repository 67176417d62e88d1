#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class GameUtils;

// Puts memo files back in the list: a take moved into Documents whose row was never written
// (full disk, locked database, an earlier version) would otherwise never be shown again.
class LibraryCheck {
  public:
    // Adds a memo for each file in `folder` named by the memo file rule that no memo row names,
    // with label, date and time read from the name. Returns the paths re-attached; nothing (and
    // no change) when the rows cannot be read, as when another program holds the database: a
    // failed read is never taken for an empty list.
    static std::optional<std::vector<std::string>> run(GameUtils& store, const std::string& folder);
};

} // namespace tavrel
