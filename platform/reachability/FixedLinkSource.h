#pragma once

#include "Reachability.h"

namespace tavrel {

// A link that never changes: the user's --network switch.
class FixedLinkSource : public LinkSource {
  public:
    explicit FixedLinkSource(NetworkStatus status) : status_(status) {}

    NetworkStatus status() const override { return status_; }
    void setChangeHandler(std::function<void()>) override {}
    void start() override {}
    void stop() override {}
    std::string name() const override { return "forced"; }

  private:
    NetworkStatus status_;
};

} // namespace tavrel
