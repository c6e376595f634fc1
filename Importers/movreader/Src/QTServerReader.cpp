/*
 * Serves a movie through the QuickTime server: Open obtains a client importer, and the other calls
 * ask it for descriptions, pictures and sound and put its answers into the host's records and
 * buffers. Until Open has succeeded, calls that need the importer throw NullInterfaceException.
 * Pictures go two ways: GetFrame waits for one and returns it, while RequestFrame leaves an entry
 * in requests_, and OnFrameReady later puts the picture into the host's frame cache. CancelFrame
 * and Flush withdraw entries, and a picture whose entry is gone is dropped. requests_ is guarded
 * by lock_, and the count of unfinished completions has a lock of its own. Sound is read strictly
 * forwards, from the position ResetSequentialAudio sets back to zero.
 */
#include "QTServerReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "ImporterFrame/CDVFrame.h"
#include "ImporterFrame/CvImportModule.h"
#include "ImporterFrame/HostSuite.h"
#include "ImporterHostSuites.h"
#include "InfoRecordBytes.h"
#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/MixHash.h"
#include "Movscan/Movie.h"
#include "hostsuites/HostSuiteTables.h"
#include "yulcore/DebugDatabase.h"
#include "yulmediatypes/TickTime.h"

using namespace ImporterFrame;
using movreader_detail::PutAt;
using movreader_detail::PutText;
using QT::FourCC;

namespace {

constexpr std::int32_t kDone = kImporterDone;
// These numbers go back to the host as they stand; 4 and 99 mean the same here as in the native
// reader's GetFrame.
enum : std::int32_t {
  kCannotCreateFrame = 4,
  kNoTimecode = 12,
  kSuitesMissing = 99,
  kFileNotOpened = 31,
  kAudioEnded = 36,
};

constexpr std::uint64_t kTicksPerSecond = static_cast<std::uint64_t>(yulmediatypes::kTicksPerSecond);
// The two codes differ in the first byte's case alone: this one is looked for in the host's
// requested formats, while the buffers MakeCPix creates carry the lower-case one.
constexpr std::uint32_t kBgraUpper = 0x61726742;  // bytes "Bgra"
constexpr std::uint32_t kBgra = 0x61726762;       // bytes "bgra": 8-bit BGRA

}  // namespace

QTServerReader::QTServerReader(ImporterStdParms* stdParms, std::int32_t importerId)
    : stdParms_(stdParms), importerId_(importerId) {}

// A nonzero answer of the client is passed on unchanged. Note that ImportFile takes the switches
// in another order than they are read here: legacy comes before resolveDataRefs.
std::int32_t QTServerReader::Open(const std::u16string& path) {
  using yulcore::debug::DebugDatabase;
  const bool resolveDataRefs = DebugDatabase::GetBool("LWResolveQTDataRefs", true);
  const bool legacy = DebugDatabase::GetBool("LegacyQTCodecsAndGamma", false);
  const bool sourceGamma = DebugDatabase::GetBool("QTUseSourceGammaLevel", false);
  const long result = Movlink32Client::ImportFile(path, legacy, resolveDataRefs, sourceGamma, &importer_);
  if (result != 0) return static_cast<std::int32_t>(result);
  // Success without an importer still counts as a failure, so that the later calls do not meet a
  // null importer after a good Open.
  return importer_ ? kDone : std::int32_t{kFileNotOpened};
}

// The importer itself is kept, which is what lets Reopen wake it without another Open. With
// nothing open there is nothing to do, and that is no error.
std::int32_t QTServerReader::Quiet() {
  if (importer_) importer_->Quiet();
  return kImporterDone;
}

std::int32_t QTServerReader::Reopen() {
  if (!importer_) throw KWB::NullInterfaceException();
  return static_cast<std::int32_t>(importer_->Unquiet());
}

// Asks the importer anew on each call; nothing is remembered here, so a caller that needs several
// values should keep the returned copy.
Movlink32Client::VideoInformation QTServerReader::Video() {
  if (!importer_) throw KWB::NullInterfaceException();
  Movlink32Client::VideoInformation video;
  importer_->GetVideoInformation(&video);
  return video;
}

// Fills in just the halves asked for. A half that is not asked for, or that the server finds
// empty, leaves the record's fields for it as they were, and the answer is still success.
std::int32_t QTServerReader::GetInfo(ImporterFileInfoRecord* record, bool describeAudio, bool describeVideo) {
  if (!importer_) throw KWB::NullInterfaceException();
  unsigned char* info = record->bytes;
  if (describeAudio) {
    Movlink32Client::AudioInformation audio;
    importer_->GetAudioInformation(&audio);
    if (audio.totalFrames > 0 && audio.channels >= 1 && audio.stream >= 1) {
      PutAt<std::uint8_t>(info, kCvFileInfo_HasAudio, 1);
      PutAt<std::uint64_t>(info, kCvFileInfo_SampleFrames, static_cast<std::uint64_t>(audio.totalFrames));
      PutAt<std::int32_t>(info, kCvFileInfo_Channels, audio.channels);
      PutAt<float>(info, kCvFileInfo_SampleRate, static_cast<float>(audio.sampleRate));
      PutAt<std::int32_t>(info, kCvFileInfo_SampleType, audio.sampleType);
      PutAt<std::int32_t>(info, kCvFileInfo_AudioFlags, 5);  // read in order, not by position
    }
  }
  // Read from the record the host passed in. Video belongs to stream 0 alone, so a request for a
  // later stream gets its sound fields and stops before the picture's.
  const std::int32_t streamIndex = movreader_detail::GetAt<std::int32_t>(info, kCvFileInfo_StreamIndex);
  if (!describeVideo) return kImporterDone;
  const Movlink32Client::VideoInformation v = Video();
  if (v.width < 1 || v.height < 1 || streamIndex > 0) return kImporterDone;
  // A movie whose frames have no duration is a still image; it gets no data-rate or pulldown
  // fields below, and FrameAt answers frame 0 for it.
  const bool still = v.frameDuration == 0;
  PutAt<std::uint8_t>(info, kCvFileInfo_HasVideo, 1);
  PutAt<std::int32_t>(info, kCvFileInfo_TimeBaseRate, v.timeScale);
  PutAt<std::int32_t>(info, kCvFileInfo_TimeBaseSample, v.frameDuration);
  PutAt<std::int32_t>(info, kCvFileInfo_Length, v.duration);
  PutAt<std::int32_t>(info, kCvFileInfo_Width, v.width);
  PutAt<std::int32_t>(info, kCvFileInfo_Height, v.height);
  PutAt<std::int16_t>(info, kCvFileInfo_Depth, v.depth);
  PutAt<std::uint32_t>(info, kCvFileInfo_Subtype, v.codec);
  PutAt<std::uint8_t>(info, kCvFileInfo_FieldType, 3);  // the host's rule for DV decides, else unknown
  // Depths up to 24 give 5, and anything deeper, such as 32, gives 1.
  PutAt<std::uint8_t>(info, kCvFileInfo_AlphaType, v.depth < 25 ? 5 : 1);
  PutAt<std::uint8_t>(info, kCvFileInfo_IsStill, still ? 1 : 0);
  // Written as the server gives it, even when a part is zero; the flag at the end of this method
  // is set only when both parts are positive.
  PutAt<std::int32_t>(info, kCvFileInfo_PixelAspectNum, v.pixelAspectRatio.numerator);
  PutAt<std::int32_t>(info, kCvFileInfo_PixelAspectDen, v.pixelAspectRatio.denominator);
  PutAt<std::int32_t>(info, kCvFileInfo_CanAsync, 1);
  PutAt<std::int32_t>(info, kCvFileInfo_DirectSourceVideo, 1);
  if (!still) PutAt<std::uint8_t>(info, kCvFileInfo_HasDataRate, 1);
  if (!still && v.hasPulldown != 0) {
    PutAt<std::int32_t>(info, kCvFileInfo_HasPulldown, 1);
    PutAt<std::int32_t>(info, kCvFileInfo_PulldownCadence,
                        CDVFrame::PulldownKind(v.advancedPulldown != 0, v.pulldownType));
  }
  // The host reads the word the movie's length would go to as a start
  // offset in frames: the server's movies start at their first frame.
  PutAt<std::int32_t>(info, kCvFileInfo_StartFrames, 0);
  // The server decodes the movie's own pixels: their aspect is the movie's.
  if (v.pixelAspectRatio.numerator > 0 && v.pixelAspectRatio.denominator > 0)
    info[kCvFileInfo_VideoFlags] |= 1;
  return kImporterDone;
}

// The validity test comes before any write, so a movie without timecode leaves the host's record
// untouched and answers 12.
std::int32_t QTServerReader::GetTimeInfo(ImporterTimeInfoRecord* record) {
  if (!importer_) throw KWB::NullInterfaceException();
  Movlink32Client::TimeInformation t;
  importer_->GetTimeInformation(&t);
  if (!t.valid) return kNoTimecode;
  unsigned char* b = record->bytes;
  PutText(b + kCvTimeInfo_Timecode, 18, t.timecode);
  PutAt<std::int32_t>(b, kCvTimeInfo_TimecodeScale, t.scale);
  PutAt<std::int32_t>(b, kCvTimeInfo_TimecodeSampleSize, t.sampleSize);
  PutText(b + kCvTimeInfo_AltTimecode, 18, t.alternateTimecode);
  PutAt<std::int32_t>(b, kCvTimeInfo_AltTimecodeScale, t.alternateScale);
  PutAt<std::int32_t>(b, kCvTimeInfo_AltTimecodeSampleSize, t.alternateSampleSize);
  PutText(b + kCvTimeInfo_ReelName, 40, t.reelName);
  PutText(b + kCvTimeInfo_AltReelName, 40, t.alternateReelName);
  PutText(b + kCvTimeInfo_LogComment, 256, t.comment);
  return kImporterDone;
}

// Draws one frame while the caller waits. The handle is cleared before anything can fail, so a
// failed call never leaves an old one behind; on success the caller owns the new buffer.
std::int32_t QTServerReader::GetFrame(const ImporterSourceVideoRecord* request) {
  if (!importer_) throw KWB::NullInterfaceException();
  if (request->outFrame == nullptr) return kImporterUnsupported;
  *request->outFrame = nullptr;
  // Tested before the server is asked, so that no frame is drawn that could not be handed over.
  // MakeCPix takes the suites again for itself because OnFrameReady calls it too.
  HostSuite<CvCPixCreator2Suite> creator(stdParms_, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  HostSuite<CvCPixSuite> pix(stdParms_, kCvCPixSuite, kCvCPixSuiteVersion);
  HostSuite<CvCPix2Suite> pix2(stdParms_, kCvCPix2Suite, kCvCPix2SuiteVersion);
  if (creator.Get() == nullptr || pix.Get() == nullptr || pix2.Get() == nullptr) return kSuitesMissing;

  // Without any requested format the size stays 0 by 0 and the kind plain.
  ImporterFrameFormat format{};
  std::int32_t kind = Movlink32Client::kFrameKindPlain;
  if (request->inFrameFormats != nullptr && request->inNumFrameFormats > 0) {
    // The first format is the fallback; the first "Bgra" entry anywhere in the list replaces it,
    // size included. A list of some other format followed by "Bgra" therefore uses the second
    // entry's width and height.
    format = request->inFrameFormats[0];
    for (std::int32_t i = 0; i < request->inNumFrameFormats; ++i)
      if (request->inFrameFormats[i].pixelFormat == kBgraUpper) {
        format = request->inFrameFormats[i];
        kind = Movlink32Client::kFrameKindBgra;
        break;
      }
  }
  const Movlink32Client::VideoInformation v = Video();
  const std::int64_t frame = FrameAt(request->inFrameTime, v);
  std::shared_ptr<Movlink32Client::VideoFrame> picture;
  // The server is asked by media time, not by frame number: with a frame duration of 1001, frame
  // 10 is asked for as 10010. A still image gives 0.
  const long result =
      importer_->GetFrame(frame * v.frameDuration, kind, format.width, format.height, &picture);
  if (result != 0) return static_cast<std::int32_t>(result);
  if (!picture) return kCannotCreateFrame;
  return MakeCPix(*picture, request->outFrame);
}

// Turns host ticks into a frame number. At time scale 25 and frame duration 1 a frame lasts a 25th
// of kTicksPerSecond, and a time two and a half frames in gives frame 2. Negative times count as
// 0.
std::int64_t QTServerReader::FrameAt(std::int64_t ticks, const Movlink32Client::VideoInformation& v) const {
  // Covers still images and also keeps the division below from meeting a zero time scale.
  if (v.frameDuration < 1 || v.timeScale <= 0) return 0;
  // Truncated: a time between two frames is the earlier one's.
  const std::uint64_t ticksPerFrame =
      kTicksPerSecond * static_cast<std::uint64_t>(v.frameDuration) / static_cast<std::uint64_t>(v.timeScale);
  // The frame length was rounded down to whole ticks, so it is zero if a frame is shorter than one
  // tick; the test avoids dividing by that.
  return ticksPerFrame != 0 ? std::max<std::int64_t>(ticks, 0) / static_cast<std::int64_t>(ticksPerFrame) : 0;
}

// Copies a server picture into a new host buffer. The handle is given out only after the last row
// is copied; a failure after creation disposes of the buffer, so the caller has nothing to release
// unless the answer is success.
std::int32_t QTServerReader::MakeCPix(const Movlink32Client::VideoFrame& picture, CvCPixHandle* out) {
  *out = nullptr;
  HostSuite<CvCPixCreator2Suite> creator(stdParms_, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  HostSuite<CvCPixSuite> pix(stdParms_, kCvCPixSuite, kCvCPixSuiteVersion);
  HostSuite<CvCPix2Suite> pix2(stdParms_, kCvCPix2Suite, kCvCPix2SuiteVersion);
  if (creator.Get() == nullptr || pix.Get() == nullptr || pix2.Get() == nullptr) return kSuitesMissing;
  CvCPixHandle made = nullptr;
  const yulmediatypes::PixelAspectRatio& aspect = picture.pixelAspectRatio;
  // Each aspect part that is not positive becomes 1 by itself: 0:0 turns into 1:1, and 10:0 into
  // 10:1.
  if (creator->CreatePicture(&made, 2, kBgra, picture.width, picture.height, 0, 0,
                             aspect.numerator > 0 ? aspect.numerator : 1,
                             aspect.denominator > 0 ? aspect.denominator : 1) != 0 ||
      made == nullptr)
    return kCannotCreateFrame;
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  std::uint32_t size = 0;
  const auto rows = static_cast<std::size_t>(picture.height);
  const auto length = static_cast<std::size_t>(picture.rowBytes);
  // These tests bound the copy below on both sides: a host row must hold a picture row, all rows
  // must fit the host's buffer, and the picture must really contain them. With picture rows of
  // 2880 bytes, host rows of 2944 pass and rows of 2816 fail. The absolute value is there because
  // a host row step may be negative.
  if (pix->GetPixels(made, 2, &pixels) != 0 || pix->GetRowBytes(made, &rowBytes) != 0 ||
      pix2->GetSize(made, &size) != 0 || pixels == nullptr ||
      static_cast<std::size_t>(std::abs(rowBytes)) < length ||
      static_cast<std::size_t>(std::abs(rowBytes)) * rows > size || picture.pixels.size() < length * rows) {
    pix->Dispose(made);
    return kCannotCreateFrame;
  }
  // Copied row by row because the host's rows may be longer than the picture's. The offset is
  // computed signed, so a negative row step moves backwards from the first row.
  for (std::size_t y = 0; y < rows; ++y)
    std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * rowBytes, picture.pixels.data() + y * length,
                length);
  *out = made;
  return kImporterDone;
}

// Works out what a request means to the server and the key it is filed under. RequestFrame and
// CancelFrame both go through here: if they derived keys differently, a cancel would not find its
// request.
QTServerReader::Asked QTServerReader::AskedFor(const ImporterSourceVideoRecord* request) {
  Asked asked;
  asked.kind = Movlink32Client::kFrameKindPlain;
  // Only the first format in the list decides size and kind here.
  if (request->inFrameFormats != nullptr && request->inNumFrameFormats > 0) {
    const ImporterFrameFormat& first = request->inFrameFormats[0];
    asked.width = first.width;
    asked.height = first.height;
    if (first.pixelFormat == kBgraUpper) asked.kind = Movlink32Client::kFrameKindBgra;
  }
  const Movlink32Client::VideoInformation v = Video();
  asked.frame = FrameAt(request->inFrameTime, v);
  asked.mediaTime = v.frameDuration >= 1 ? asked.frame * v.frameDuration : 0;
  // The key names the picture's size and kind: requests for one frame at
  // two sizes are two requests.
  unsigned char bytes[31];
  // The layout fills the array exactly: 22 bytes of text without its terminator, 4 of width, 4 of
  // height and 1 for the kind make 31. Another field needs a larger array, or it would write past
  // the end.
  std::memcpy(bytes, "FrameRequestIdentifier", 22);
  std::memcpy(bytes + 22, &asked.width, 4);
  std::memcpy(bytes + 26, &asked.height, 4);
  bytes[30] = asked.kind == Movlink32Client::kFrameKindBgra ? 1 : 0;
  KWB::HashValue hash;
  hash.AddByteCount(sizeof bytes);
  KWB::MixHash::MixInData(hash, bytes, sizeof bytes);
  // The frame number stands beside the hash, not in it, and is capped at INT32_MAX instead of
  // wrapping.
  asked.key = {static_cast<std::int32_t>(std::min<std::int64_t>(asked.frame, INT32_MAX)),
               hash.AsGuid().ToBytes()};
  return asked;
}

// Stands for one completion the server still owes. The callback holds it through a shared pointer,
// so the count falls when the last copy of the callback is gone, whether it ran or not. Until then
// it also keeps the reader alive.
class QTServerReader::Ticket {
 public:
  explicit Ticket(std::shared_ptr<QTServerReader> reader)
      : reader_(std::move(reader)), inFlight_(reader_->inFlight_) {
    KWB::CriticalSection::Lock guard(inFlight_->lock);
    ++inFlight_->count;
  }
  ~Ticket() {
    // The reader goes first: a flush that waits for this holds it, so it is
    // never destroyed here, on the server's thread.
    reader_.reset();
    {
      KWB::CriticalSection::Lock guard(inFlight_->lock);
      --inFlight_->count;
    }
    // Notified after the lock is released, so the woken thread can take it at once. The ticket's
    // own share of inFlight_ keeps the condition alive even if the reader has gone by now.
    inFlight_->done.notify_all();
  }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  QTServerReader& Reader() const { return *reader_; }

 private:
  // The order of these two members matters: reader_ is initialised first, and inFlight_ is then
  // reached through it, the constructor's argument having been moved from.
  std::shared_ptr<QTServerReader> reader_;
  std::shared_ptr<InFlight> inFlight_;
};

// Asks for a frame in the background; self must be the shared pointer that owns this reader.
// Requests with the same key are merged: asking twice makes one server request with a count of 2,
// and it then takes two cancels to withdraw it.
std::int32_t QTServerReader::RequestFrame(const ImporterSourceVideoRecord* request,
                                          std::shared_ptr<QTServerReader> self) {
  if (!importer_) throw KWB::NullInterfaceException();
  if (request == nullptr) return kImporterUnsupported;
  const Asked asked = AskedFor(request);
  yulcore::utility::Guid id;
  bool fresh = false;
  {
    KWB::CriticalSection::Lock hold(lock_, "QTServerReader::RequestFrame");
    // The entry and its id exist before the server is asked, because a completion may arrive
    // before the call returns, and OnFrameReady throws away a picture that has no entry.
    auto [it, inserted] = requests_.try_emplace(asked.key);
    if (inserted) {
      it->second.serverId = yulcore::utility::Guid::CreateUnique();
      fresh = true;
    }
    ++it->second.count;
    id = it->second.serverId;
  }
  if (!fresh) return kDone;
  const RequestKey key = asked.key;
  const std::int64_t frame = asked.frame;
  auto ticket = std::make_shared<Ticket>(std::move(self));
  // Called without lock_, which the completion takes as well. The callback carries copies of the
  // key and frame number and nothing that points into the host's request.
  const long result = importer_->RequestFrame(
      asked.mediaTime, asked.kind, asked.width, asked.height,
      [ticket = std::move(ticket), key, frame](std::shared_ptr<Movlink32Client::VideoFrame> picture,
                                               long answer) {
        ticket->Reader().OnFrameReady(std::move(picture), answer, key, frame);
      },
      id);
  if (result != 0) {
    // Not asked: the entry must not wait for a completion that never comes.
    KWB::CriticalSection::Lock hold(lock_, "QTServerReader::RequestFrame");
    const auto it = requests_.find(key);
    // The id is compared because the entry may have been cancelled and the frame asked for again
    // in the meantime; that newer entry has another id and must stay.
    if (it != requests_.end() && it->second.serverId == id) requests_.erase(it);
    return static_cast<std::int32_t>(result);
  }
  return kDone;
}

// Runs when the server has finished a picture. lock_ is released while the host's suites are
// called, and the entry stays until the picture is cached, so a request for the same frame in
// between joins it and does not start a second drawing.
void QTServerReader::OnFrameReady(std::shared_ptr<Movlink32Client::VideoFrame> picture, long result,
                                  const RequestKey& key, std::int64_t frameNumber) {
  {
    KWB::CriticalSection::Lock hold(lock_, "QTServerReader::OnFrameReady");
    if (requests_.find(key) == requests_.end()) return;  // withdrawn meanwhile
  }
  // A picture the server could not draw is not cached: the host asks again.
  if (picture && result == 0) {
    CvCPixHandle made = nullptr;
    if (MakeCPix(*picture, &made) == kDone) {
      HostSuite<CvCPixCacheSuite2> cache(stdParms_, kCvCPixCacheSuite, 3);
      HostSuite<CvCPixSuite> pix(stdParms_, kCvCPixSuite, kCvCPixSuiteVersion);
      if (cache.Get() != nullptr)
        cache->AddFrame(importerId_, 0, made, static_cast<std::uint32_t>(frameNumber), nullptr, 0);
      // The cache keeps its own copy.
      if (pix.Get() != nullptr) pix->Dispose(made);
    }
  }
  // Erased after a failure too, so that the next request for the frame reaches the server again.
  // One completion settles the entry whatever its count.
  KWB::CriticalSection::Lock hold(lock_, "QTServerReader::OnFrameReady");
  requests_.erase(key);
}

// Takes back one request. The server is told only when the last one for the key is withdrawn; a
// frame that is already delivered or unknown is not an error.
std::int32_t QTServerReader::CancelFrame(const ImporterSourceVideoRecord* request) {
  if (!importer_) throw KWB::NullInterfaceException();
  if (request == nullptr) return kImporterUnsupported;
  const Asked asked = AskedFor(request);
  yulcore::utility::Guid withdrawn;
  bool cancel = false;
  {
    KWB::CriticalSection::Lock hold(lock_, "QTServerReader::CancelFrame");
    const auto it = requests_.find(asked.key);
    if (it != requests_.end() && --it->second.count < 1) {
      withdrawn = it->second.serverId;
      cancel = true;
      requests_.erase(it);
    }
  }
  // The entry is gone before the server hears of it, so a completion that overtakes the cancel
  // finds nothing and caches nothing.
  if (cancel) importer_->CancelRequest(withdrawn);
  return kDone;
}

// Withdraws everything, whatever the counts, and works without an importer as well. The answer is
// success even if the wait below runs out with completions still pending.
std::int32_t QTServerReader::Flush() {
  std::map<RequestKey, Outstanding> withdrawn;
  {
    KWB::CriticalSection::Lock hold(lock_, "QTServerReader::Flush");
    // Swapping empties the map in one step, so the cancels can be sent without holding lock_.
    withdrawn.swap(requests_);
  }
  if (importer_)
    for (const auto& [key, outstanding] : withdrawn) importer_->CancelRequest(outstanding.serverId);
  // What the server is drawing now completes into no entry; wait for it,
  // so that nothing runs on the server's thread once the asynchronous
  // importer is gone. A completion already handing its picture to the host
  // may wait for a lock of the host's that the caller holds (the host
  // flushes under its instance lock): it is waited for a while only, and
  // keeps the reader alive by itself.
  std::unique_lock<KWB::CriticalSection> guard(inFlight_->lock);
  // The wait gives up the lock while it sleeps, which lets a ticket's destructor lower the count;
  // with nothing in flight it returns at once.
  inFlight_->done.wait_for(guard, std::chrono::seconds(2), [&] { return inFlight_->count == 0; });
  return kDone;
}

// Counts distinct keys, not calls: three requests for one frame at one size and kind are one.
std::size_t QTServerReader::OutstandingRequests() {
  KWB::CriticalSection::Lock hold(lock_);
  return requests_.size();
}

std::int32_t QTServerReader::GetRecordDateTime(ImporterRecordDateRecord* record) {
  const Movlink32Client::VideoInformation v = Video();
  const bool dv = v.codec == FourCC("dvc ") || v.codec == FourCC("dvcp") || v.codec == FourCC("dvpp");
  // A year of 0 is taken as no recording date. The record is cleared only after this test, so an
  // unsupported movie leaves it as it was.
  if (!dv || v.recordDate3 == 0) return kImporterUnsupported;
  std::memset(record, 0, sizeof *record);
  record->day = v.recordDate1;
  record->month = v.recordDate2;
  record->year = v.recordDate3;
  record->hours = v.recordHours;
  record->minutes = v.recordMinutes;
  const double seconds = v.recordSeconds;
  // The record keeps the seconds as raw bytes, so the double is copied in bytewise.
  std::memcpy(record->seconds, &seconds, sizeof seconds);
  return kImporterDone;
}

// The server's position and the local block must go back together: with the block kept, the next
// read would first deliver what was left of the old position.
std::int32_t QTServerReader::ResetSequentialAudio() {
  if (!importer_) throw KWB::NullInterfaceException();
  importer_->RewindAudio();
  audioBlock_.clear();
  blockStart_ = readPosition_ = 0;
  return kImporterDone;
}

// Delivers the next frameCount samples of each channel from blocks the server hands out in order.
// With blocks of 1000, a first read of 600 leaves 400; a second takes those, fetches a block
// starting at 1000 and takes 200 from it. The request needs one buffer for each channel the server
// reports, each with room for frameCount floats.
std::int32_t QTServerReader::ReadSequentialAudio(ImporterAudioRecord* request) {
  if (!importer_) throw KWB::NullInterfaceException();
  if (request->channels == nullptr || request->frameCount < 0) return kImporterUnsupported;
  Movlink32Client::AudioInformation audio;
  importer_->GetAudioInformation(&audio);
  if (audio.channels < 1) return kImporterUnsupported;
  const auto channels = static_cast<std::size_t>(audio.channels);
  std::size_t wanted = static_cast<std::size_t>(request->frameCount), done = 0;
  while (wanted > 0) {
    // A block holds its channels one after another: 2000 floats in stereo are 1000 samples, and
    // the second channel starts at index 1000.
    const std::int64_t inBlock = static_cast<std::int64_t>(audioBlock_.size() / channels);
    const std::int64_t left = inBlock + blockStart_ - readPosition_;
    if (left <= 0) {
      audioBlock_.clear();
      // The new block starts where reading stopped. An empty one means the sound has ended; the
      // position then stays put, so later reads come back here and end the same way.
      blockStart_ = readPosition_;
      importer_->ReadNextAudioBlock(&audioBlock_);
      if (audioBlock_.empty()) break;
      continue;
    }
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(left), wanted);
    const auto from = static_cast<std::size_t>(readPosition_ - blockStart_);
    for (std::size_t c = 0; c < channels; ++c)
      std::copy_n(
          audioBlock_.begin() + static_cast<std::ptrdiff_t>(c * static_cast<std::size_t>(inBlock) + from),
          take, request->channels[c] + done);
    done += take;
    wanted -= take;
    readPosition_ += static_cast<std::int64_t>(take);
  }
  // What the sound does not reach is silence, never stale bytes. A read
  // that reaches the end is a good one: the host drops the whole block of
  // a read that fails, and with it the sound's last samples (a conform
  // then failed on the last block, and the clip played silent). 36 says
  // that nothing was left.
  for (std::size_t c = 0; c < channels; ++c) std::fill_n(request->channels[c] + done, wanted, 0.0f);
  // With 200 samples left, a read of 600 gives 200 samples, 400 zeros and success; the next one
  // gives only zeros and 36. A read of no samples is a success even at the end.
  return wanted > 0 && done == 0 ? std::int32_t{kAudioEnded} : kDone;
}
