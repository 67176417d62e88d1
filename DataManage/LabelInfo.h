#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// One label as stored in the labelInfo table; shared by std::shared_ptr like MemoCellInfo.
class LabelInfo {
  public:
    std::int32_t index() const { return index_; }
    void setIndex(std::int32_t index) { index_ = index; }

    // 1 for the checked label, else 0.
    std::int32_t check() const { return check_; }
    void setCheck(std::int32_t check) { check_ = check; }

    const std::string& label() const { return label_; }
    void setLabel(std::string label);

  private:
    std::int32_t index_ = 0;
    std::int32_t check_ = 0;
    std::string label_ = "Customize";
};

} // namespace tavrel
