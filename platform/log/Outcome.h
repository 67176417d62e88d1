#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tavrel {

// What an operation across a layer gave back: its value, or why it failed in plain words (never
// with a secret in them). Callers cannot drop it unread.
template <class T = void> class [[nodiscard]] Outcome {
  public:
    Outcome(T value) : value_(std::move(value)) {}
    static Outcome failed(std::string why) {
        Outcome outcome;
        outcome.error_ = std::move(why);
        return outcome;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Empty when ok().
    const std::string& error() const { return error_; }

  private:
    Outcome() = default;
    std::optional<T> value_;
    std::string error_;
};

template <> class [[nodiscard]] Outcome<void> {
  public:
    static Outcome succeeded() { return Outcome(true, {}); }
    static Outcome failed(std::string why) { return Outcome(false, std::move(why)); }
    // From a step that reports through a flag and an error text. Run the step before the call:
    // the order arguments are evaluated in is unspecified, so `why` may be read before it is set.
    static Outcome of(bool ok, std::string why) {
        return ok ? succeeded() : failed(std::move(why));
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return error_; }

  private:
    Outcome(bool ok, std::string why) : ok_(ok), error_(std::move(why)) {}
    bool ok_;
    std::string error_;
};

} // namespace tavrel
