#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "capture/ctrl/Timecode.h"
#include "com/Result.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/File.h"
#include "mediafiles/writers/WriterCallback.h"

namespace qd::mediaio {

// The general failure code the writers return and report.
inline constexpr std::int32_t kWriterFailed = com::E_FAIL;

// Common base of the clip file writers: the file name, the open file, the
// lock, the time-code bookkeeping that gives every finished file a start and
// end time code, and the size-limit split. The recorder creates one per clip
// format and calls it on its recording thread.
class Writer {
 public:
  Writer(const std::u16string& initialFileName, std::uint32_t queuedFrames);
  virtual ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  virtual bool IsSplitRequested();
  virtual void RequestSplit();
  virtual void ClearSplitRequest();
  // Questions the recorder asks before it ends or switches a file.
  virtual bool ReadyQuery();
  virtual bool ReadyToStop();
  virtual bool ReadyToStopSingle();
  virtual bool ReadyToStopAfter(std::uint32_t count);
  // Writes one sample (a DV frame or a run of transport packets). Returns the
  // pictures written (0 when none) or a negative result code.
  virtual std::int32_t WriteSample(const void* data, std::uint32_t bytes, std::uint32_t queuedFrames,
                                   bool onePicture) = 0;
  virtual std::int32_t WriteVideo(const void* data, std::uint32_t bytes, std::uint32_t queuedFrames,
                                  bool onePicture);
  virtual std::int32_t WriteAudio(std::int32_t stream, const void* data, std::uint32_t size);
  virtual std::int64_t GetFrameDuration() = 0;
  virtual std::int32_t Close() = 0;
  // The XMP packet to embed in the files that follow.
  virtual void SetXMP(const std::string& packet);

  void SetCallback(WriterCallback* callback);
  // Creates the clip files (the framework's OpenFile unless set); tests hand
  // in files that fail the way a full disk does.
  using FileOpener = std::function<qd::os::File*(const char16_t* path, std::uint32_t mode)>;
  void SetFileOpener(FileOpener opener) { fileOpener = std::move(opener); }
  // Time stamp (ticks) of the sample about to be written.
  void SetSampleTime(std::int64_t time) { sampleTime = time; }
  bool IsOpen() const { return isOpen != 0; }
  const std::u16string& FileName() const { return fileName; }

 protected:
  // Asks the callback for a name when there is none (or `forceNewName`),
  // creates the file and reports it started. 0 or kWriterFailed.
  std::int32_t OpenFile(const std::u16string& extension, const WriterCallback::infos_t& infos,
                        bool unbuffered, bool forceNewName);
  // Releases the file and reports it finished; clears the name.
  std::int32_t CloseFile(std::int64_t ticksPerFrame);
  bool SizeLimitReached();
  // Bytes of the open file, including what a writer holds back to write in
  // one go.
  virtual std::int64_t FileBytes();

  void ResetTimecodes();
  // Once per frame: the frame's packed time code and its offset k back from
  // the frame being counted.
  void TrackTimecode(std::uint32_t timecode, std::int32_t frameOffset);
  // Sets the start and end time codes (in frames) of the file from what the
  // tracker saw, counting at the nominal rate: the start is the first
  // frame's own time code and the end the last one's, so frames that never
  // reached the file move neither.
  void ResolveTimecodes(double nominalRate);
  // A real time code was seen in this file. 00:00:00:00 is a time code like
  // any other, so this never looks at the value.
  bool TimecodeSeen() const { return timecodeSeen; }

  void ReportMessage(std::int32_t result, const char16_t* text);

  std::u16string fileName;
  std::uint32_t queuedFrames;
  qd::os::File* file = nullptr;
  qd::os::CriticalSection lock;
  std::uint8_t isOpen = 0;
  WriterCallback* callback = nullptr;
  std::int64_t sampleTime = 0;
  std::int32_t startTimecodeFrames = 0;
  std::int32_t endTimecodeFrames = 0;
  std::uint32_t lastTimecode = qd::ctrl::kNoTimecode;
  std::uint32_t firstTimecode = qd::ctrl::kNoTimecode;
  std::int32_t lastTimecodeFrame = -1;
  // Frame index at which `firstTimecode` was seen, -1 when none.
  std::int32_t firstTimecodeFrame = -1;
  std::uint32_t framesWritten = 0;
  std::uint32_t framesSeen = 0;
  std::uint32_t timecodeCount = 0;
  std::uint8_t splitRequested = 0;
  std::uint8_t splitHappened = 0;
  std::int64_t sizeLimit = INT64_MAX;
  bool timecodeSeen = false;
  FileOpener fileOpener;
};

}  // namespace qd::mediaio
