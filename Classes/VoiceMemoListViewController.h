#pragma once

#include "DataManage/RecordLists.h"
#include "platform/audioplayer/AudioPlayer.h"
#include "platform/clouddocs/MetadataQuery.h"
#include "platform/dropbox/DropboxRestClient.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <string>

class QPushButton;

namespace tavrel {

class ActivityIndicatorView;
class AlertView;
class Slider;

// The memo library: one row per memo of the current group, newest first, with playback.
// List handling lives in VoiceMemoListViewController.cpp, playback in
// VoiceMemoListViewControllerPlayback.cpp, the cloud listing and restore in
// VoiceMemoListViewControllerCloud.cpp, sharing in VoiceMemoListViewControllerMail.cpp and
// VoiceMemoListViewControllerExport.cpp.
class VoiceMemoListViewController : public ViewController,
                                    public TableViewDataSource,
                                    public TableViewDelegate,
                                    public AudioPlayerDelegate,
                                    public AlertViewDelegate,
                                    public MailComposeControllerDelegate {
    Q_OBJECT
  public:
    explicit VoiceMemoListViewController(QWidget* parent = nullptr);
    ~VoiceMemoListViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The list has the keyboard as the screen shows: Up and Down work at once.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

    // Replaces cellInfoList with the memos the query yields.
    void getCellListFromDB(const std::string& query, const std::vector<std::string>& params = {});
    // The edit button reads "Edit", or "Done" while editing (isEdit decides).
    void setTextEditButton(bool editing);

    // Table data source and delegate.
    int numberOfSectionsInTableView(TableView* tableView) override;
    int numberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void commitEditingStyle(TableView* tableView, TableViewCell::EditingStyle style,
                            const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    std::optional<TableViewCell::AccessoryType>
    accessoryTypeForRowWithIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(TableView* tableView,
                                                  const IndexPath& indexPath) override;

    // Playback.
    void initAudio(const QString& path);
    void playAudio();
    bool isPlaying() const;
    void stopAudio();
    static QString playTime(const QString& path);
    void updateSlider();
    void updateTime();
    static bool getRepeat();
    void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) override;

    TableView* tableView() const;
    QPushButton* btnEdit() const;
    ActivityIndicatorView* activityIndicator() const;
    Slider* m_progress() const;
    QLabel* timerLabel() const;
    AudioPlayer* audioPlayer() const { return audioPlayer_.get(); }
    RunLoop::TimerId playbackTimer() const { return playbackTimer_; }

    // The cloud copies: listed when the view loads, restored on request.
    void fileListReceived();
    void clickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;
    void didDismissWithButtonIndex(AlertView* alertView, int buttonIndex);
    bool isRestoring() const { return restoring_; }
    // The restore prompt's third button: a merge.
    static constexpr const char* kAddFromCloud = "Add from the cloud";
    // What the restore says when no container is set: how to set one.
    static QString noContainerMessage();
    QLabel* restoreProgress() const { return restoreProgress_; }

    // Mail sharing.
    // Mails the selected memo (VoiceMemoListViewControllerMail.cpp); the sheet's completion
    // (mailComposeController:didFinishWithResult:error:) dismisses it.
    void saveToEmail();
    void didFinishWithResult(MailComposeViewController* controller, MailComposeResult result,
                             const QString& error) override;
  public slots:
    void actionShare();
    void actionMailAccount();
    // Where the memos are backed up: a folder or a WebDAV server (the "Backup…" sheet).
    void actionCloudAccount();
    // Saves the selected memo as a WAV, FLAC or Ogg Vorbis file where the user chooses
    // (VoiceMemoListViewControllerExport.cpp).
    void actionExport();

  public:
    MemoCellList cellInfoList;
    bool isEdit = false;
    int m_nSelectedItem = -1;
    QStringList fileList;                 // container's Documents + name, one per copy
    std::unique_ptr<MetadataQuery> query; // from the view's load to its unload

  public slots:
    void actionBack();
    void actionEdit();
    void actionbtnGroup();
    void actionTimeSetting();
    void actionSetting();
    void sliderChanged(QObject* sender);

  private:
    // Keys and what screen readers say (VoiceMemoListViewController.cpp).
    void setUpKeys();
    void describeRow(TableViewCell* cell) const;
    void describeRowButtons() const;
    void playOrStopSelected();
    void deleteSelected();
    void relabelSelected();
    void keyBack();
    // Checks `checked` and opens the label settings, which may restore the check on cancel.
    void openLabelSettings(const std::string& checked);

    void refresh();
    // Share and Export are available only while a memo is selected.
    void updateSelectionActions();
    // The title names the group shown, and an empty list says that it is empty and why.
    void showWhatIsListed();
    void setUpSlider();
    void cancelPlaybackTimer();
    // The memo just prepared cannot be played: the row goes back to idle and the user is told.
    void cannotPlay();
    // Why the file at `path` gave no player, for the user.
    static QString whyUnplayable(const QString& path, OSStatus status);
    // Minutes and seconds of t as the read-outs print them.
    static QString minutesAndSeconds(double t);

    std::unique_ptr<AudioPlayer> audioPlayer_;
    RunLoop::TimerId playbackTimer_ = 0;
    QString unplayable_; // why the last preparation gave no player, in the user's words
    bool sliderConnected_ = false;
    bool repeatStep_ = false;     // the repeat run starts the next row: the list follows it
    bool listReadFailed_ = false; // the last read of the memos failed (told once)
    QPointer<QLabel> emptyNote_;

    void startQuery();
    void endQuery();
    // Replaces the library with the copies, or (merge) adds those it lacks.
    void restore(bool merge);
    void showRestoreProgress(std::size_t filesDone, std::size_t filesTotal, std::uint64_t bytesDone,
                             std::uint64_t bytesTotal);
    std::vector<NotificationCenter::ObserverId> queryObservers_;
    QPointer<AlertView> restorePrompt_;
    QPointer<AlertView> noContainerNotice_; // offers the Backup… sheet
    QPointer<AlertView> noMailNotice_;      // offers the e-mail account form
    QPointer<QLabel> restoreProgress_;
    bool restoring_ = false;

    // Dropbox uploads.
    // The screen's client on the shared session, made on first use with the screen as its
    // delegate; the results of its uploads are shown in alerts
    // (VoiceMemoListViewControllerDropbox.cpp).
  public:
    DropboxRestClient* restClient();
    void uploadedFile(DropboxRestClient* client, const std::string& destPath);
    void uploadedFile(DropboxRestClient* client, const std::string& destPath,
                      const std::string& srcPath, const DropboxMetadata& metadata);
    void uploadFileFailedWithError(DropboxRestClient* client, const DropboxError& error);
    void uploadFileChunkFailedWithError(DropboxRestClient* client, const DropboxError& error);
    void uploadFromUploadIdFailedWithError(DropboxRestClient* client, const DropboxError& error);

  private:
    std::unique_ptr<DropboxRestClientDelegate> restClientDelegate_; // hands results to the screen
    std::unique_ptr<DropboxRestClient> restClient_; // after its delegate: goes first
};

} // namespace tavrel
