#pragma once

#include <optional>
#include <string>

namespace tavrel {

// Memo files that one part of the app is reading whole or replacing, so that another keeps off
// them meanwhile: the backup does not copy a memo being trimmed (its copy would be half the old
// take), and a trim waits for the backup's copy of the memo to end. Process-wide and thread-safe;
// other processes are kept out by the data folder's lock.
class MemoFileClaims {
  public:
    enum class Use { Backup, Trim };

    // Held while the file is in use; releases it when it goes.
    class Claim {
      public:
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim();

        const std::string& path() const { return path_; }

      private:
        friend class MemoFileClaims;
        explicit Claim(std::string path) : path_(std::move(path)) {}
        void release();
        std::string path_;
    };

    // Claims `path` for `use`; none when it is claimed already, and then `holder` (if given)
    // says by whom.
    static std::optional<Claim> claim(const std::string& path, Use use, Use* holder = nullptr);
    // Who holds `path` now, if anyone.
    static std::optional<Use> holder(const std::string& path);
};

} // namespace tavrel
