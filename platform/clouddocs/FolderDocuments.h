#pragma once

#include "CloudDocuments.h"

namespace tavrel {

// A container that is a plain folder (a sync client's folder, a network mount): memos live in
// its "Documents" subfolder. Copies are written under a temporary name, synced, then renamed
// into place without replacing anything, so a sync client never uploads half a memo.
class FolderDocuments : public CloudDocuments {
  public:
    explicit FolderDocuments(std::string root);

    const std::string& documentsPath() const { return documents_; }

    std::string describe() const override;
    std::string describeToUser() const override;
    bool documentsExists() override;
    Outcome<> createDocuments() override;
    Outcome<std::vector<Entry>> list() override;
    CopyOutcome copyIn(const std::string& localPath, const std::string& name) override;
    Outcome<> fetch(const std::string& name, const std::string& localPath,
                    const std::function<void(std::uint64_t bytes)>& progress) override;
    Outcome<> remove(const std::string& name) override;

  private:
    std::string root_;
    std::string documents_;
};

} // namespace tavrel
