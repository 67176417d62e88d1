#pragma once

#include <QString>

class QLabel;

namespace tavrel {

// Notes and errors that appear without the focus moving to them (a silence warning, a failed
// send): screen readers speak them as they appear or change, as a sighted user sees them.
class Announcer {
  public:
    // Makes `label` a live region. Call it before the label is first shown.
    static void makeLiveRegion(QLabel* label);
    static bool isLiveRegion(const QLabel* label);

    // Puts `text` in the label, shows it and has screen readers speak it; an empty text hides
    // the label and says nothing.
    static void announce(QLabel* label, const QString& text);
};

} // namespace tavrel
