#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// One memo as stored in the memoList table. Lists share these by std::shared_ptr, so a screen
// that changes a field changes it for every screen holding the same record.
class MemoCellInfo {
  public:
    std::int32_t index() const { return index_; }
    void setIndex(std::int32_t index) { index_ = index; }

    // 1-based position in the displayed list; set by the memo list, never stored.
    std::int32_t seq() const { return seq_; }
    void setSeq(std::int32_t seq) { seq_ = seq; }

    const std::string& date() const { return date_; }
    void setDate(std::string date);

    const std::string& time() const { return time_; }
    void setTime(std::string time);

    const std::string& memoLabel() const { return memoLabel_; }
    void setMemoLabel(std::string memoLabel);

    const std::string& length() const { return length_; }
    void setLength(std::string length);

    const std::string& file() const { return file_; }
    void setFile(std::string file);

  private:
    std::int32_t index_ = 0;
    std::int32_t seq_ = 1;
    std::string date_;
    std::string time_;
    std::string memoLabel_ = "Customize";
    std::string length_ = "0";
    std::string file_;
};

} // namespace tavrel
