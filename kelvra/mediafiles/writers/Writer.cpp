#include "mediafiles/writers/Writer.h"

#include "capture/ctrl/Timecode.h"
#include "framework/os/Format.h"
#include "framework/os/OpenFile.h"
#include "yulmediatypes/TickTime.h"

namespace qd::mediaio {

namespace {

using qd::ctrl::kNoTimecode;
using qd::ctrl::kTimecodeDigits;
// The digits and the drop-frame and +30 flags, without the sign.
constexpr std::uint32_t kTimecodeFlagsMask = 0x3F7F7F7F;

}  // namespace

Writer::Writer(const std::u16string& initialFileName, std::uint32_t queued)
    : fileName(initialFileName), queuedFrames(queued) {}

Writer::~Writer() {
  if (file != nullptr) file->Release();
}

bool Writer::IsSplitRequested() { return splitRequested != 0; }
void Writer::RequestSplit() { splitRequested = 1; }
void Writer::ClearSplitRequest() { splitRequested = 0; }
bool Writer::ReadyQuery() { return true; }
bool Writer::ReadyToStop() { return true; }
bool Writer::ReadyToStopSingle() { return true; }
bool Writer::ReadyToStopAfter(std::uint32_t) { return true; }

std::int32_t Writer::WriteVideo(const void*, std::uint32_t, std::uint32_t, bool) { return -1; }
std::int32_t Writer::WriteAudio(std::int32_t, const void*, std::uint32_t) { return -1; }
void Writer::SetXMP(const std::string&) {}

void Writer::SetCallback(WriterCallback* cb) {
  qd::os::CriticalSectionLock hold(lock);
  callback = cb;
}

void Writer::ReportMessage(std::int32_t result, const char16_t* text) {
  if (callback != nullptr) callback->Message(result, text);
}

std::int32_t Writer::OpenFile(const std::u16string& extension, const WriterCallback::infos_t& infos,
                              bool unbuffered, bool forceNewName) {
  if (forceNewName || fileName.empty()) {
    if (callback == nullptr) return kWriterFailed;
    fileName.clear();
    qd::os::Printf("Requesting new file name\n");
    callback->RequestFileName(fileName, extension, infos);
  }
  if (file != nullptr) {
    file->Release();
    file = nullptr;
  }
  // Unbuffered files are also overlapped: their large writes go on in the
  // background while the next frames are gathered.
  const std::uint32_t mode = unbuffered
                                 ? (qd::os::kOpenCreate | qd::os::kOpenUnbuffered | qd::os::kOpenOverlapped)
                                 : qd::os::kOpenCreate;
  if (!fileName.empty()) {
    file = fileOpener ? fileOpener(fileName.c_str(), mode) : qd::os::OpenFile(fileName.c_str(), mode);
  }
  sizeLimit = INT64_MAX;
  if (file == nullptr || file->IsOpen() != 0) {
    if (file != nullptr) file->Release();
    file = nullptr;
    ReportMessage(kWriterFailed, u"Failed to create clip file.");
    return kWriterFailed;
  }
  if (callback != nullptr) callback->FileStarted(queuedFrames, fileName, sampleTime, infos);
  return 0;
}

std::int32_t Writer::CloseFile(std::int64_t ticksPerFrame) {
  if (file != nullptr) {
    file->Release();
    file = nullptr;
  }
  if (callback != nullptr) {
    const auto ticks = [ticksPerFrame](std::int32_t frames) {
      return frames == -1 ? yulmediatypes::kTime_Invalid : frames * ticksPerFrame;
    };
    callback->FileFinished(fileName, 0, static_cast<std::int64_t>(framesWritten) * ticksPerFrame,
                           ticks(startTimecodeFrames), ticks(endTimecodeFrames), splitHappened != 0);
  }
  splitHappened = 0;
  fileName.clear();
  return 0;
}

bool Writer::SizeLimitReached() {
  // Without a limit there is no need to ask the file for its size every frame.
  if (sizeLimit == INT64_MAX || file == nullptr || isOpen == 0) return false;
  return FileBytes() > sizeLimit;
}

std::int64_t Writer::FileBytes() { return file != nullptr ? file->GetSize() : 0; }

void Writer::ResetTimecodes() {
  lastTimecode = kNoTimecode;
  firstTimecode = kNoTimecode;
  lastTimecodeFrame = -1;
  firstTimecodeFrame = -1;
  framesWritten = 0;
  framesSeen = 0;
  timecodeCount = 0;
  startTimecodeFrames = 0;
  endTimecodeFrames = 0;
  timecodeSeen = false;
}

void Writer::TrackTimecode(std::uint32_t timecode, std::int32_t frameOffset) {
  const std::uint32_t masked = timecode & kTimecodeDigits;
  // Only a missing time code is skipped; midnight (all zero) is a real one.
  const bool accept = masked != kNoTimecode && (!timecodeSeen || masked > (lastTimecode & kTimecodeDigits));
  if (accept) {
    lastTimecode = timecode & kTimecodeFlagsMask;
    lastTimecodeFrame = static_cast<std::int32_t>(framesSeen) - frameOffset;
    if (!timecodeSeen) {
      firstTimecode = lastTimecode;
      firstTimecodeFrame = lastTimecodeFrame;
    }
    timecodeSeen = true;
    ++timecodeCount;
  }
  ++framesSeen;
}

void Writer::ResolveTimecodes(double nominalRate) {
  if (timecodeSeen && (firstTimecode & kTimecodeDigits) != (lastTimecode & kTimecodeDigits) &&
      timecodeCount >= 2) {
    const std::int32_t n = static_cast<std::int32_t>(framesSeen) - 1;
    const auto fps = static_cast<std::uint32_t>(nominalRate + 0.49);
    endTimecodeFrames = qd::ctrl::TimecodeToFrameCountAtRate(lastTimecode, fps) + n - lastTimecodeFrame;
    // Counted from the first time code, not back from the last: a camera
    // frame that was dropped between the two leaves a jump in the time code
    // and one frame fewer in the file.
    startTimecodeFrames = qd::ctrl::TimecodeToFrameCountAtRate(firstTimecode, fps) - firstTimecodeFrame;
  } else {
    startTimecodeFrames = 0;
    endTimecodeFrames = 0;
  }
}

}  // namespace qd::mediaio
