// The memo list's cloud side: the listing of the container's copies when the view loads, and
// the restore that rebuilds the library from them.
#include "VoiceMemoListViewController.h"

#include "AppGlobals.h"
#include "backup/CloudCopies.h"
#include "backup/CloudRestore.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "platform/cloud/CloudAccountViewController.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/clouddocs/MetadataQuery.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"
#include "platform/runloop/BackgroundWork.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"

#include <QLabel>

#include <atomic>

namespace tavrel {

namespace {

// Converts a byte count to decimal megabytes (divided by 1e6, not 2^20) with one decimal place, so
// 2,500,000 bytes reads "2.5".
QString megabytes(std::uint64_t bytes) {
    return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1);
}

// Shows a heap-made alert with "OK" as button 0 and each entry of `others` after it from index 1,
// the numbering didDismissWithButtonIndex relies on.
void showNotice(const QString& message, AlertViewDelegate* delegate = nullptr,
                const QStringList& others = {}) {
    (new AlertView("Notice", message, delegate, "OK", others))->show();
}

} // namespace

// Lists the container afresh: the old names are cleared, a new query is made, and fileListReceived
// is subscribed to both its finished-gathering and update notifications, filtered to this query
// object. actionCloudAccount calls endQuery first, so the previous query's observers are gone
// before new ones are added.
void VoiceMemoListViewController::startQuery() {
    fileList.clear();
    query = std::make_unique<MetadataQuery>();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const char* name :
         {kMetadataQueryDidFinishGatheringNotification, kMetadataQueryDidUpdateNotification})
        queryObservers_.push_back(center.addObserver(
            name, query.get(), [this](const Notification&) { fileListReceived(); }));
    query->startQuery(CloudContainer::openLogged());
}

// Every observer startQuery registered is removed before the query is dropped, so no notification
// can call fileListReceived for a query that no longer exists.
void VoiceMemoListViewController::endQuery() {
    for (NotificationCenter::ObserverId id : queryObservers_)
        NotificationCenter::defaultCenter().removeObserver(id);
    queryObservers_.clear();
    query.reset();
}

// Rebuilds fileList from the query's results. Clearing it first means a missing query leaves the
// list empty, which actionSetting then reports as nothing to restore.
void VoiceMemoListViewController::fileListReceived() {
    fileList.clear();
    if (query == nullptr)
        return;
    const std::vector<CloudDocuments::Entry> results = query->results();
    // Updates and the query stop after the first result set, so the listing is a snapshot that
    // only a new startQuery refreshes.
    query->disableUpdates();
    query->stopQuery();
    platformLog("---------%d---------", static_cast<int>(results.size()));
    const std::optional<QString> container = CloudContainer::URLForUbiquityContainerIdentifier();
    // Names become full paths under the container's Documents folder: entry "a.m4a" under
    // container "/c" gives "/c/Documents/a.m4a". Without a container URL the prefix is just
    // "/Documents/".
    const QString documents = container.value_or(QString()) + "/Documents/";
    for (const CloudDocuments::Entry& entry : results)
        fileList << documents + QString::fromStdString(entry.name);
}

void VoiceMemoListViewController::actionCloudAccount() {
    auto* sheet = new CloudAccountViewController;
    // A container set or changed here is listed at once, for Restore.
    QPointer<VoiceMemoListViewController> self(this);
    sheet->onDone = [self] {
        if (self != nullptr) {
            self->endQuery();
            self->startQuery();
        }
    };
    presentViewController(sheet, true);
    // Escape cancels the sheet as well as its own buttons.
    sheet->addKeyAction(Qt::Key_Escape, [sheet] { sheet->cancel(); });
}

QString VoiceMemoListViewController::noContainerMessage() {
    return "No backup place is set. Choose a folder or a WebDAV server under Backup… (☁) in the "
           "memo list.";
}

// Starts a restore only after three checks in order: no restore already running app-wide, a backup
// place set, and a non-empty listing. Each failure ends with a notice instead.
void VoiceMemoListViewController::actionSetting() {
    if (CloudRestore::isUnderWay()) {
        showNotice("A restore is under way.");
        return;
    }
    const std::shared_ptr<CloudDocuments> container = CloudContainer::openLogged();
    if (container == nullptr) {
        // Says how to set one, and offers to.
        noContainerNotice_ = new AlertView("Notice", noContainerMessage(), this, "OK", {"Backup…"});
        noContainerNotice_->show();
        return;
    }
    const QString where = QString::fromStdString(container->describeToUser());
    // An empty list has two causes: the listing failed or the container holds no memos. The
    // query's error string tells them apart.
    if (fileList.isEmpty()) {
        // A listing that failed is not an empty container: say what went wrong.
        const std::string error = query != nullptr ? query->error() : std::string();
        showNotice(error.empty() ? "Voicememos don't exist in " + where + "."
                                 : QString("The copies in %1 could not be listed: %2")
                                       .arg(where, QString::fromStdString(error)));
        return;
    }
    // Buttons are OK (0, replace), Cancel (1) and kAddFromCloud (2, merge). The pointer is kept so
    // didDismissWithButtonIndex can tell this alert from the notices.
    restorePrompt_ = new AlertView("Notice",
                                   "Will you restore voicememos from " + where +
                                       "? OK replaces the memos here (they go to the Trash); \"" +
                                       kAddFromCloud + "\" keeps them and adds those missing.",
                                   this, "OK", {"Cancel", kAddFromCloud});
    restorePrompt_->show();
}

void VoiceMemoListViewController::clickedButtonAtIndex(AlertView* alertView, int buttonIndex) {
    // Pressing a button dismisses the alert.
    didDismissWithButtonIndex(alertView, buttonIndex);
}

// Each alert pointer is cleared before acting on it, so a second callback for the same alert
// matches nothing. In both notices button 1 is the offered action ("Backup…" or the mail account).
// In the restore prompt button 1 is Cancel and does nothing.
void VoiceMemoListViewController::didDismissWithButtonIndex(AlertView* alertView, int buttonIndex) {
    if (alertView != nullptr && alertView == noMailNotice_) {
        noMailNotice_ = nullptr;
        if (buttonIndex == 1)
            actionMailAccount();
        return;
    }
    if (alertView != nullptr && alertView == noContainerNotice_) {
        noContainerNotice_ = nullptr;
        if (buttonIndex == 1)
            actionCloudAccount();
        return;
    }
    if (alertView == nullptr || alertView != restorePrompt_)
        return;
    restorePrompt_ = nullptr;
    if (buttonIndex == 0)
        restore(false);
    else if (buttonIndex == 2)
        restore(true);
}

void VoiceMemoListViewController::restore(bool merge) {
    std::shared_ptr<CloudDocuments> container = CloudContainer::openLogged();
    // The container and query are checked again here, because either may have changed since the
    // prompt was shown.
    if (container == nullptr || query == nullptr || gDataManager == nullptr) {
        showNotice(noContainerMessage());
        return;
    }
    const QString where = QString::fromStdString(container->describeToUser());
    std::string error;
    // One restore at a time in the whole app; it remembers the library as it is now, so a
    // memo filed while the copies arrive is kept.
    std::shared_ptr<CloudRestore::Session> session = CloudRestore::begin(*gDataManager, &error);
    if (session == nullptr) {
        showNotice(QString("The restore cannot start: %1.").arg(QString::fromStdString(error)));
        return;
    }
    // Only entries whose names CloudCopies accepts as memo files are fetched. Any other document
    // in the container is ignored.
    std::vector<CloudDocuments::Entry> files;
    for (const CloudDocuments::Entry& file : query->results())
        if (CloudCopies::isMemoFile(file.name))
            files.push_back(file);
    // For a merge, the whole library is described and only the cloud copies missing from it are
    // fetched. When none are missing, the user is told and no work starts.
    if (merge) {
        MemoCellList here;
        RecordLists::fillMemoList(here, MemoLibrary::kEveryMemo);
        files = CloudCopies::missingFrom(CloudCopies::describeAll(here), files);
        if (files.empty()) {
            showNotice("Every memo in " + where + " is here already.");
            return;
        }
    }
    restoring_ = true;
    if (ActivityIndicatorView* indicator = activityIndicator())
        indicator->startAnimating();
    // The total is the sum of the entry sizes. Two files of 1.2 MB and 0.8 MB first show
    // "Restoring 0 of 2 memos (0.0 of 2.0 MB)…".
    std::uint64_t bytes = 0;
    for (const CloudDocuments::Entry& file : files)
        bytes += file.size;
    showRestoreProgress(0, files.size(), 0, bytes);

    // Fetching may take minutes: it runs on a worker, and the screen shows how far it got.
    struct Shared {
        std::atomic<std::size_t> files{0}, filesTotal{0};
        std::atomic<std::uint64_t> bytes{0}, bytesTotal{0};
        std::atomic<bool> posted{false};
    };
    auto shared = std::make_shared<Shared>();
    QPointer<VoiceMemoListViewController> self(this);
    // Owned by the app, not the screen: the library changes even when the screen closed
    // meanwhile; quitting stops the fetch and nothing changes.
    libraryWork().run([container, files, shared, self, session, merge,
                       where](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        // Hands the worker's cancel flag to the container so its transfers can see that the fetch
        // was stopped.
        container->setStopFlag(&cancelled);
        RunLoop* main = RunLoop::main();
        const CloudRestore::Fetched fetched = CloudRestore::fetchAll(
            *container, files, *session,
            [&](const CloudRestore::Progress& progress) {
                shared->files = progress.filesDone;
                shared->filesTotal = progress.filesTotal;
                shared->bytes = progress.bytesDone;
                shared->bytesTotal = progress.bytesTotal;
                // exchange(true) posts only when no update is still pending, so a burst of
                // progress callbacks costs one main-loop task. That task clears the flag first and
                // then shows the newest counts, which may come from different callbacks.
                if (main != nullptr && !shared->posted.exchange(true))
                    main->post([shared, self] {
                        shared->posted = false;
                        if (self != nullptr)
                            self->showRestoreProgress(shared->files, shared->filesTotal,
                                                      shared->bytes, shared->bytesTotal);
                    });
            },
            &cancelled);
        // The worker returns this closure to apply the outcome. The session travels with it, so
        // the staging area lives until the library has been changed.
        return [fetched, self, session, merge, where]() mutable {
            // The library changes even when the screen closed meanwhile.
            QStringList failed;
            for (const auto& [name, reason] : fetched.failed)
                failed << QString("%1 (%2)").arg(QString::fromStdString(name),
                                                 QString::fromStdString(reason));
            const QString documents = QString::fromStdString(Folders::documentsDirectory());
            QString message;
            // A merge keeps whatever arrived even if some files failed. The failures are listed by
            // name and reason after the count added.
            if (merge && gDataManager != nullptr) {
                // What arrived is added; what did not stays in the container for the next time.
                const int added = CloudRestore::addToLibrary(*gDataManager, documents.toStdString(),
                                                             *session, fetched.names);
                message = QString("Added %1 voicememos from %2.").arg(added).arg(where);
                if (!failed.isEmpty())
                    message += QString(" %1 could not be fetched: %2.")
                                   .arg(failed.size())
                                   .arg(failed.join(", "));
            } else if (!failed.isEmpty()) {
                message = QString("Nothing was restored: %1 of %2 files could not be fetched: "
                                  "%3. The memos on this device are unchanged.")
                              .arg(failed.size())
                              .arg(fetched.failed.size() + fetched.names.size())
                              .arg(failed.join(", "));
            } else if (gDataManager != nullptr) {
                CloudRestore::replaceLibrary(*gDataManager, documents.toStdString(), *session,
                                             fetched.names);
                message = "Downloaded successfully voicememos from " + where;
            }
            session.reset(); // the staging folder goes; the next restore may start
            // Screen-side cleanup runs only if the screen still exists: hide progress, stop the
            // spinner, reread and redraw the list. The final notice is shown either way.
            if (self != nullptr) {
                self->restoring_ = false;
                if (self->restoreProgress_ != nullptr)
                    self->restoreProgress_->hide();
                if (ActivityIndicatorView* indicator = self->activityIndicator())
                    indicator->stopAnimating();
                self->refresh();
                if (TableView* table = self->tableView())
                    table->reloadData();
            }
            showNotice(message);
        };
    });
}

// The progress band is made on the first call and reused afterwards. It is 32 pixels tall, laid
// across the top of the table, or across the whole screen when there is no table.
void VoiceMemoListViewController::showRestoreProgress(std::size_t filesDone, std::size_t filesTotal,
                                                      std::uint64_t bytesDone,
                                                      std::uint64_t bytesTotal) {
    if (restoreProgress_ == nullptr) {
        restoreProgress_ = new QLabel(this);
        restoreProgress_->setObjectName("restoreProgress");
        restoreProgress_->setAlignment(Qt::AlignCenter);
        restoreProgress_->setStyleSheet(
            "background-color: rgba(43, 46, 53, 220); color: white; padding: 6px;");
        const QWidget* table = tableView();
        const QRect area = table != nullptr ? table->geometry() : rect();
        restoreProgress_->setGeometry(area.x(), area.y(), area.width(), 32);
    }
    restoreProgress_->setText(QString("Restoring %1 of %2 memos (%3 of %4 MB)…")
                                  .arg(filesDone)
                                  .arg(filesTotal)
                                  .arg(megabytes(bytesDone), megabytes(bytesTotal)));
    restoreProgress_->show();
    // Raised on every update so the band stays above the table and any rows redrawn beneath it.
    restoreProgress_->raise();
}

} // namespace tavrel
