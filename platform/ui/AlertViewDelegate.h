#pragma once

namespace tavrel {

class AlertView;

class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    // The cancel button has index 0; other buttons follow from 1 in the order given.
    virtual void clickedButtonAtIndex(AlertView* alertView, int buttonIndex) = 0;
};

} // namespace tavrel
