#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "Tapewell/BinaryData.h"
#include "capture/ctrl/MediaInfo.h"
#include "xmp/XMP.h"

namespace kelvra::ui {

class CClipInfo;

// What the clip model asks of the application object and of the media
// services above it (crossbar, media bin, metadata index, panels). The
// application implements it and registers it at start-up with
// SetClipModelHost; until then, and in tests, this base answers as a process
// without an application object: no clip is owned by a bin, nothing is
// posted or indexed, metadata is not injected, no audio is analysed and no
// media bin exists.
//
// Calls come from the UI thread, except GetInjectMetadata,
// WriteMediaMetadata and ReportProjectStoreFailure, which the project cache
// worker makes too.
class ClipModelHost {
 public:
  virtual ~ClipModelHost();

  // Application object.
  // Whether there is an application object at all.
  virtual bool HasApplication();
  // The shared pointer a bin of the open project holds for `clip`; empty when
  // none does.
  virtual boost::shared_ptr<CClipInfo> FindClipPtr(const CClipInfo* clip);
  // Posts the clip-changed notification to the clip listeners (delivered
  // later on the UI thread).
  virtual void PostClipChanged(const boost::shared_ptr<CClipInfo>& clip);
  // Queues an update of the clip in the metadata search index (the
  // application adds to the clip's SearchDBStatus); nothing when the index
  // does not exist or is suspended.
  virtual void UpdateClipInMetadataCache(const boost::shared_ptr<CClipInfo>& clip);
  // Preferences InjectMetadata (descriptive metadata and comment markers go
  // into the XMP) and MetadataMergePrecedence (1: values read from XMP
  // replace the clip's own), and RecordingMode (1: takes always numbered).
  virtual std::int32_t GetInjectMetadata();
  virtual std::int32_t GetMetadataMergePrecedence();
  virtual std::uint32_t GetRecordingMode();
  // The count of selected clips still to join an open multi-clip "Metadata
  // Change" undo group (0: none open), and the number of clips selected in
  // the Project panel (only those whose Editable is 0 when asked).
  virtual std::int32_t GetMetadataEditCountdown();
  virtual void SetMetadataEditCountdown(std::int32_t count);
  virtual std::int32_t CountSelectedClips(bool editableOnly);
  // The project metadata provider: writes the clip's values of the project's
  // private metadata definitions into `xmp`.
  virtual void WriteProjectMetadata(SXMPMeta& xmp, const boost::shared_ptr<CClipInfo>& clip);

  // The open project.
  // The folder of the project file ("" without a project).
  virtual std::u16string GetProjectFolder();
  // Adds the clip to the project bin, registered with the project cache
  // (which inserts its rows); the clip's index in the bin, -1 without one.
  virtual std::int32_t AddClipToProjectBin(const boost::shared_ptr<CClipInfo>& clip);
  // Removes the clip from every bin that holds it (each removal queues the
  // project cache's delete); true when one did.
  virtual bool RemoveClipFromBins(const boost::shared_ptr<CClipInfo>& clip);
  // Another clip of the project bin whose FileName is `name` (compared
  // without case, extension included), skipping `skip`; true and `found`
  // when there is one.
  virtual bool FindClipByFileName(const std::u16string& name, const CClipInfo* skip,
                                  boost::shared_ptr<CClipInfo>& found);
  // The first take number from 1 on whose clip name (root, shot number,
  // take and discontinuity count, made legal) is no clip file name of the
  // project; `name` receives that name.
  virtual std::int32_t GetNextTakeNumber(std::u16string& name, const std::u16string& root,
                                         std::int32_t namingMode, std::int32_t shot,
                                         std::int32_t discontinuity);
  // The clip-add counter: whether adding or removing the clip moves it, and
  // the counter itself.
  virtual bool AffectsClipAddCounter(const boost::shared_ptr<CClipInfo>& clip);
  virtual std::int32_t GetClipAddCounter();
  virtual void SetClipAddCounter(std::int32_t count);
  // One more (or one fewer) metadata write-back queued on the project cache.
  virtual void BeginMetadataSave();
  // A write of the project file failed (any thread): the application shows
  // `text`, already localised, as an error on the status line.
  virtual void ReportProjectStoreFailure(const std::u16string& text);
  // The metadata search index: a clip added or removed, and the suspension
  // of index updates (raised by `suspend`, lowered otherwise).
  virtual void AddClipToMetadataCache(const boost::shared_ptr<CClipInfo>& clip);
  virtual void RemoveClipFromMetadataCache(const boost::shared_ptr<CClipInfo>& clip);
  virtual void SuspendMetadataCache(bool suspend);
  // The clip's comment markers changed: the clip listeners are told at once.
  virtual void NotifyCommentMarkersChanged(const boost::shared_ptr<CClipInfo>& clip);
  // Asks the recorder to stop for the reason the application holds, and runs
  // one idle pass of the application (delayed calls, the recorder's reports).
  virtual void StopRecording();
  virtual void RunIdlePass();

  // The Project panel (absent: no rows, position -1).
  virtual bool HasProjectPanel();
  virtual std::int32_t FindClipRow(const boost::shared_ptr<CClipInfo>& clip);
  virtual void RemoveClipRow(const boost::shared_ptr<CClipInfo>& clip);
  virtual void InsertClipRow(const boost::shared_ptr<CClipInfo>& clip, std::int32_t position);
  // Whether the clip passes the panel's metadata search.
  virtual bool ClipMatchesSearchFilter(const boost::shared_ptr<CClipInfo>& clip);

  // Crossbar and media bin.
  // The time in ticks up to which audio analysis exists: of the live device
  // (`live`) or of the media bin's analysis of a clip file; 0 without one.
  virtual std::int64_t GetAnalysedAudioTime(bool live);
  // The first four bytes of the audio analysis record at `time` (two peak
  // pairs: maximum, minimum, maximum, minimum); false when there is none.
  virtual bool GetAudioAnalysisAt(std::int64_t time, bool live, std::int8_t sample[4]);
  // Whether the media bin holds an importer for the media file.
  virtual bool MediaBinHasImporter(const std::u16string& path);
  // The media bin's asynchronous metadata writer for imported formats:
  // 0x80004005 when it is busy with the file (or there is no media bin),
  // else it starts writing `data` as the file's metadata and returns 0.
  virtual std::int32_t WriteMediaMetadata(const std::u16string& path, const YW::BinaryData& data);
  // The media bin drops the work still queued for the clip's file.
  virtual void CancelClipMediaTasks(const boost::shared_ptr<CClipInfo>& clip);
  // The media bin reads the clip's media information again (its result
  // reaches the clip later); 0, or 0x80004005 when not handed over.
  virtual std::int32_t RequestClipMediaInfo(const boost::shared_ptr<CClipInfo>& clip);
  // The player lets go of the file when it shows it; the media bin releases
  // its importer and cached data of it.
  virtual void UnloadFileFromPlayer(const std::u16string& path);
  virtual void ReleaseMediaFile(const std::u16string& path);
  // The media bin's information of a file: read now (false without a media
  // bin or when it cannot be read), or asked for, to arrive through the
  // application later; and the state of its importer (0 unknown, 1 the file
  // plays, 2 it cannot).
  virtual bool GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo& info);
  virtual void GetMediaInfoAsync(const std::u16string& path);
  virtual std::int32_t GetImporterStatus(const std::u16string& path);

  // Dialogs.
  // The Locate Missing Clips dialog for the clip: its answer (0 file chosen,
  // 1 chosen with apply-to-all, 2 skip, 3 skip all or cancel, 4 offline,
  // 5 offline all) and, for 0 and 1, the chosen file's full path. Without a
  // user interface: 3.
  virtual std::int32_t RunLocateClipDialog(const boost::shared_ptr<CClipInfo>& clip, bool several,
                                           bool applyToAll, bool browseAtOnce, std::u16string& chosenPath);
  // A stop box with a localised title and text (nothing without a user
  // interface).
  virtual void ShowStopAlert(const std::u16string& title, const std::u16string& text);
};

// The registered host, or the base one.
ClipModelHost& GetClipModelHost();
// Registers the host (the caller keeps it alive); null restores the base.
void SetClipModelHost(ClipModelHost* host);

}  // namespace kelvra::ui
