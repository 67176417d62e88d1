/*
 * Defines MemoCellInfo's text setters; each takes its string by value and moves it into its field,
 * so a temporary argument costs only moves.
 */
#include "MemoCellInfo.h"

#include <utility>

namespace tavrel {

void MemoCellInfo::setDate(std::string date) {
    date_ = std::move(date);
}

void MemoCellInfo::setTime(std::string time) {
    time_ = std::move(time);
}

void MemoCellInfo::setMemoLabel(std::string memoLabel) {
    memoLabel_ = std::move(memoLabel);
}

void MemoCellInfo::setLength(std::string length) {
    length_ = std::move(length);
}

void MemoCellInfo::setFile(std::string file) {
    file_ = std::move(file);
}

} // namespace tavrel
