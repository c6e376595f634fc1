#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "Tapewell/BinaryData.h"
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
// Calls come from the UI thread, except GetInjectMetadata and
// WriteMediaMetadata, which the project cache worker's metadata save makes
// too.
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
};

// The registered host, or the base one.
ClipModelHost& GetClipModelHost();
// Registers the host (the caller keeps it alive); null restores the base.
void SetClipModelHost(ClipModelHost* host);

}  // namespace kelvra::ui
