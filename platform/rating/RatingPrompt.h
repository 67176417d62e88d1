#pragma once

#include "platform/ui/AlertViewDelegate.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

namespace tavrel {

// Asks a returning user to rate the app. It counts uses and significant events in the user
// defaults and, once the configured thresholds are met, offers to rate, remind later or never.
class RatingPrompt : public QObject, public AlertViewDelegate {
    Q_OBJECT
  public:
    static RatingPrompt& sharedInstance();

    // Configuration.
    QString applicationBundleID;
    QString appStoreID;
    bool onlyPromptIfLatestVersion = true;
    double daysUntilPrompt = 10;
    int usesUntilPrompt = 10;
    int eventsUntilPrompt = 10;
    double remindPeriodDays = 1;
    QString ratingsURLFormat = QStringLiteral("https://apps.tavrel.org/app/%1/rate");

    enum Button { RemindLater = 0, Rate = 1, Never = 2 };

    // Whether the app is in the middle of something the prompt must not interrupt (a take
    // recorded, or one offered back). The prompt also never shows while another alert is up or
    // waits; it comes at a later use instead.
    std::function<bool()> busy;

    // Counts a launch or a return to the foreground and prompts when due.
    void logUse();
    void logEvent();

    int usesCount() const;
    int eventsCount() const;
    bool shouldPrompt() const;
    void promptForRating();
    bool declined() const;
    bool rated() const;

    void clickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

    // Clears the stored counters (a new install).
    void reset();

  private:
    RatingPrompt() = default;
    QDateTime firstUseDate() const;
    // Whether prompting now would cover or interrupt something more important.
    bool interrupts() const;
    bool promptShown_ = false;
};

} // namespace tavrel
