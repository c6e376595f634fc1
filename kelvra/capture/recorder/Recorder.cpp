#include "capture/recorder/Recorder.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/Timecode.h"
#include "capture/device/Device.h"
#include "com/Result.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/mpeg/FrameRateTable.h"
#include "mediafiles/mpeg/PMTSection.h"
#include "mediafiles/mpeg/ProgramAssociation.h"
#include "mediafiles/mpeg/TSPacket.h"
#include "mediafiles/writers/WriterTable.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl {

namespace {

constexpr std::uint32_t kForever = 0xFFFFFFFF;
// How long the worker waits for a frame before it carries out a pending stop
// on its own (ms).
constexpr std::uint32_t kStopWait = 500;
constexpr std::int32_t kFailed = com::E_FAIL;
// One second in ticks as the pre-roll window has always been computed: in
// single precision, which makes it 254015995904.
constexpr float kSecondTicks = static_cast<float>(yulmediatypes::kTicksPerSecond);
// A jump in the device's time line larger than this (2 s) restarts the
// analyzers' time base.
constexpr std::int64_t kTimelineBreak = 508032000000;
constexpr std::uint32_t kNoPictureIndex = 0xFFFFFFFF;
// The HDV auxiliary stream; its packets never hold pictures.
constexpr std::int32_t kAuxPid = 0x811;
constexpr int kStreamTypeMpeg2Video = 2;

bool IsDVKind(std::uint32_t kind) { return kind >= 2 && kind <= 4; }

std::int64_t Distance(std::int64_t a, std::int64_t b) {
  // Positions may lie anywhere in the 64-bit range (the invalid time among
  // them); the distance must not overflow.
  const __int128 d = static_cast<__int128>(a) - static_cast<__int128>(b);
  const __int128 magnitude = d < 0 ? -d : d;
  return magnitude > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(magnitude);
}

// The nominal rate a DV frame duration stands for, as the time code counts it.
double TimecodeRateOf(std::int64_t frameDuration, std::uint32_t timecode) {
  const double fps = static_cast<double>(yulmediatypes::kTicksPerSecond) / static_cast<double>(frameDuration);
  // 24p material carries 29.97 time code; 59.94 counts like its 29.97 or 30
  // frame time code.
  if (std::fabs(fps - 23.976) < 0.01) return 30000.0 / 1001.0;
  if (std::fabs(fps - 59.94) < 0.01) return (timecode & kTimecodeDropFrame) != 0 ? 30000.0 / 1001.0 : 30.0;
  return fps;
}

// Ticks of one frame at the rate a frame-rate code stands for.
std::int64_t TicksPerFrameOfCode(std::uint32_t code, double rate) {
  using yulmediatypes::FrameRate;
  switch (code) {
    case kRate25:
      return FrameRate(25, 1).GetTicksPerFrame();
    case kRate2997:
      return FrameRate(30000, 1001).GetTicksPerFrame();
    case kRate30:
      return FrameRate(30, 1).GetTicksPerFrame();
    case kRate24:
      return FrameRate(24, 1).GetTicksPerFrame();
    case kRate100:
      return FrameRate(100, 1).GetTicksPerFrame();
    case kRate5994:
      return FrameRate(60000, 1001).GetTicksPerFrame();
    case kRate60:
      return FrameRate(60, 1).GetTicksPerFrame();
    case kRate48:
      return FrameRate(48, 1).GetTicksPerFrame();
    case kRate50:
      return FrameRate(50, 1).GetTicksPerFrame();
    default:
      return FrameRate(rate).GetTicksPerFrame();
  }
}

void SetProperty(qd::property::IPropertySet* set, const char* name, qd::property::QDAtom type,
                 const void* data, std::int32_t size) {
  if (set != nullptr) set->SetProp(type, 0, QDGetAtom(name, true), data, size);
}

void SetText(qd::property::IPropertySet* set, const char* name, const std::u16string& text) {
  static const char16_t kEmpty[1] = {0};
  SetProperty(set, name, qd::property::kTypeWcString, text.empty() ? kEmpty : text.data(),
              static_cast<std::int32_t>(text.size() * sizeof(char16_t)));
}

template <class T>
void SetValue(qd::property::IPropertySet* set, const char* name, qd::property::QDAtom type, T value) {
  SetProperty(set, name, type, &value, sizeof value);
}

}  // namespace

Recorder::Recorder(CallBackDelayer* delayer)
    : preRollSeconds_(QDGetAtom("PreRollBufferSeconds", true),
                      kelvra::appProps::DefaultUInt32("PreRollBufferSeconds")),
      preRollEnabled_(QDGetAtom("EnablePreRollBuffer", true), qd::property::kAtomTrue),
      delayer_(delayer),
      listeners_(std::make_shared<ListenerList<RecorderListener>>()) {
  preRoll_.Close(true);
  record_.Close(true);
  // The base bound its own members while this object was still being made.
  preRollSeconds_.Bind(props_, true);
  preRollEnabled_.Bind(props_, true);
}

Recorder::~Recorder() {
  // The pool must not ask a recorder that is going away for its buffers.
  if (Manager() != nullptr) Manager()->DetachClient(this);
  SetAnalyzers(nullptr, nullptr);
  DetachSource();
  UnbindProperties();
}

void Recorder::PropertySetChanged() {
  FileNameGenerator::PropertySetChanged();
  preRollSeconds_.Bind(props_, true);
  preRollEnabled_.Bind(props_, true);
}

void Recorder::UnbindProperties() {
  FileNameGenerator::UnbindProperties();
  preRollSeconds_.Detach(true);
  preRollEnabled_.Detach(true);
}

template <class Method, class... Args>
void Recorder::Post(Method method, Args... args) {
  if (delayer_ == nullptr) return;
  // The arguments are copied (strings by value) and broadcast over the
  // recorder's listeners when the delayer runs the call.
  delayer_->PostFunction(
      [listeners = listeners_, self = this, method, copied = std::make_tuple(std::move(args)...)] {
        std::apply([&](const auto&... a) { listeners->Notify(method, self, a...); }, copied);
      });
}

// ---------------------------------------------------------------------------
// Source, settings and commands (UI thread)

void Recorder::AttachSource(trovan::device::Device* device) {
  // Held first: attaching the device that is attached already must not let
  // it go in between.
  if (device != nullptr) device->AddRef();
  DetachSource();
  if (device == nullptr) return;
  std::uint32_t kind = device->GetKind();
  std::uint32_t streamKind = device->GetStreamKind();
  float rate = 0;
  if (streamKind >= 1 && streamKind <= 4) {
    yulmediatypes::FrameRate frameRate(0.0);
    device->GetFrameRate(&frameRate);
    rate = static_cast<float>(std::ceil(frameRate.GetFramesPerSecond()));
  }
  qd::os::CriticalSectionLock hold(recorderLock_);
  source_ = device;
  sourceKind_ = kind;
  streamKind_ = streamKind;
  sourceFrameRate_ = rate;
}

void Recorder::DetachSource() {
  Shutdown();
  trovan::device::Device* device;
  {
    qd::os::CriticalSectionLock hold(recorderLock_);
    device = source_;
    source_ = nullptr;
    sourceKind_ = 0;
    streamKind_ = 0;
  }
  if (device == nullptr) return;
  // The device must not hand frames to a recorder that no longer holds it.
  // Its lock is taken before ours on the capture thread, so this happens
  // outside our lock.
  if (device->GetRecorder() == this) device->SetRecorder(nullptr);
  device->Release();
}

void Recorder::SetAnalyzers(VideoStreamAnalyzer* video, AudioStreamAnalyzer* audio) {
  // The recorder holds both analyzers; the old ones are let go outside the
  // lock, since a last release may take locks of its own.
  if (video != nullptr) video->AddRef();
  if (audio != nullptr) audio->AddRef();
  VideoStreamAnalyzer* oldVideo;
  AudioStreamAnalyzer* oldAudio;
  {
    qd::os::CriticalSectionLock hold(analyzersLock_);
    oldVideo = videoAnalyzer_;
    oldAudio = audioAnalyzer_;
    videoAnalyzer_ = video;
    audioAnalyzer_ = audio;
  }
  if (oldVideo != nullptr) oldVideo->Release();
  if (oldAudio != nullptr) oldAudio->Release();
}

void Recorder::RestartAnalyzers(std::int64_t time) {
  // References taken under the lock keep both analyzers alive while they are
  // told, even when the application swaps them at the same moment. The
  // analyzers have a lock of their own: this runs inside writer reports, with
  // the writer's lock held, where the recorder lock must not be taken.
  VideoStreamAnalyzer* video;
  AudioStreamAnalyzer* audio;
  {
    qd::os::CriticalSectionLock hold(analyzersLock_);
    video = videoAnalyzer_;
    audio = audioAnalyzer_;
    if (video != nullptr) video->AddRef();
    if (audio != nullptr) audio->AddRef();
  }
  if (video != nullptr) {
    video->ShiftDefectTimes(static_cast<std::uint64_t>(time));
    video->Release();
  }
  if (audio != nullptr) {
    audio->ResetChecks(time);
    audio->Release();
  }
}

void Recorder::ArmPreRoll() {
  trovan::device::Device* device;
  {
    qd::os::CriticalSectionLock hold(recorderLock_);
    device = source_;
    if (device != nullptr) device->AddRef();
  }
  if (device != nullptr) {
    device->SetRecorder(this);
    device->Release();
  }
  qd::os::CriticalSectionLock hold(recorderLock_);
  preRoll_.Reopen();
  record_.Close(false);
}

void Recorder::StartRecord(std::int32_t format, std::uint32_t quickTimeFlags) {
  qd::os::Thread* ended = nullptr;
  {
    qd::os::CriticalSectionLock hold(recorderLock_);
    requestedFormat_ = format;
    quickTimeFlags_ = quickTimeFlags;
    command_ = kCommandStart;
    stopAsked_ = false;
    MovePreRollToRecord(true);
    // A worker that ended (an immediate stop, a format without a writer)
    // cannot carry out this start: a new one takes its place.
    if (thread_ != nullptr && !workerRunning_) {
      ended = thread_;
      thread_ = nullptr;
    }
    if (thread_ == nullptr) {
      thread_ = qd::os::Thread::Create(this, "Recorder");
      if (thread_ != nullptr) {
        workerRunning_ = true;
        // The level is kept for the thread's start, so the thread never runs
        // below it.
        thread_->SetPriority(6);
        thread_->Start();
      } else {
        Message(kFailed, u"RecordWriter : Cannot start the recording thread");
      }
    }
  }
  if (ended != nullptr) {
    // It has left our code already; only its last steps remain.
    ended->Wait(kForever);
    ended->Release();
  }
}

void Recorder::Stop(bool immediately) {
  qd::os::CriticalSectionLock hold(recorderLock_);
  if (thread_ == nullptr) return;
  command_ = immediately ? kCommandStopNow : kCommandStopAfterQueued;
  stopAsked_ = true;
}

void Recorder::Shutdown() {
  command_ = kCommandShutdown;
  preRoll_.Close(true);
  record_.Close(true);
  BufferManager::Client::Close();
  qd::os::Thread* thread;
  {
    qd::os::CriticalSectionLock hold(recorderLock_);
    thread = thread_;
    thread_ = nullptr;
  }
  if (thread != nullptr) {
    thread->Wait(kForever);
    thread->Release();
  }
  BufferManager::Client::Reopen();
  qd::os::CriticalSectionLock hold(recorderLock_);
  CloseWriter();
  workerRunning_ = false;
  writeState_ = kIdle;
  recordFrames_ = 0;
  preRollFrames_ = 0;
  recordScan_ = TransportScan{};
  preRollScan_ = TransportScan{};
  // The request has been carried out. Left standing, it would keep the
  // intake shut after the next ArmPreRoll.
  command_ = kCommandNone;
}

void Recorder::SetFolder(const std::u16string& folder) {
  qd::os::CriticalSectionLock hold(nameLock_);
  folder_ = folder;
}

void Recorder::SetRemovePulldown(bool remove) {
  qd::os::CriticalSectionLock hold(recorderLock_);
  removePulldown_ = remove ? 1 : 0;
}

void Recorder::SetWriterXMP(const std::string& packet) {
  qd::os::CriticalSectionLock hold(recorderLock_);
  if (writer_ != nullptr) writer_->SetXMP(packet);
}

// ---------------------------------------------------------------------------
// State

std::int32_t Recorder::GetWriteState() {
  qd::os::CriticalSectionLock hold(recorderLock_);
  return writeState_;
}

std::int32_t Recorder::GetWriterFormat() {
  qd::os::CriticalSectionLock hold(recorderLock_);
  return writerFormat_;
}

std::int32_t Recorder::PreRollFrames() { return preRollFrames_.load(); }

std::int32_t Recorder::RecordFrames() {
  qd::os::CriticalSectionLock hold(recorderLock_);
  return recordFrames_;
}

std::uint32_t Recorder::FramesReceived() {
  qd::os::CriticalSectionLock hold(recorderLock_);
  return framesReceived_;
}

float Recorder::SourceFrameRate() {
  qd::os::CriticalSectionLock hold(recorderLock_);
  return sourceFrameRate_;
}

std::uint32_t Recorder::PictureIndex() {
  qd::os::CriticalSectionLock hold(recorderLock_);
  return pictureIndex_;
}

std::uint32_t Recorder::BuffersTaken() {
  qd::os::CriticalSectionLock hold(recorderLock_);
  return buffersTaken_;
}

bool Recorder::WorkerRunning() {
  qd::os::CriticalSectionLock hold(recorderLock_);
  return thread_ != nullptr && workerRunning_;
}

// ---------------------------------------------------------------------------
// Intake (capture thread)

void Recorder::TakeBuffer(Buffer* buffer) {
  if (command_ == kCommandShutdown) return;
  qd::os::CriticalSectionLock hold(recorderLock_);
  if (buffer == nullptr || buffer->Data() == nullptr || buffer->OnFreeList()) {
    Message(-1, kNoPointerText);
    return;
  }
  std::int32_t count = 0;
  bool keep = true;
  if (preRoll_.GetState() == BufferQueue::kOpen) {
    const std::int64_t position = buffer->time;
    count = CountPictures(buffer, preRollScan_, true, &keep);
    buffer->pictures = count;
    if (position == kTime_Invalid) {
      // A break in the time line: what the pre-roll holds no longer leads up
      // to this buffer, and the buffer itself cannot be placed in a window.
      Buffer* dropped = nullptr;
      while (preRoll_.PopFront(&dropped, 0) >= 0) {
      }
      if (dropped != nullptr) dropped->Unuse();
      preRollFrames_ = 0;
      count = 0;
    } else if (keep && preRoll_.Push(buffer) == 0) {
      TrimPreRollWindow(position);
      preRollFrames_ += count;
    } else {
      count = 0;
    }
    ReportIntakeTimecode(buffer);
  } else {
    count = CountPictures(buffer, recordScan_, false, &keep);
    buffer->pictures = count;
    if (keep && record_.Push(buffer) == 0) {
      recordFrames_ += count;
    } else {
      count = 0;
    }
  }
  framesInLastBuffer_ = static_cast<std::uint32_t>(count);
  framesReceived_ += static_cast<std::uint32_t>(count);
}

void Recorder::FramesDropped(std::uint32_t frames) {
  // Once a stop is asked for, the take ends with what was queued then; the
  // frames the camera loses while that queue drains were never the take's.
  if (command_ == kCommandShutdown || frames == 0 || stopAsked_) return;
  Post(&RecorderListener::OnFramesDropped, frames);
}

void Recorder::TrimPreRollWindow(std::int64_t position) {
  const std::uint32_t seconds = preRollEnabled_.Get() == qd::property::kAtomTrue ? preRollSeconds_.Get() : 0;
  const double window = static_cast<double>(seconds) * static_cast<double>(kSecondTicks);
  Buffer* oldest = nullptr;
  if (preRoll_.PeekFront(&oldest) < 0) return;
  std::int64_t reference = oldest->time;
  // The buffer that first falls inside the window goes too, so the oldest
  // frame kept is never a whole window before the newest.
  while (preRoll_.Count() > 1 && static_cast<double>(position - reference) > window) {
    if (preRoll_.PopFront(&oldest, 0) < 0) break;
    reference = oldest->time;
    LowerPreRollFrames(oldest->pictures);
  }
  oldest->Unuse();
}

std::int32_t Recorder::CountPictures(Buffer* buffer, TransportScan& scan, bool preRoll, bool* keep) {
  *keep = true;
  const std::uint8_t* data = buffer->Data();
  const std::uint32_t size = buffer->Size();
  if (sourceKind_ == kKindHDV) {
    if (preRoll) ScanGroupsOfPictures(data, size);
    const std::int32_t pictures = CountTransportPictures(data, size, scan);
    if (scan.videoPid == 0) {
      // Nothing can be made of packets before the program map names the
      // video stream.
      *keep = false;
      return 0;
    }
    return pictures;
  }
  if (preRoll && IsDVKind(sourceKind_)) {
    qd::dv::DVTimeInfo time;
    pictureIndex_ = static_cast<std::uint32_t>(qd::dv::ReadTimeInfo(data, size, time));
    qd::dv::ParseFrameHeader(data, size, intakeFrame_);
  }
  return 1;
}

void Recorder::ReportIntakeTimecode(Buffer* buffer) {
  const std::uint32_t queued = static_cast<std::uint32_t>(preRollFrames_.load());
  if (sourceKind_ == kKindRaw) {
    // A raw frame's buffer lasts one frame: the program's time displays
    // take the camera's rate from it.
    TimecodeInTicks(-1, queued, buffer->deviceTime, kTime_Invalid,
                    buffer->duration > 0 ? buffer->duration : kTime_Invalid);
  } else if (IsDVKind(sourceKind_)) {
    TimecodeUpdate(-1, queued, pictureIndex_, kTime_Invalid, intakeFrame_.contentTicksPerFrame);
  } else if (sourceKind_ == kKindHDV) {
    // The live stream has no time code of its own here; its rate is the
    // one its sequence headers give.
    TimecodeInTicks(-1, queued, kTime_Invalid, kTime_Invalid,
                    streamFrameTicks_ > 0 ? streamFrameTicks_ : kTime_Invalid);
  }
}

std::int32_t Recorder::CountTransportPictures(const std::uint8_t* data, std::uint32_t size,
                                              TransportScan& scan) {
  std::int32_t pictures = 0;
  const std::uint32_t packets = size / qd::mpeg::TSPacket::kSize;
  for (std::uint32_t n = 0; n < packets; ++n) {
    const qd::mpeg::TSPacket packet(data + n * qd::mpeg::TSPacket::kSize);
    const std::int32_t pid = packet.Pid();
    const std::uint8_t* payload = packet.Payload();
    const std::size_t payloadSize = packet.PayloadSize();
    if (payload == nullptr) continue;
    if (pid == 0) {
      // The table is read as the demultiplexer and the writer read it, so a
      // network entry (program 0) listed first is never taken for the map.
      std::size_t available = 0;
      const std::uint8_t* section =
          packet.PayloadUnitStart() ? qd::mpeg::PsiSection(payload, payloadSize, &available) : nullptr;
      qd::mpeg::ProgramAssociation pat;
      if (section != nullptr && qd::mpeg::ParseProgramAssociation(section, available, pat))
        scan.pmtPid = pat.pmtPid;
    } else if (pid == scan.pmtPid) {
      std::size_t available = 0;
      const std::uint8_t* section =
          packet.PayloadUnitStart() ? qd::mpeg::PsiSection(payload, payloadSize, &available) : nullptr;
      if (section == nullptr) continue;
      const qd::mpeg::PMTSection pmt(section, available);
      for (int i = 0; i < pmt.StreamCount(); ++i) {
        int type = 0;
        int streamPid = 0;
        if (pmt.GetStream(i, &type, &streamPid) && type == kStreamTypeMpeg2Video) {
          scan.videoPid = streamPid;
          break;
        }
      }
    } else if (scan.videoPid != 0 && pid == scan.videoPid && pid != kAuxPid) {
      ScanPayload(payload, payloadSize, packet.PayloadUnitStart(), scan, pictures);
    }
  }
  return pictures;
}

void Recorder::ScanPayload(const std::uint8_t* payload, std::size_t size, bool unitStart, TransportScan& scan,
                           std::int32_t& pictures) {
  std::size_t i = 0;
  if (unitStart && size >= 9 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 &&
      payload[3] == qd::mpeg::kFirstVideoStreamCode) {
    // The PES header says nothing about pictures.
    i = std::min<std::size_t>(size, 9 + payload[8]);
  }
  for (; i < size; ++i) {
    const std::uint8_t byte = payload[i];
    if (scan.sequenceBytes > 0) {
      scan.sequence[4 - scan.sequenceBytes] = byte;
      if (--scan.sequenceBytes == 0) {
        const int horizontalSize = scan.sequence[0] << 4 | scan.sequence[1] >> 4;
        const int code = qd::mpeg::HDVRecordedRateCode(scan.sequence[3] & 0x0F, horizontalSize);
        if (const qd::mpeg::FrameRateEntry* rate = qd::mpeg::FindFrameRate(code)) {
          sourceFrameRate_ = rate->nominal;
          streamFrameTicks_ = yulmediatypes::kTicksPerSecond * rate->denominator / rate->numerator;
        }
      }
    }
    const int code = scan.scanner.Push(byte);
    if (code == qd::mpeg::kPictureStartCode) {
      ++pictures;
    } else if (code == qd::mpeg::kSequenceHeaderCode) {
      scan.sequenceBytes = 4;
    }
  }
}

void Recorder::ScanGroupsOfPictures(const std::uint8_t* data, std::uint32_t size) {
  qd::mpeg::StartCodeScanner scanner;
  for (std::uint32_t i = 0; i < size; ++i) {
    const int code = scanner.Push(data[i]);
    if (code == qd::mpeg::kPictureStartCode) {
      if (pictureIndex_ != kNoPictureIndex) ++pictureIndex_;
    } else if (code == qd::mpeg::kGroupStartCode) {
      const bool zeroTimecode = i + 4 < size && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 0;
      pictureIndex_ = zeroTimecode ? ((data[i + 4] & 0x80) != 0 ? 1 : 0) : 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Pool pressure (any thread, without the recorder lock)

void Recorder::LowerPreRollFrames(std::int32_t pictures) {
  std::int32_t frames = preRollFrames_.load();
  while (!preRollFrames_.compare_exchange_weak(frames, std::max(0, frames - pictures))) {
  }
}

void Recorder::Trim(int level) {
  if (level <= 1) return;
  Buffer* oldest = nullptr;
  if (preRoll_.PopFront(&oldest, 0) < 0) return;
  LowerPreRollFrames(oldest->pictures);
  oldest->Unuse();
}

Recorder::Buffer* Recorder::Reclaim(std::uint32_t) {
  Buffer* oldest = nullptr;
  if (preRoll_.PopFront(&oldest, 0) < 0) return nullptr;
  LowerPreRollFrames(oldest->pictures);
  return oldest;
}

// ---------------------------------------------------------------------------
// Moving buffers between the queues (recorder lock held)

void Recorder::MovePreRollToRecord(bool keep) {
  // A start while recording (a split) finds the pre-roll closed and empty:
  // the record queue keeps what it holds and what it knows of the stream, or
  // an HDV stream's packets would be dropped until its tables came round.
  const bool armed = preRoll_.GetState() == BufferQueue::kOpen;
  preRoll_.Close(!keep);
  record_.Reopen();
  if (keep) {
    Buffer* moving = nullptr;
    while (preRoll_.PopFront(&moving, 0) >= 0) record_.Push(moving);
    if (moving != nullptr) moving->Unuse();
    if (armed) {
      recordFrames_ = preRollFrames_.load();
      recordScan_ = preRollScan_;
    }
  }
  preRollFrames_ = 0;
  preRollScan_ = TransportScan{};
}

void Recorder::MoveRecordToPreRoll() {
  preRoll_.Reopen();
  Buffer* moving = nullptr;
  while (record_.PopFront(&moving, 0) >= 0) preRoll_.Push(moving);
  if (moving != nullptr) moving->Unuse();
  preRollFrames_ = recordFrames_;
  preRollScan_ = recordScan_;
  recordFrames_ = 0;
  recordScan_ = TransportScan{};
}

void Recorder::DropRecordQueue() {
  record_.Close(true);
  recordFrames_ = 0;
  recordScan_ = TransportScan{};
}

// ---------------------------------------------------------------------------
// The worker (recording thread)

qd::mediaio::Writer* Recorder::MakeWriter(std::uint32_t streamKind, std::int32_t format) {
  using qd::mediaio::WriterInput;
  qd::mediaio::WriterSettings settings;
  settings.queuedFrames = static_cast<std::uint32_t>(recordFrames_);
  // A raw camera's encoder writes its sound into the DV frames as a DV
  // camera does, so every DV source's writer takes the sound out of them.
  settings.audioOff = false;
  settings.removePulldown = removePulldown_ != 0;
  settings.flipHorizontal = (quickTimeFlags_ & 1) != 0;
  settings.flipVertical = (quickTimeFlags_ & 2) != 0;
  if (IsDVKind(streamKind)) return qd::mediaio::CreateWriter(format, WriterInput::kDVFrames, settings);
  if (streamKind == kKindHDV)
    return qd::mediaio::CreateWriter(format, WriterInput::kTransportPackets, settings);
  return nullptr;
}

void Recorder::CloseWriter() {
  if (writer_ == nullptr) return;
  writer_->Close();
  delete writer_;
  writer_ = nullptr;
  writerFormat_ = -1;
}

void Recorder::CarryOutCommand() {
  const std::int32_t command = command_.exchange(kCommandNone);
  switch (command) {
    case kCommandStart:
      CloseWriter();
      nextFormat_ = requestedFormat_;
      writer_ = MakeWriter(streamKind_, nextFormat_);
      if (writer_ != nullptr) {
        writerFormat_ = nextFormat_;
        writer_->SetCallback(this);
      }
      writeState_ = kRecording;
      // A break is a jump between two frames of one recording: the first
      // frame's distance from the last take's frames is none (its file's
      // start moves the analyzers' time base to it).
      havePosition_ = false;
      break;
    case kCommandStopAfterQueued:
      if (writer_ != nullptr) {
        framesLeft_ = static_cast<std::int32_t>(record_.Count()) + 1;
        writeState_ = kFinishing;
      } else {
        writeState_ = kIdle;
      }
      break;
    case kCommandStopNow:
    case kCommandShutdown:
      CloseWriter();
      writeState_ = kIdle;
      DropRecordQueue();
      // Shutdown's own request stays visible to the loop, which ends on it.
      if (command == kCommandShutdown) command_ = kCommandShutdown;
      break;
    default:
      break;
  }
}

bool Recorder::WriteBuffer(Buffer* buffer) {
  CarryOutCommand();
  if (command_ == kCommandShutdown) return false;
  if (writeState_ == kIdle) return true;
  if (writer_ == nullptr) {
    // Nothing can record this source in the format asked for. The recording
    // ends as an immediate stop would, and the user hears why.
    Message(kFailed, kNoWriterText);
    writeState_ = kIdle;
    DropRecordQueue();
    return false;
  }
  const std::int64_t position = buffer->time;
  writer_->SetSampleTime(position);
  if (havePosition_ && Distance(position, lastPosition_) > kTimelineBreak) {
    RestartAnalyzers(position);
  }
  lastPosition_ = position;
  havePosition_ = true;

  qd::mediaio::Writer* writer = writer_;
  const std::uint32_t queued = static_cast<std::uint32_t>(recordFrames_);
  if (writeState_ == kRecording) {
    if (writer->IsSplitRequested()) writer->ClearSplitRequest();
    recorderLock_.Unlock();
    writer->WriteSample(buffer->Data(), buffer->Size(), queued, false);
    recorderLock_.Lock();
  } else if (writeState_ == kFinishing) {
    recorderLock_.Unlock();
    writer->WriteSample(buffer->Data(), buffer->Size(), queued, false);
    recorderLock_.Lock();
    if (--framesLeft_ == 0) writer->RequestSplit();
    if (writer->IsSplitRequested() && writer == writer_) {
      CloseWriter();
      writeState_ = kIdle;
      MoveRecordToPreRoll();
    }
  }
  return true;
}

void Recorder::FinishStopWithoutFrames() {
  // A stop normally takes effect with the next frame the camera sends. A
  // camera that has gone quiet sends none, and the clip would stay open and
  // without its closing structures; so when the queue has been empty for a
  // while, a pending stop is carried out without waiting for another frame.
  qd::os::CriticalSectionLock hold(recorderLock_);
  if (record_.Count() != 0) return;
  const std::int32_t command = command_.load();
  if (command == kCommandStopNow) {
    CarryOutCommand();
  } else if (command == kCommandStopAfterQueued || writeState_ == kFinishing) {
    if (command == kCommandStopAfterQueued) command_ = kCommandNone;
    CloseWriter();
    writeState_ = kIdle;
    MoveRecordToPreRoll();
  }
}

void Recorder::EndWorker() {
  CloseWriter();
  workerRunning_ = false;
}

int Recorder::Run() {
  Buffer* buffer = nullptr;
  for (;;) {
    const std::int32_t taken = record_.PopFront(&buffer, kStopWait);
    if (taken == BufferQueue::kTimeout) {
      FinishStopWithoutFrames();
      continue;
    }
    if (taken < 0) {
      qd::os::CriticalSectionLock hold(recorderLock_);
      // A start that came while the queue was closing has reopened it: the
      // worker stays for it.
      if (command_ == kCommandStart && record_.GetState() == BufferQueue::kOpen) continue;
      EndWorker();
      break;
    }
    qd::os::CriticalSectionLock hold(recorderLock_);
    const bool goOn = WriteBuffer(buffer);
    // The record count is what the queue holds: the buffer dealt with has
    // left it (a count the pass emptied or moved stays at 0).
    recordFrames_ = std::max(0, recordFrames_ - buffer->pictures);
    ++buffersTaken_;
    if (!goOn) {
      if (command_ == kCommandStart && record_.GetState() == BufferQueue::kOpen) continue;
      EndWorker();
      break;
    }
  }
  if (buffer != nullptr) buffer->Unuse();
  return 0;
}

// ---------------------------------------------------------------------------
// Writer reports (worker thread, inside WriteSample or Close)

void Recorder::FileStarted(std::uint32_t queuedFrames, const std::u16string& fileName,
                           std::int64_t sampleTime, const infos_t& infos) {
  Post(&RecorderListener::OnFileStarted, queuedFrames, fileName, sampleTime, infos);
  RestartAnalyzers(sampleTime);
}

void Recorder::FileFinished(const std::u16string& fileName, std::int32_t value, std::int64_t duration,
                            std::int64_t startTimecode, std::int64_t endTimecode, bool split) {
  Post(&RecorderListener::OnFileFinished, fileName, value, duration, startTimecode, endTimecode, split);
}

void Recorder::TimecodeUpdate(std::int64_t position, std::uint32_t queuedFrames, std::uint32_t timecode,
                              std::int64_t sampleTime, std::int64_t frameDuration) {
  std::int64_t ticks = kTime_Invalid;
  const bool real = (timecode & 0x3F7F7F7F) < 0x3F7F7F7F && (timecode & kTimecodeDigits) < kNoTimecode;
  if (real && source_ != nullptr && frameDuration > 0) {
    const double rate = TimecodeRateOf(frameDuration, timecode);
    const std::uint32_t code = TimecodeRateFromFps(rate);
    std::int32_t frames = 0;
    TimecodeToFrameCount(timecode, code, &frames);
    ticks = static_cast<std::int64_t>(frames) * TicksPerFrameOfCode(code, rate);
  }
  TimecodeInTicks(position, queuedFrames, ticks, sampleTime, frameDuration);
}

void Recorder::TimecodeInTicks(std::int64_t position, std::uint32_t queuedFrames, std::int64_t timecodeTicks,
                               std::int64_t sampleTime, std::int64_t frameDuration) {
  Post(&RecorderListener::OnTimecode, position, queuedFrames, timecodeTicks, sampleTime, frameDuration);
}

void Recorder::Message(std::int32_t result, const std::u16string& text) {
  Post(&RecorderListener::OnMessage, result, text);
}

void Recorder::RecordingInterrupted(std::int64_t sampleTime) {
  Post(&RecorderListener::OnRecordingInterrupted, sampleTime);
}

void Recorder::RequestFileName(std::u16string& name, const std::u16string& extension, const infos_t& infos) {
  using namespace qd::property;
  // The writer asks with its own lock held, and its lock is taken inside
  // ours elsewhere (SetWriterXMP): the name has a lock of its own.
  qd::os::CriticalSectionLock hold(nameLock_);
  SetText(props_, "Extension", extension);
  SetValue(props_, "ImageWidth", kTypeUInt32, infos.width);
  SetValue(props_, "ImageHeight", kTypeUInt32, infos.height);
  SetValue(props_, "ImageAspectRatio", kTypeFloat32, infos.aspectRatio);
  SetValue(props_, "FrameDuration2", kTypeInt64, infos.frameDuration);
  SetText(props_, "FileFormat", infos.containerName);
  SetText(props_, "FileCodec", infos.formatName);
  SetValue(props_, "AudioChannels", kTypeUInt32, infos.audioChannels);
  SetValue(props_, "AudioBits", kTypeUInt32, infos.audioBits);
  SetValue(props_, "AudioFrequency", kTypeUInt32, infos.audioRate);
  GenerateName(&name, folder_, extension, u"");
}

}  // namespace qd::ctrl
