#pragma once

#include "DataManage/RecordLists.h"
#include "MemoListDropbox.h"
#include "MemoListRestore.h"
#include "MemoListSharing.h"
#include "MemoPlayback.h"
#include "platform/audioplayer/AudioPlayer.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/runloop/BackgroundWork.h"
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
class WaveformView;

// The memo library: one row per memo of the current group, newest first. The screen owns its
// parts and ties them to the table: playback and repeat (MemoPlayback), the cloud listing and
// restore (MemoListRestore), mail and export (MemoListSharing), Dropbox (MemoListDropbox).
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

    // What the screen shows: the memos listed, whether it is editing, the row chosen last
    // (-1: none).
    const MemoCellList& cellInfoList() const { return cellInfoList_; }
    bool isEdit() const { return isEdit_; }
    int m_nSelectedItem() const { return selectedItem_; }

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
    // The chosen memo's waveform over the slider; its peaks come from a worker.
    WaveformView* waveform() const;
    AudioPlayer* audioPlayer() const { return playback_.player(); }
    RunLoop::TimerId playbackTimer() const { return playback_.tick(); }

    // The cloud copies: listed when the view loads, restored on request.
    void fileListReceived();
    const QStringList& fileList() const { return restore_->fileList(); }
    MetadataQuery* query() const { return restore_->query(); }
    void clickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;
    void didDismissWithButtonIndex(AlertView* alertView, int buttonIndex);
    bool isRestoring() const { return restore_->isRestoring(); }
    // The restore prompt's third button: a merge.
    static constexpr const char* kAddFromCloud = MemoListRestore::kAddFromCloud;
    // What the restore says when no container is set: how to set one.
    static QString noContainerMessage() { return MemoListRestore::noContainerMessage(); }
    QLabel* restoreProgress() const { return restore_->progress(); }

    // Mail sharing: mails the selected memo; the sheet's completion
    // (mailComposeController:didFinishWithResult:error:) dismisses it.
    void saveToEmail();
    void didFinishWithResult(MailComposeViewController* controller, MailComposeResult result,
                             const QString& error) override;
  public slots:
    void actionShare();
    void actionMailAccount();
    // Where the memos are backed up: a folder or a WebDAV server (the "Backup…" sheet).
    void actionCloudAccount();
    // Saves the selected memo as a WAV, FLAC or Ogg Vorbis file where the user chooses.
    void actionExport();

    void actionBack();
    void actionEdit();
    void actionbtnGroup();
    void actionTimeSetting();
    void actionSetting();
    void sliderChanged(QObject* sender);
    // The player's speed, the next one offered (after 3× comes 0.5×), kept as a setting.
    void actionSpeed();
    // Quiet stretches longer than 0.6 s play as 0.2 s, or the memo plays whole; kept.
    void actionSkipSilence();
    // The "Trim…" sheet for the selected memo.
    void actionTrim();

  public:
    // Dropbox uploads: the screen's client on the shared session, made on first use; the
    // results of its uploads are shown in alerts.
    DropboxRestClient* restClient();
    void uploadedFile(DropboxRestClient* client, const std::string& destPath);
    void uploadedFile(DropboxRestClient* client, const std::string& destPath,
                      const std::string& srcPath, const DropboxMetadata& metadata);
    void uploadFileFailedWithError(DropboxRestClient* client, const DropboxError& error);
    void uploadFileChunkFailedWithError(DropboxRestClient* client, const DropboxError& error);
    void uploadFromUploadIdFailedWithError(DropboxRestClient* client, const DropboxError& error);

  private:
    // Keys and what screen readers say.
    void setUpKeys();
    void describeRow(TableViewCell* cell) const;
    void describeRowButtons() const;
    void playOrStopSelected();
    void deleteSelected();
    void relabelSelected();
    void keyBack();
    // Checks `checked` and opens the label settings, which may restore the check on cancel.
    void openLabelSettings(const std::string& checked);
    // The file of the memo chosen last; none when no row is.
    std::optional<std::string> selectedFile() const;

    void refresh();
    // Share and Export are available only while a memo is selected.
    void updateSelectionActions();
    // The title names the group shown, and an empty list says that it is empty and why.
    void showWhatIsListed();
    void setUpSlider();
    // The memo just prepared cannot be played: the row goes back to idle and the user is told.
    void cannotPlay();
    void setActivity(bool busy);
    // Shows the chosen (or playing) memo's waveform, loading its peaks off the main thread.
    void showWaveform();
    // The player's speed and silence skipping, as set, on the controls and the prepared memo.
    void setRate(double rate);
    void showPlayerOptions();
    void applySkips();

    MemoCellList cellInfoList_;
    bool isEdit_ = false;
    int selectedItem_ = -1;
    bool sliderConnected_ = false;
    bool repeatStep_ = false;     // the repeat run starts the next row: the list follows it
    bool listReadFailed_ = false; // the last read of the memos failed (told once)
    QPointer<QLabel> emptyNote_;

    MemoPlayback playback_;
    MemoListRestore* restore_; // a child: goes with the screen
    MemoListSharing* sharing_; // a child: goes with the screen
    MemoListDropbox dropbox_;
    std::string waveformFile_;    // the memo whose waveform is shown or on its way
    BackgroundWork waveformWork_; // last: its end stops and joins a load before the rest goes
};

} // namespace tavrel
