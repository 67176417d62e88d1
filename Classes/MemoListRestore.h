#pragma once

#include "platform/clouddocs/MetadataQuery.h"
#include "platform/notifications/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QWidget;

namespace tavrel {

class AlertView;
class AlertViewDelegate;

// The memo list's cloud side: the listing of the backup container's copies, taken when the list
// opens, and the restore that rebuilds the library from them, asked for and reported in alerts.
// The screen hears when the restore starts and ends; the library changes even when the screen
// has gone meanwhile.
class MemoListRestore : public QObject {
    Q_OBJECT
  public:
    // `screen` holds the progress strip; `alerts` hears the buttons of the alerts shown here
    // and hands them back through didDismissWithButtonIndex.
    MemoListRestore(QWidget* screen, AlertViewDelegate* alerts);
    ~MemoListRestore() override;

    std::function<void()> onRestoreStarted;
    std::function<void()> onRestoreEnded;
    // The "Backup…" button of the notice that no container is set.
    std::function<void()> onChooseContainer;
    // Where the progress strip goes, in the screen's coordinates (its top edge).
    std::function<QRect()> progressArea;

    void startQuery();
    void endQuery();
    // The listing arrived: fileList() names the copies.
    void fileListReceived();
    // Offers the restore, or says why there is none.
    void offerRestore();
    // Handles a button of an alert shown here; false for anyone else's alert.
    bool didDismissWithButtonIndex(AlertView* alertView, int buttonIndex);
    // Replaces the library with the copies, or (merge) adds those it lacks.
    void restore(bool merge);

    bool isRestoring() const { return restoring_; }
    const QStringList& fileList() const { return fileList_; }
    MetadataQuery* query() const { return query_.get(); }
    QLabel* progress() const { return progress_; }

    // The restore prompt's third button: a merge.
    static constexpr const char* kAddFromCloud = "Add from the cloud";
    // What the restore says when no container is set: how to set one.
    static QString noContainerMessage();

  private:
    void showProgress(std::size_t filesDone, std::size_t filesTotal, std::uint64_t bytesDone,
                      std::uint64_t bytesTotal);
    void finish();

    QWidget* screen_;
    AlertViewDelegate* alerts_;
    QStringList fileList_; // container's Documents + name, one per copy
    std::unique_ptr<MetadataQuery> query_;
    std::vector<NotificationCenter::ObserverId> queryObservers_;
    QPointer<AlertView> restorePrompt_;
    QPointer<AlertView> noContainerNotice_;
    QPointer<QLabel> progress_;
    bool restoring_ = false;
};

} // namespace tavrel
