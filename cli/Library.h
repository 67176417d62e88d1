#pragma once

#include "DataManage/GameUtils.h"
#include "platform/files/DataFolderLock.h"

#include <memory>
#include <optional>
#include <string>

namespace tavrel::cli {

// The memo library as a command sees it. A command that changes it takes the data folder's
// lock, which the app holds while it runs, so there is never a second writer; one that only
// reads takes no lock and reads the database read-only, so it works beside the running app.
class Library {
  public:
    enum class Access { Read, Write };

    // Null after printing a one-line reason; the command then exits 1.
    static std::unique_ptr<Library> open(Access access);
    // open, then the memo with this id into *memo; null after saying what is missing.
    static std::unique_ptr<Library> openWithMemo(Access access, const std::string& id,
                                                 std::shared_ptr<MemoCellInfo>* memo);
    // open for writing, checking that `label` (when given) exists.
    static std::unique_ptr<Library> openWithLabel(const std::optional<std::string>& label);
    ~Library();

    GameUtils& store() { return *store_; }
    // False for a reader when there is no database yet (nothing recorded).
    bool exists() const { return exists_; }

    // The memo with this id; null after saying that there is none.
    std::shared_ptr<MemoCellInfo> findMemo(const std::string& id);
    // Whether a label of exactly this name exists.
    bool hasLabel(const std::string& name);
    // hasLabel, saying how to add the label when it is missing.
    bool requireLabel(const std::string& name);

  private:
    Library() = default;
    std::unique_ptr<DataFolderLock> lock_;
    std::unique_ptr<GameUtils> store_;
    bool exists_ = true;
};

// Prints "tavrel-cli: <message>" on standard error.
void complain(const std::string& message);

} // namespace tavrel::cli
