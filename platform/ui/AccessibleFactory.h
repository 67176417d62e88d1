#pragma once

namespace tavrel {

// Gives the screen toolkit's widgets the interfaces screen readers need: tables as lists of
// selectable rows, alerts as dialogs, sliders with readable values, live regions as
// notifications. Widgets install it themselves; it is installed once.
class AccessibleFactory {
  public:
    static void install();
};

} // namespace tavrel
