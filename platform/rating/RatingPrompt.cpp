/*
 * Keeps the rating counters and the user's decision in UserDefaults under rating/ keys, so they
 * survive restarts, while promptShown_ lasts only for the process. logUse and logEvent bump their
 * counter and show the alert when shouldPrompt allows it and nothing interrupts;
 * clickedButtonAtIndex records the answer, which shouldPrompt then reads.
 */
#include "RatingPrompt.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/AlertView.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace tavrel {

namespace {
const QString kUses = QStringLiteral("rating/uses");
const QString kEvents = QStringLiteral("rating/events");
const QString kFirstUse = QStringLiteral("rating/firstUse");
const QString kRemindFrom = QStringLiteral("rating/remindFrom");
const QString kDeclined = QStringLiteral("rating/declined");
const QString kRated = QStringLiteral("rating/rated");
const QString kVersion = QStringLiteral("rating/version");
const QString kLatestVersion = QStringLiteral("rating/latestVersion");
} // namespace

RatingPrompt& RatingPrompt::sharedInstance() {
    static RatingPrompt prompt;
    return prompt;
}

void RatingPrompt::reset() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // kLatestVersion is not in this list, so a reset keeps the recorded latest version.
    for (const QString& key : {kUses, kEvents, kFirstUse, kRemindFrom, kDeclined, kRated, kVersion})
        defaults.removeObjectForKey(key);
    promptShown_ = false;
}

int RatingPrompt::usesCount() const {
    return static_cast<int>(UserDefaults::standardUserDefaults().integerForKey(kUses));
}

int RatingPrompt::eventsCount() const {
    return static_cast<int>(UserDefaults::standardUserDefaults().integerForKey(kEvents));
}

bool RatingPrompt::declined() const {
    return UserDefaults::standardUserDefaults().boolForKey(kDeclined);
}

bool RatingPrompt::rated() const {
    return UserDefaults::standardUserDefaults().boolForKey(kRated);
}

QDateTime RatingPrompt::firstUseDate() const {
    return UserDefaults::standardUserDefaults().objectForKey(kFirstUse).toDateTime();
}

void RatingPrompt::logUse() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // A new version starts counting afresh, as users judge each version on its own.
    const QString version = QCoreApplication::applicationVersion();
    if (defaults.stringForKey(kVersion) != version) {
        // A rating or a decline carries over to a new version; only the counters, the first use
        // and the reminder date start again.
        const bool keepDecision = defaults.boolForKey(kDeclined) || defaults.boolForKey(kRated);
        for (const QString& key : {kUses, kEvents, kFirstUse, kRemindFrom})
            defaults.removeObjectForKey(key);
        if (!keepDecision) {
            defaults.removeObjectForKey(kDeclined);
            defaults.removeObjectForKey(kRated);
        }
        defaults.setObject(version, kVersion);
    }
    // The first use is recorded once per version, since a version change above removes it.
    if (!defaults.objectForKey(kFirstUse).isValid())
        defaults.setObject(QDateTime::currentDateTimeUtc(), kFirstUse);
    // The use is counted before shouldPrompt runs, so the tenth use with usesUntilPrompt at 10 can
    // already prompt.
    defaults.setInteger(usesCount() + 1, kUses);
    if (shouldPrompt() && !interrupts())
        promptForRating();
}

void RatingPrompt::logEvent() {
    UserDefaults::standardUserDefaults().setInteger(eventsCount() + 1, kEvents);
    if (shouldPrompt() && !interrupts())
        promptForRating();
}

bool RatingPrompt::interrupts() const {
    return !AlertView::visibleAlerts().isEmpty() || !AlertView::waitingAlerts().isEmpty() ||
           (busy && busy());
}

bool RatingPrompt::shouldPrompt() const {
    if (promptShown_ || declined() || rated())
        return false;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (onlyPromptIfLatestVersion) {
        // Without a store to ask, the latest version is whatever was last recorded as such.
        const QString latest = defaults.stringForKey(kLatestVersion);
        // An empty recorded latest version puts no limit on prompting.
        if (!latest.isEmpty() && latest != QCoreApplication::applicationVersion())
            return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime first = firstUseDate();
    // With daysUntilPrompt at 10, the prompt waits until 864000 seconds after the first use; a
    // missing first use skips this wait.
    if (first.isValid() && first.secsTo(now) < daysUntilPrompt * 86400.0)
        return false;
    const QDateTime remindFrom = defaults.objectForKey(kRemindFrom).toDateTime();
    if (remindFrom.isValid() && remindFrom.secsTo(now) < remindPeriodDays * 86400.0)
        return false;
    // Either threshold is enough once the waits have passed.
    return usesCount() >= usesUntilPrompt || eventsCount() >= eventsUntilPrompt;
}

void RatingPrompt::promptForRating() {
    // Set before showing, so a further use or event cannot open a second alert while this one is
    // up.
    promptShown_ = true;
    const QString name = QCoreApplication::applicationName();
    // The titles follow the order of the Button values: Remind me later, then Rate, then No,
    // thanks.
    auto* alert =
        new AlertView(QString("Rate %1").arg(name),
                      QString("If you enjoy using %1, would you mind taking a moment to rate it? "
                              "Thanks for your support!")
                          .arg(name),
                      this, "Remind me later", {QString("Rate %1").arg(name), "No, thanks"});
    alert->show();
}

void RatingPrompt::clickedButtonAtIndex(AlertView*, int buttonIndex) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    switch (buttonIndex) {
    case Rate: {
        // Rated is stored before the link opens, so a failed open is only logged and the prompt
        // still does not come back.
        defaults.setBool(true, kRated);
        const QUrl url(ratingsURLFormat.arg(appStoreID));
        if (!QDesktopServices::openUrl(url))
            platformLogAt(tavrel::LogLevel::Warning, "Could not open %s",
                          url.toString().toUtf8().constData());
        break;
    }
    case Never:
        defaults.setBool(true, kDeclined);
        break;
    // Any other index, RemindLater included, starts the remind period and clears promptShown_, so
    // a later use can prompt again once remindPeriodDays have passed.
    default:
        defaults.setObject(QDateTime::currentDateTimeUtc(), kRemindFrom);
        promptShown_ = false;
        break;
    }
}

} // namespace tavrel
