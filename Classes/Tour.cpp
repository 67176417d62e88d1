/*
 * A scripted walk through the app. The constructor lists pairs of a delay in milliseconds and an
 * action, and start creates the output folder and runs them in order. Each step waits its delay on
 * a single-shot timer, runs its action, then schedules the next, so an action sees the screen the
 * previous one left after that pause. Shot steps save a grab of the window as "<name>.png" in the
 * folder, and the last step terminates the application. Actions find their screen through
 * qobject_cast on the window's top or root view controller at the moment they run.
 */
#include "Tour.h"

#include "AddViewController.h"
#include "CustomizeCell.h"
#include "RecordViewController.h"
#include "SettingViewController.h"
#include "TimeSettingViewController.h"
#include "TrimRangeView.h"
#include "TrimViewController.h"
#include "VoiceMemoListViewController.h"

#include "platform/cloud/CloudAccountViewController.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

#include <QDir>
#include <QLineEdit>
#include <QTimer>

namespace tavrel {

namespace {
// Yields null when the top screen is of another type.
template <class T> T* topAs(ApplicationWindow* window) {
    return qobject_cast<T*>(window->topViewController());
}
} // namespace

Tour::Tour(ApplicationWindow* window, const QString& folder, QObject* parent)
    : QObject(parent), window_(window), folder_(folder) {
    // These lambdas look the screen up each time they are called, not when the list is built. The
    // record screen is the window's root; the memo list is whichever screen is on top.
    auto record = [this] {
        return qobject_cast<RecordViewController*>(window_->rootViewController());
    };
    auto list = [this] { return topAs<VoiceMemoListViewController>(window_); };
    // A delay of 0 runs the action on the next event-loop turn after the previous step. Shots are
    // preceded by a wait, for example 2600 ms of recording before "2-recording".
    steps_ = {
        {400, [this] { shoot("1-record"); }},
        {0, [record] { record()->btnRecord()->click(); }},
        {2600, [this] { shoot("2-recording"); }},
        {0, [record] { record()->actionMemoList(); }},
        {600, [this] { shoot("3-memo-list"); }},
        {0,
         [list] {
             // The check button of the first row's cell is clicked only when that cell is a
             // CustomizeCell.
             if (auto* cell = qobject_cast<CustomizeCell*>(
                     list()->tableView()->cellForRowAtIndexPath({0, 0})))
                 cell->btnCheck->click();
         }},
        {1300, [this] { shoot("4-playing"); }},
        {0, [list] { list()->actionTimeSetting(); }},
        {300, [this] { shoot("5-repeat"); }},
        {0, [this] { topAs<TimeSettingViewController>(window_)->actionRepeat(); }},
        {300, [this] { shoot("6-repeat-on"); }},
        {0, [this] { topAs<TimeSettingViewController>(window_)->actionTimeSettingBack(); }},
        {0, [list] { list()->actionbtnGroup(); }},
        {300, [this] { shoot("7-labels"); }},
        {0, [this] { topAs<SettingViewController>(window_)->actionSettingAdd(); }},
        {0, [this] { topAs<AddViewController>(window_)->textField()->setText("Lectures"); }},
        {300, [this] { shoot("8-add-label"); }},
        {0, [this] { topAs<AddViewController>(window_)->actionSave(); }},
        {300, [this] { shoot("9-labels-added"); }},
        {0,
         [this] {
             // Selecting row 0 of section 0 on the labels screen leads to the memo list shot next.
             auto* settings = topAs<SettingViewController>(window_);
             settings->didSelectRowAtIndexPath(settings->tableView(), {0, 0});
         }},
        {300, [this] { shoot("10-memo-list-again"); }},
        {0,
         [list] {
             // The first memo is selected before the trim sheet is opened for it.
             list()->didSelectRowAtIndexPath(list()->tableView(), {0, 0});
             list()->actionTrim();
         }},
        {600,
         [this] {
             // The waveform is read on a worker meanwhile; then a part to keep is chosen.
             if (auto* trim = topAs<TrimViewController>(window_))
                 trim->range()->setRange(0.4, 1.9);
         }},
        {300, [this] { shoot("11-trim"); }},
        {0, [this] { topAs<TrimViewController>(window_)->done(); }},
        {0, [list] { list()->actionCloudAccount(); }},
        {300, [this] { shoot("12-backup"); }},
        {0, [this] { topAs<CloudAccountViewController>(window_)->cancel(); }},
        {0, [list] { list()->actionSetting(); }},
        {300, [this] { shoot("13-restore"); }},
        {0,
         [] {
             // Every alert visible at this point is dismissed with button 0, so the following
             // steps reach the screens behind it.
             for (AlertView* alert : AlertView::visibleAlerts())
                 alert->dismissWithClickedButtonIndex(0);
         }},
        {0, [list] { list()->actionbtnGroup(); }},
        {0,
         [this] {
             // The label added above: a group with no memos yet.
             auto* settings = topAs<SettingViewController>(window_);
             // The last row is size minus one: with three entries, row 2 is selected.
             const int last = static_cast<int>(settings->cellInfoList.size()) - 1;
             settings->didSelectRowAtIndexPath(settings->tableView(), {0, last});
         }},
        {300, [this] { shoot("14-empty-group"); }},
        {0, [] { Application::sharedApplication()->terminate(); }},
    };
}

// mkpath also creates missing parent folders. Its result is not checked here; a shot that cannot
// be saved only logs a warning.
void Tour::start() {
    QDir().mkpath(folder_);
    step();
}

// next_ is advanced before the wait, and past the last step nothing more is scheduled. The action
// is copied into the timer's lambda. Because the timer is bound to this, pending steps are dropped
// if the Tour is destroyed.
void Tour::step() {
    if (next_ >= steps_.size())
        return;
    const auto& [delay, action] = steps_[next_++];
    QTimer::singleShot(delay, this, [this, action] {
        action();
        step();
    });
}

// A failed save is logged as a warning and the walk carries on.
void Tour::shoot(const QString& name) {
    const QString path = QDir(folder_).filePath(name + ".png");
    if (!window_->grabScreen().save(path))
        platformLogAt(tavrel::LogLevel::Warning, "Could not save %s", path.toUtf8().constData());
}

} // namespace tavrel
