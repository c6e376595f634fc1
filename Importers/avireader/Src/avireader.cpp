/*
 * Answers a host's import selectors for AVI files: one table routes selectors to static calls,
 * fixed answers or methods of an instance. An instance remembers path_ and many of its methods
 * open mediaFile_ from it when they find it closed, so QuietFile can release the file between
 * calls. GetInfo fills the host's record and leaves behind the channel count and frame duration
 * that later audio and video reads use. A second media object serves the asynchronous importers.
 * Requests for frames try the host's frame cache before the file is decoded.
 */
#include "avireader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Asyncavireader.h"
#include "CVM/CVM.h"
#include "FrameDelivery.h"
#include "ImporterFrame/HostSuite.h"
#include "ImporterHostSuites.h"
#include "Reelkit/ChunkWriter.h"
#include "TrimmedCopy.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/TickTime.h"

namespace avireader {

using namespace ImporterFrame;

namespace {

// The host's info record is written as raw bytes at given offsets, so values go in by memcpy,
// which needs no alignment. The template argument sets how many bytes are written; callers name it
// so that a bool or an int cannot change the field's width.
template <class T>
void PutAt(unsigned char* bytes, std::size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

// Cuts the text to fit and always terminates it: a field of 4 bytes takes "AVI" whole, and a
// longer text would lose everything past its third character. The capacity must be at least 1,
// because capacity - 1 would wrap at 0.
void CopyText(char* field, std::size_t capacity, const char* text) {
  const std::size_t length = std::min(std::strlen(text), capacity - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

constexpr std::int32_t kCannotOpen = 31;
constexpr std::int32_t kNoMediaFile = 99;
constexpr std::int32_t kNoFormat = 3;
constexpr std::uint32_t kAviFileType = 0x41564956;  // 'AVIV'

// Ticks of one frame of rate ÷ scale frames a second; 0 when the terms give
// none, or more than 64 bits hold (a hostile header's scale).
std::int64_t TicksPerFrame(std::int32_t rate, std::int32_t scale) {
  // Both terms are signed and come from the file, so zero and negative values are turned away
  // before the division. Callers take a result of 0 as "no frame duration known".
  if (rate <= 0 || scale <= 0) return 0;
  // The product is formed in 128 bits before dividing, so a large scale cannot overflow it. For
  // 30000 / 1001 the result is the ticks of a second times 1001, divided by 30000 and rounded
  // down.
  const __int128 ticks = static_cast<__int128>(yulmediatypes::kTicksPerSecond) * scale / rate;
  return ticks > 0 && ticks <= INT64_MAX ? static_cast<std::int64_t>(ticks) : 0;
}

}  // namespace

// The table is built on the first call and shared by all instances afterwards. Selectors that get
// no entry here keep the value-initialised one.
const ImportSelectorTable<avireader>& avireader::SelectorTable() {
  static const ImportSelectorTable<avireader> table = [] {
    ImportSelectorTable<avireader> t{};
    const auto at = [&t](ImportSelector s) -> ImportSelectorEntry<avireader>& {
      return t[static_cast<std::size_t>(s)];
    };
    using A = avireader;
    at(ImportSelector::Init) = {ImportRoute::Static, 0, &A::Init};
    at(ImportSelector::Shutdown) = {ImportRoute::Static, 0, &A::Shutdown};
    at(ImportSelector::GetIndFormat) = {ImportRoute::Static, 0, &A::GetIndFormat};
    at(ImportSelector::GetSubTypeNames) = {ImportRoute::Static, 0, &A::GetSubTypeNames};
    at(ImportSelector::QuerySupportsVersion7) = {ImportRoute::Answer, kImporterSupportsVersion7};
    at(ImportSelector::QuerySupportsVersion8) = {ImportRoute::Answer, kImporterSupportsVersion8};
    // An instance route needs a locator, which says where this selector's parameters carry the
    // instance pointer. For this one it is param2 itself; for most others it is a field of the
    // record that param1 or param2 points to, so an offset or parameter that does not match the
    // record would fetch a wrong pointer.
    at(ImportSelector::QuietFile) = {ImportRoute::Instance, 0, nullptr, &A::QuietFile, &Param2Itself};
    at(ImportSelector::CloseFile) = {ImportRoute::Close, 0, nullptr, &A::CloseFile};
    const ImportLocator audioRecord = &PointerInParam2<offsetof(ImporterAudioRecord, privateData)>;
    at(ImportSelector::ImportAudio) = {ImportRoute::Instance, 0, nullptr, &A::ImportAudio, audioRecord};
    at(ImportSelector::ResetSequentialAudio) = {ImportRoute::Instance, 0, nullptr, &A::ResetSequentialAudio,
                                                audioRecord};
    at(ImportSelector::GetSequentialAudio) = {ImportRoute::Instance, 0, nullptr, &A::GetSequentialAudio,
                                              audioRecord};
    at(ImportSelector::GetTimeInfo) = {ImportRoute::Instance, 0, nullptr, &A::GetTimeInfo,
                                       &PointerInParam2<offsetof(ImporterTimeInfoRecord, privatedata)>};
    at(ImportSelector::GetMetaData) = {ImportRoute::Instance, 0, nullptr, &A::GetMetaData,
                                       &PointerInParam2<offsetof(ImporterMetaDataRecord, privateData)>};
    at(ImportSelector::SetMetaData) = {ImportRoute::Instance, 0, nullptr, &A::SetMetaData,
                                       &PointerInParam2<offsetof(ImporterMetaDataRecord, privateData)>};
    at(ImportSelector::SetTimeInfo) = {ImportRoute::Instance, 0, nullptr, &A::SetTimeInfo,
                                       &PointerInParam2<offsetof(ImporterTimeInfoRecord, privatedata)>};
    const ImportLocator analysisRecord = &PointerInParam2<offsetof(ImporterAnalysisRecord, privatedata)>;
    at(ImportSelector::GetAnalysisText) = {ImportRoute::Instance, 0, nullptr, &A::GetAnalysisText,
                                           analysisRecord};
    at(ImportSelector::GetDataRateAnalysis) = {ImportRoute::Instance, 0, nullptr, &A::GetDataRateAnalysis,
                                               analysisRecord};
    at(ImportSelector::CheckTrim) = {ImportRoute::Instance, 0, nullptr, &A::CheckTrim,
                                     &PointerInParam1<offsetof(ImporterTrimCheckRecord, privatedata)>};
    at(ImportSelector::TrimFile) = {ImportRoute::Instance, 0, nullptr, &A::TrimFile,
                                    &PointerInParam1<offsetof(ImporterTrimRecord, privatedata)>};
    at(ImportSelector::GetRecordDateTime) = {ImportRoute::Instance, 0, nullptr, &A::GetRecordDateTime,
                                             &Param2Itself};
    at(ImportSelector::GetIndPixelFormat) = {ImportRoute::InstanceOrNone, 0, nullptr, &A::GetIndPixelFormat,
                                             &PointerInParam2<0>};
    at(ImportSelector::GetPreferredFrameSize) = {ImportRoute::Instance, 0, nullptr, &A::GetPreferredFrameSize,
                                                 &PointerInParam1<0>};
    at(ImportSelector::GetSourceVideo) = {ImportRoute::Instance, 0, nullptr, &A::GetSourceVideo,
                                          &PointerInParam2<0>};
    at(ImportSelector::CreateAsyncImporter) = {ImportRoute::Instance, 0, nullptr, &A::CreateAsyncImporter,
                                               &PointerInParam1<offsetof(ImporterAsyncRecord, privatedata)>};
    // GetInfo and OpenFile give no ordinary locator but a slot locator, which refers to the place
    // in the record where the instance pointer is kept.
    at(ImportSelector::GetInfo) = {ImportRoute::InfoOnDemand,
                                   0,
                                   nullptr,
                                   &A::GetInfo,
                                   nullptr,
                                   &SlotInParam2<offsetof(ImporterFileInfoRecord, privatedata)>};
    at(ImportSelector::OpenFile) = {ImportRoute::OpenOnDemand,
                                    0,
                                    nullptr,
                                    &A::OpenFile,
                                    nullptr,
                                    &SlotInParam2<offsetof(ImporterOpenRecord, privatedata)>};
    return t;
  }();
  return table;
}

// The capabilities go straight into the host's record, and fields not named here are left as the
// host set them.
std::int32_t avireader::Init(ImporterStdParms*, std::intptr_t param1, std::intptr_t) {
  auto* info = reinterpret_cast<ImporterInfoRecord*>(param1);
  if (info == nullptr) return kImporterUnsupported;
  info->canAsync = 1;
  info->keepLoaded = 1;
  info->canTrim = 1;
  info->priority = 1;
  info->avoidAudioConform = 1;
  return kImporterDone;
}

std::int32_t avireader::Shutdown(ImporterStdParms*, std::intptr_t, std::intptr_t) { return kImporterDone; }

// One format is offered, at index 0. Any higher index ends the host's enumeration, and so does a
// null record.
std::int32_t avireader::GetIndFormat(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2) {
  auto* format = reinterpret_cast<ImporterIndFormatRecord*>(param2);
  if (param1 != 0 || format == nullptr) return kImporterNoMoreEntries;
  format->filetype = kAviFileType;
  format->flags = 0xE608;
  CopyText(format->formatName, sizeof format->formatName, "AVI Movie");
  CopyText(format->formatShortName, sizeof format->formatShortName, "AVI");
  // The second zero stands for an empty entry, which ends the list of zero-terminated extensions.
  static constexpr char kExtensions[] = {'a', 'v', 'i', 0, 0};
  std::memcpy(format->platformExtension, kExtensions, sizeof kExtensions);
  return kImporterDone;
}

// The host reads the sub-type names with every format and drops a format
// whose answer is not 0: AVI names no sub-types, so the block stays unset.
std::int32_t avireader::GetSubTypeNames(ImporterStdParms*, std::intptr_t, std::intptr_t) {
  return kImporterDone;
}

// Does nothing when a file is already open, in which case neither the path nor the writable flag
// of the call is looked at. The path is stored before the open is tried, so it is known to later
// calls even when this one fails. The object is built locally and moved into mediaFile_ only once
// it has opened, so other methods never see one whose open failed.
std::int32_t avireader::OpenMediaFile(const std::u16string& path, bool writable) {
  if (mediaFile_) return kImporterDone;
  path_ = path;
  auto media = std::make_shared<AVI_MediaFile>(maxChannels_);
  // The host's suites, file reference and stream index are set before Open, so they are in place
  // for whatever the open reads.
  media->SetHostSuites(BasicSuite(), fileReference_, streamIndex_);
  if (media->Open(yulcore::ToUTF8(path), writable) != 0) return kCannotOpen;
  media->AnalyseDV();
  mediaFile_ = std::move(media);
  return kImporterDone;
}

// Walks down from the standard parameters and returns null as soon as one level is missing.
// Callers pass that null on rather than fail themselves.
const CvBasicSuite* avireader::BasicSuite() const {
  const ImporterStdParms* stdParms = StandardParameters();
  if (stdParms == nullptr || stdParms->piSuites == nullptr || stdParms->piSuites->utilFuncs == nullptr ||
      stdParms->piSuites->utilFuncs->getSPBasicSuite == nullptr)
    return nullptr;
  return stdParms->piSuites->utilFuncs->getSPBasicSuite();
}

// Opens a media object of its own, apart from mediaFile_, from the remembered path. A failure is
// not returned: asyncMediaFile_ just stays empty, and a caller that depends on it has to test it.
void avireader::OpenAsyncMediaFile() {
  if (asyncMediaFile_ || path_.empty()) return;
  auto media = std::make_shared<AVI_MediaFile>(maxChannels_);
  if (media->OpenAsync(yulcore::ToUTF8(path_), BasicSuite(), fileReference_, streamIndex_) != 0) return;
  media->AnalyseDV();
  asyncMediaFile_ = std::move(media);
}

std::int32_t avireader::CreateAsyncImporter(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterAsyncRecord*>(param1);
  // Both outputs are cleared first, so a failed call leaves no stale importer or entry point in
  // the record.
  record->outAsyncImporter = nullptr;
  record->outAsyncEntry = nullptr;
  OpenAsyncMediaFile();
  // The object may exist and still be closed, because QuietFile closes it without dropping it.
  // Reopening covers that case.
  if (!asyncMediaFile_ || !asyncMediaFile_->ReopenAsync()) return kCannotOpen;
  std::int64_t ticks = ticksPerFrame_;
  // No frame duration has been worked out yet when neither GetInfo nor GetSourceVideo has run on a
  // file with video, so the rate is taken from the asynchronous file. The result can still be 0 if
  // its terms give none.
  if (ticks <= 0) {
    std::int32_t rate = 0, scale = 0;
    asyncMediaFile_->GetAsyncRate(&rate, &scale);
    ticks = TicksPerFrame(rate, scale);
  }
  // The pointer is converted to the base class before it goes into the record, so that the entry
  // point stored beside it can work on an AsyncImporter whatever the derived class looks like. The
  // new importer is handed over raw; this instance keeps no pointer to it.
  record->outAsyncImporter =
      static_cast<Importer::AsyncImporter*>(new Asyncavireader(asyncMediaFile_, ticks));
  record->outAsyncEntry = &Importer::AsyncImporterEntry;
  return kImporterDone;
}

std::int32_t avireader::OpenFile(std::intptr_t param1, std::intptr_t param2) {
  const auto* open = reinterpret_cast<const ImporterOpenRecord*>(param2);
  if (open == nullptr || open->fileinfo.filepath == nullptr) return kImporterUnsupported;
  // The host's frame cache knows the clip by the id the host hands over
  // with every open (the file reference word carries the plug-in's own
  // reference, -1 at the first open); a host that gives none names it there.
  fileReference_ = open->openValue != 0 ? open->openValue : open->fileinfo.fileref;
  // A fresh open starts at the first stream; GetInfo sets the index again from the host's record.
  streamIndex_ = 0;
  auto* state = reinterpret_cast<std::int32_t*>(param1);
  // The state word is set to 1 ahead of the open and turned to -1 if the open fails. The host may
  // pass no word at all.
  if (state != nullptr) *state = 1;
  if (OpenMediaFile(open->fileinfo.filepath, false) != kImporterDone) {
    if (state != nullptr) *state = -1;
    return kCannotOpen;
  }
  return kImporterDone;
}

// Stream 0 describes the video and the first audio; higher stream indexes describe further audio
// only. The return value tells the host whether to ask on: 18 while more streams follow, 19 at the
// last one. A file whose sound fits in one stream returns kImporterDone from stream 0.
std::int32_t avireader::GetInfo(std::intptr_t param1, std::intptr_t param2) {
  auto* info = reinterpret_cast<ImporterFileInfoRecord*>(param2);
  if (info == nullptr) return kImporterUnsupported;
  const auto* access = reinterpret_cast<const ImporterFileAccessRecord*>(param1);
  // The access record matters only when no file is open yet; otherwise param1 may be null.
  if (!mediaFile_) {
    if (access == nullptr || access->filepath == nullptr) return kCannotOpen;
    if (OpenMediaFile(access->filepath, false) != kImporterDone) return kCannotOpen;
  }
  MediaFile& media = *mediaFile_;
  unsigned char* b = info->bytes;
  std::int32_t stream = 0;
  std::memcpy(&stream, b + kCvFileInfo_StreamIndex, sizeof stream);
  // Kept beyond this call, because lookups in the host's frame cache are made with the file
  // reference and this index together.
  streamIndex_ = stream;

  std::int32_t result = kImporterDone;
  std::int32_t videoDuration = 0;
  const std::int32_t rate = media.GetFrameRate();
  if (stream > 0) {
    // A further audio stream of a file whose channels go out one or two at a time.
    if (!media.HasAudio()) return 19;
    b[kCvFileInfo_HasVideo] = 0;
    const int mode = media.GetAudioMode();
    const int channels = media.GetAudioChannels();
    // Mode 3 puts all its channels into stream 0, so there is no further stream to describe.
    if (mode == 3) return 34;
    // Selects which channels the media file delivers, and has to agree with the channel count
    // reported below.
    media.SetAudioMode(mode, stream);
    if (mode == 1) {
      reportedChannels_ = 1;
      // With 4 channels, streams 1 and 2 return 18 and stream 3 returns 19.
      result = stream < channels - 1 ? 18 : 19;
    } else if (mode == 2) {
      reportedChannels_ = 2;
      // Each stream takes a pair. With 6 channels, stream 1 gives 2 < 4 and returns 18; stream 2
      // gives 4 < 4, which fails, and returns 19.
      result = 2 * stream < channels - 2 ? 18 : 19;
    }
    if (media.HasVideo())
      videoDuration = static_cast<std::int32_t>(media.GetFrameCount() * media.GetFrameScale());
    FillAudio(b, videoDuration, rate);
    return result;
  }
  b[kCvFileInfo_IsStill] = 0;
  b[kCvFileInfo_DurationMode] = 0;
  if (media.HasVideo()) {
    b[kCvFileInfo_HasVideo] = 1;
    PutAt<std::int32_t>(b, kCvFileInfo_Width, media.GetWidth());
    PutAt<std::int32_t>(b, kCvFileInfo_Height, media.GetHeight());
    PutAt<std::int16_t>(b, kCvFileInfo_Depth, 32);
    b[kCvFileInfo_HasDataRate] = 1;
    const std::int32_t scale = media.GetFrameScale();
    // The length is counted in units of 1 / rate second, not in frames. At 30000 / 1001, 250
    // frames make 250250 units. FillAudio takes the same number to work out the length of the
    // sound.
    videoDuration = static_cast<std::int32_t>(media.GetFrameCount() * scale);
    PutAt<std::int32_t>(b, kCvFileInfo_TimeBaseRate, rate);
    PutAt<std::int32_t>(b, kCvFileInfo_TimeBaseSample, scale);
    PutAt<std::int32_t>(b, kCvFileInfo_Length, videoDuration);
    if (media.HasPulldown()) {
      PutAt<std::int32_t>(b, kCvFileInfo_HasPulldown, 1);
      PutAt<std::int32_t>(b, kCvFileInfo_PulldownCadence, media.GetPulldownCode());
    }
    const auto& avi = static_cast<const AVI_MediaFile&>(media);
    const bool yuv = media.IsDV() || avi.IsUYVY() || avi.IsV210() || avi.IsYUY2() || avi.IsYUY3();
    b[kCvFileInfo_AlphaType] = static_cast<unsigned char>(yuv ? 6 : 5);
    PutAt<std::uint32_t>(b, kCvFileInfo_Subtype, media.GetCompression());
    // The stored frames of a native format are what the asynchronous
    // importer reads ahead: the host asks it for those alone.
    PutAt<std::int32_t>(b, kCvFileInfo_CanAsync, media.IsNativeFormat() ? 1 : 0);
    PutAt<std::int32_t>(b, kCvFileInfo_DirectSourceVideo, 1);
    bool progressive = false;
    b[kCvFileInfo_FieldType] = static_cast<unsigned char>(media.GetFieldType(&progressive));
    // Flags are added with OR here and for the aspect below, so bits already in the byte survive.
    if (progressive) b[kCvFileInfo_VideoFlags] |= 2;
    const PixelAspect aspect = media.GetDefaultPixelAspect();
    PutAt<std::int32_t>(b, kCvFileInfo_PixelAspectNum, aspect.numerator);
    PutAt<std::int32_t>(b, kCvFileInfo_PixelAspectDen, aspect.denominator);
    // DV frames name their own aspect: the host keeps it rather than guess
    // one from the picture's size. Other files name none.
    if (aspect.numerator > 0 && aspect.denominator > 0) b[kCvFileInfo_VideoFlags] |= 1;
    // Guards against a zero scale, which would otherwise divide by zero; 0 then means the rate is
    // unknown.
    framesPerSecond_ = scale != 0 ? static_cast<double>(rate) / scale : 0;
    ticksPerFrame_ = TicksPerFrame(rate, scale);
  }
  if (media.HasAudio()) {
    const int channels = media.GetAudioChannels();
    // One or two channels go out as they are. More than two depend on the audio mode, which
    // replaces this value below.
    reportedChannels_ = std::min(channels, 2);
    if (channels > 2) {
      const int mode = media.GetAudioMode();
      // Stream 0 selects the first channel or pair again, in case an earlier call had moved on to
      // a later stream.
      media.SetAudioMode(mode, 0);
      if (mode == 1 || mode == 2) {
        reportedChannels_ = mode;
        b[kCvFileInfo_MultipleSequences] = 0;
        // More than two channels in mode 1 or 2 leave at least one more stream, so the host is
        // always told to come back.
        result = 18;
      } else if (mode == 3) {
        reportedChannels_ = 6;
      } else {
        // In the remaining modes all channels go into one stream, up to the limit this importer
        // carries.
        reportedChannels_ = std::min(channels, maxChannels_);
      }
    }
    FillAudio(b, videoDuration, rate);
  }
  return result;
}

// Writes the audio fields for either kind of stream. It needs mediaFile_ open and
// reportedChannels_ already settled, so GetInfo calls it last.
void avireader::FillAudio(unsigned char* b, std::int32_t videoDuration, std::int32_t rate) {
  MediaFile& media = *mediaFile_;
  {
    b[kCvFileInfo_HasAudio] = 1;
    PutAt<std::int32_t>(b, kCvFileInfo_Channels, reportedChannels_);
    const float sampleRate = media.GetAudioSampleRate();
    std::int64_t frames = media.GetAudioSampleCount();
    // With video present the sound is reported as long as the picture, not as long as its own
    // samples. For 250250 units at rate 30000 and 48000 Hz that is 250250 * 48000 / 30000 = 400400
    // frames. The factors are widened to 64 bits before the multiplication, and a rate of 0 gives
    // 0 frames.
    if (media.HasVideo())
      frames = rate == 0
                   ? 0
                   : static_cast<std::int64_t>(videoDuration) * static_cast<std::int64_t>(sampleRate) / rate;
    PutAt<float>(b, kCvFileInfo_SampleRate, sampleRate);
    PutAt<std::int32_t>(b, kCvFileInfo_SampleType, media.GetAudioSampleType());
    PutAt<std::int64_t>(b, kCvFileInfo_SampleFrames, frames);
    // 1 for sound converted from a compressed format, 4 for stored samples.
    PutAt<std::int32_t>(b, kCvFileInfo_AudioFlags, media.GetAudioSampleType() == 12 ? 1 : 4);
  }
}

// Releases the files but keeps path_, the reported channels and the audio positions, so the
// instance can carry on after a reopen.
std::int32_t avireader::QuietFile(std::intptr_t, std::intptr_t) {
  // The first flag stops a quiet that arrives while another is closing the file. The second
  // protects TrimFile, which works on a reference to mediaFile_ that must not be destroyed under
  // it.
  if (quieting_ || trimming_) return kImporterDone;
  quieting_ = true;
  if (mediaFile_) mediaFile_->Close();
  mediaFile_.reset();
  // The asynchronous importers share the one object; closed, it opens
  // again for their next call.
  if (asyncMediaFile_) asyncMediaFile_->Close();
  quieting_ = false;
  return kImporterDone;
}

std::int32_t avireader::CloseFile(std::intptr_t param1, std::intptr_t param2) {
  return QuietFile(param1, param2);
}

std::int32_t avireader::ImportAudio(std::intptr_t, std::intptr_t param2) {
  auto* audio = reinterpret_cast<ImporterAudioRecord*>(param2);
  // Reopens the file if a quiet has released it. The result is not looked at here, since the test
  // on the next line catches a failed open as well as an empty path.
  if (!mediaFile_ && !path_.empty()) OpenMediaFile(path_, false);
  if (!mediaFile_) return kNoMediaFile;
  // The count told to the host wins, because the host sized its channel buffers by it. Before any
  // GetInfo it is the file's own count, capped at maxChannels_.
  const int channels =
      reportedChannels_ > 0 ? reportedChannels_ : std::min(mediaFile_->GetAudioChannels(), maxChannels_);
  // A negative position reads on where the instance's last read ended. The
  // media file that counts it goes with every QuietFile, and the host quiets
  // a file whenever a user of it is done for a while, also between two
  // reads of a conform: the instance keeps the place, so the read after the
  // reopen gets the sound that follows, not the clip's start again.
  const std::int64_t position = audio->position < 0 ? audioNext_ : audio->position;
  const std::int32_t result = mediaFile_->ImportAudio(position, audio->channels, channels, audio->frameCount);
  // Taken over after each read, so a following read with a negative position finds its place even
  // if the file is closed in between.
  audioNext_ = mediaFile_->NextAudioPosition();
  return result;
}

// Rewinds the sequential reader alone. The place kept for ImportAudio's negative positions is not
// touched.
std::int32_t avireader::ResetSequentialAudio(std::intptr_t, std::intptr_t) {
  sequentialPosition_ = 0;
  return kImporterDone;
}

std::int32_t avireader::GetSequentialAudio(std::intptr_t, std::intptr_t param2) {
  auto* audio = reinterpret_cast<ImporterAudioRecord*>(param2);
  if (!mediaFile_ && !path_.empty()) OpenMediaFile(path_, false);
  if (!mediaFile_) return kNoMediaFile;
  const int channels =
      reportedChannels_ > 0 ? reportedChannels_ : std::min(mediaFile_->GetAudioChannels(), maxChannels_);
  const std::int32_t result =
      mediaFile_->ImportAudio(sequentialPosition_, audio->channels, channels, audio->frameCount);
  // The position moves on only after a successful read, by the number of frames asked for. A
  // failed read of 1024 frames at 4096 leaves it at 4096, so the next call asks for the same
  // stretch again.
  if (result == 0) sequentialPosition_ += audio->frameCount;
  // Sequential reads move this place too, so a later ImportAudio with a negative position goes on
  // from where the media file stands now.
  audioNext_ = mediaFile_->NextAudioPosition();
  return result;
}

std::int32_t avireader::GetTimeInfo(std::intptr_t, std::intptr_t param2) {
  if (!mediaFile_ && !path_.empty()) OpenMediaFile(path_, false);
  if (!mediaFile_) return kNoMediaFile;
  mediaFile_->GetTimeInfo(reinterpret_cast<ImporterTimeInfoRecord*>(param2));
  return kImporterDone;
}

std::int32_t avireader::GetMetaData(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterMetaDataRecord*>(param2);
  if (!mediaFile_ && !path_.empty()) OpenMediaFile(path_, false);
  if (!mediaFile_) return kNoMediaFile;
  // The host names the block with its characters in reverse order.
  const std::uint32_t id = __builtin_bswap32(record->blockID);
  // Without a buffer the size is passed as 0, whatever the record says, so nothing can be written
  // through the null pointer on the strength of a stale size.
  std::uint32_t size = record->buffer != nullptr ? record->size : 0;
  // The cast down holds because OpenMediaFile creates nothing but AVI_MediaFile objects. The other
  // methods that cast rely on the same rule.
  const std::int32_t result =
      static_cast<const AVI_MediaFile&>(*mediaFile_).GetMetaData(id, record->buffer, &size);
  record->size = size;
  return result;
}

std::int32_t avireader::SetMetaData(std::intptr_t, std::intptr_t param2) {
  const auto* record = reinterpret_cast<const ImporterMetaDataRecord*>(param2);
  // The file is opened before the application type is checked, so a missing file is reported to
  // every kind of host.
  if (!mediaFile_ && !path_.empty()) OpenMediaFile(path_, false);
  if (!mediaFile_) return kNoMediaFile;
  // A host of application type 1 keeps its metadata to itself.
  if (CVM::GetApplicationType() == 1) return kImporterDone;
  return static_cast<AVI_MediaFile&>(*mediaFile_)
      .SetMetaData(__builtin_bswap32(record->blockID), record->buffer, record->size);
}

std::int32_t avireader::SetTimeInfo(std::intptr_t, std::intptr_t param2) {
  const auto* record = reinterpret_cast<const ImporterTimeInfoRecord*>(param2);
  // The chunk writer's time data: each text up to its terminator, cut to
  // its field less one and terminated; the words as they stand.
  std::uint8_t data[Reelkit::kTimeDataBytes] = {};
  const auto text = [&](std::size_t from, std::size_t field, std::size_t to, std::size_t width) {
    const auto* source = reinterpret_cast<const char*>(record->bytes + from);
    // strnlen stops at the end of the source field, so a text without a terminator is not read
    // past it. A full 18-byte timecode is cut to 17 characters, and the zero already in the array
    // ends it.
    const std::size_t length = std::min(strnlen(source, field), width - 1);
    std::memcpy(data + to, source, length);
  };
  const auto word = [&](std::size_t from, std::size_t to) {
    std::memcpy(data + to, record->bytes + from, 4);
  };
  text(kCvTimeInfo_Timecode, 18, Reelkit::kTimeDataTimecode, 18);
  word(kCvTimeInfo_TimecodeScale, Reelkit::kTimeDataScale);
  word(kCvTimeInfo_TimecodeSampleSize, Reelkit::kTimeDataSampleSize);
  text(kCvTimeInfo_AltTimecode, 18, Reelkit::kTimeDataAltTimecode, 18);
  word(kCvTimeInfo_AltTimecodeScale, Reelkit::kTimeDataAltScale);
  word(kCvTimeInfo_AltTimecodeSampleSize, Reelkit::kTimeDataAltSampleSize);
  text(kCvTimeInfo_ReelName, 40, Reelkit::kTimeDataReel, 40);
  text(kCvTimeInfo_AltReelName, 40, Reelkit::kTimeDataAltReel, 40);
  text(kCvTimeInfo_LogComment, 256, Reelkit::kTimeDataComment, 256);
  // The record has been copied into the local block by now, so opening the file cannot disturb
  // what is to be written.
  if (!mediaFile_ && !path_.empty()) OpenMediaFile(path_, false);
  // The host hears 0 whether or not the chunks could be written.
  if (mediaFile_) static_cast<AVI_MediaFile&>(*mediaFile_).AddTimeData(data);
  return kImporterDone;
}

std::int32_t avireader::GetAnalysisText(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterAnalysisRecord*>(param2);
  // Called without testing mediaFile_ first, since it returns at once when the file is open. After
  // it succeeds mediaFile_ is set and can be used without another test.
  if (OpenMediaFile(path_, false) != kImporterDone) return kCannotOpen;
  // Gives the host an empty string to start from, should the analysis write no text.
  if (record->text != nullptr && record->textSize > 0) record->text[0] = '\0';
  static_cast<const AVI_MediaFile&>(*mediaFile_).WriteAnalysisText(record);
  return kImporterDone;
}

std::int32_t avireader::GetDataRateAnalysis(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterAnalysisRecord*>(param2);
  if (OpenMediaFile(path_, false) != kImporterDone) return kCannotOpen;
  // The analysis is refused for files without video.
  if (!mediaFile_->HasVideo()) return kNoFormat;
  static_cast<const AVI_MediaFile&>(*mediaFile_).GetDataRateAnalysis(record);
  return kImporterDone;
}

std::int32_t avireader::CheckTrim(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterTrimCheckRecord*>(param1);
  if (OpenMediaFile(path_, false) != kImporterDone) return kCannotOpen;
  return TrimmedCopy::Check(static_cast<AVI_MediaFile&>(*mediaFile_), record);
}

std::int32_t avireader::TrimFile(std::intptr_t param1, std::intptr_t) {
  const auto* record = reinterpret_cast<const ImporterTrimRecord*>(param1);
  if (OpenMediaFile(path_, false) != kImporterDone) return kCannotOpen;
  // Holds off QuietFile for as long as the copy runs. The flag has to fall again afterwards, or
  // the instance would never release its file.
  trimming_ = true;
  const std::int32_t result = TrimmedCopy::Write(static_cast<AVI_MediaFile&>(*mediaFile_), *record);
  trimming_ = false;
  return result;
}

// Gives a date for DV video only, since the date is voted from data inside a DV frame. The host's
// record is written at the very end, so it stays as it was whenever the call returns an error.
std::int32_t avireader::GetRecordDateTime(std::intptr_t param1, std::intptr_t) {
  if (OpenMediaFile(path_, false) != kImporterDone) return kCannotOpen;
  if (!mediaFile_->HasVideo() || !mediaFile_->IsDV()) return kImporterUnsupported;
  // The second frame (the first may hold packs of the recorder's start), as
  // the host's frame cache holds it when it was read before; else the file.
  const std::int64_t number = mediaFile_->GetFrameCount() > 1 ? 1 : 0;
  std::vector<std::uint8_t> frame;
  const bool cached = CachedNativeFrame(number, &frame);
  if (!cached && mediaFile_->ReadNativeFrame(number, &frame) != 0) return kImporterUnsupported;
  // Where the packs were read: a crew's second open of a take it has played
  // reads nothing of the file for its date.
  yulcore::debug::Log("avireader.recorddate", 4, "recording date of frame %lld read from %s",
                      static_cast<long long>(number), cached ? "the host's frame cache" : "the file");
  int day = 0, month = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
  // The empty test comes first, so the vote is never given a frame without bytes.
  if (frame.empty() || !MediaFile::VoteRecordingDateTime(frame.data(), frame.size(), &day, &month, &year,
                                                         &hours, &minutes, &seconds))
    return kImporterUnsupported;
  // Filled as a zeroed local and copied over whole, so fields not set here reach the host as zero.
  ImporterRecordDateRecord record{};
  record.day = day;
  record.month = month;
  record.year = year;
  record.hours = hours;
  record.minutes = minutes;
  // The seconds go out as a double, copied by bytes because the record's field is not addressed as
  // a double.
  const double secondsValue = seconds;
  std::memcpy(record.seconds, &secondsValue, sizeof secondsValue);
  std::memcpy(reinterpret_cast<void*>(param1), &record, sizeof record);
  return kImporterDone;
}

// Copies a frame out of the host's cache, or returns false when a suite is missing or the frame is
// not there, which sends the caller to the file. mediaFile_ must be open, as the lookup needs its
// size and pixel format.
bool avireader::CachedNativeFrame(std::int64_t number, std::vector<std::uint8_t>* bytes) const {
  const MediaFile& media = *mediaFile_;
  ImporterFrame::HostSuite<CvCPixCacheSuite2> cache(StandardParameters(), kCvCPixCacheSuite, 3);
  ImporterFrame::HostSuite<CvCPixSuite> pix(StandardParameters(), kCvCPixSuite, kCvCPixSuiteVersion);
  ImporterFrame::HostSuite<CvCPix2Suite> pix2(StandardParameters(), kCvCPix2Suite, kCvCPix2SuiteVersion);
  if (cache.Get() == nullptr || cache->GetFrame == nullptr || pix.Get() == nullptr || pix2.Get() == nullptr)
    return false;
  // Asks for the file's own size and pixel format alone, because a frame converted to another
  // format would no longer hold the stored DV bytes.
  const CvCPixCacheFormat own{media.GetWidth(), media.GetHeight(), media.GetPixelCode()};
  CvCPixHandle found = nullptr;
  if (cache->GetFrame(fileReference_, streamIndex_, static_cast<std::uint32_t>(number), 1, &own, &found,
                      nullptr, 0) < 0 ||
      found == nullptr)
    return false;
  char* pixels = nullptr;
  std::uint32_t size = 0;
  const bool read = pix->GetPixels(found, 0, &pixels) == 0 && pix2->GetSize(found, &size) == 0 &&
                    pixels != nullptr && size > 0;
  // The bytes are copied before the handle is disposed; the pixel pointer must not be used after
  // that.
  if (read) bytes->assign(pixels, pixels + size);
  // Reached whether or not the pixels could be read, so a handle obtained from the cache is
  // released either way.
  pix->Dispose(found);
  return read;
}

// Names one pixel format, at index 0: the stored one for the formats listed here, BGRA for
// everything else. Unlike the audio calls it does not reopen a released file.
std::int32_t avireader::GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2) {
  if (!mediaFile_) return kNoMediaFile;
  if (param1 != 0) return kImporterNoMoreEntries;
  const auto& media = static_cast<const AVI_MediaFile&>(*mediaFile_);
  const bool native = media.IsDV() || media.IsV210() || media.IsYUY2() || media.IsYUY3() || media.IsUYVY();
  reinterpret_cast<ImporterIndPixelFormatRecord*>(param2)->outPixelFormat =
      native ? media.GetPixelCode() : kPixelFormatBGRA;
  return kImporterDone;
}

// Files other than DV have one preferred size, their own. DV depends on the pixel format and on
// the index the host counts up.
std::int32_t avireader::GetPreferredFrameSize(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterFrameSizeRecord*>(param1);
  if (!mediaFile_) return kNoMediaFile;
  const MediaFile& media = *mediaFile_;
  if (!media.IsDV()) {
    record->width = media.GetWidth();
    record->height = media.GetHeight();
    return kImporterDone;
  }
  const std::int32_t h = media.IsNTSCDV() ? 480 : 576;
  if (record->pixelFormat == kPixelFormatVUYA || record->pixelFormat == kPixelFormatBGRA) {
    // A half-size picture first (thumbnails decode faster), then the full one.
    if (record->index == 0) {
      // This gives 360 x 240 for NTSC and 360 x 288 otherwise. The return value asks the host to
      // call again with index 1 for the full size.
      record->width = 360;
      record->height = h / 2;
      return kImporterMoreFrameSizes;
    }
    if (record->index != 1) return kNoFormat;
    record->width = 720;
    record->height = h;
    return kImporterDone;
  }
  if (record->pixelFormat != media.GetPixelCode()) return kNoFormat;
  // DV with 720 or 1080 lines keeps its own size; other DV heights use the standard-definition
  // frame.
  if (media.GetHeight() == 720 || media.GetHeight() == 1080) {
    record->width = media.GetWidth();
    record->height = media.GetHeight();
  } else {
    record->width = 720;
    record->height = h;
  }
  return kImporterDone;
}

// Finds the frame number from the time, looks in the host's cache, and has the frame made from the
// file only when the cache has none.
std::int32_t avireader::GetSourceVideo(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterSourceVideoRecord*>(param2);
  if (record->outFrame == nullptr) return kNoFormat;
  if (OpenMediaFile(path_, false) != kImporterDone) return kCannotOpen;
  OpenAsyncMediaFile();
  MediaFile& media = *mediaFile_;
  if (!media.HasVideo()) return 5;
  // Covers a request that comes before GetInfo has stored the duration. The second test then ends
  // the call, as the division further down needs a positive value.
  if (ticksPerFrame_ <= 0) ticksPerFrame_ = TicksPerFrame(media.GetFrameRate(), media.GetFrameScale());
  if (ticksPerFrame_ <= 0) return 5;
  // A time before the clip or past its end names no frame.
  if (record->inFrameTime < 0) return kNoFormat;
  // Rounds down, so a time inside a frame names that frame: with 10 ticks to a frame, time 25
  // gives frame 2. The last valid number is the frame count less one.
  const std::int64_t frame = record->inFrameTime / ticksPerFrame_;
  if (frame >= media.GetFrameCount()) return kNoFormat;
  // A frame the host's frame cache holds in a format asked for goes as it
  // is, without reading the file.
  if (record->inNumFrameFormats > 0 && record->inFrameFormats != nullptr) {
    ImporterFrame::HostSuite<CvCPixCacheSuite2> cache(StandardParameters(), kCvCPixCacheSuite, 3);
    if (cache.Get() != nullptr && cache->GetFrame != nullptr) {
      std::vector<CvCPixCacheFormat> formats;
      // All the formats asked for are offered in a single lookup, in the host's order.
      for (std::int32_t i = 0; i < record->inNumFrameFormats; ++i) {
        const ImporterFrameFormat& f = record->inFrameFormats[i];
        formats.push_back({f.width, f.height, f.pixelFormat});
      }
      CvCPixHandle found = nullptr;
      if (cache->GetFrame(fileReference_, streamIndex_, static_cast<std::uint32_t>(frame),
                          static_cast<std::int32_t>(formats.size()), formats.data(), &found, nullptr,
                          0) >= 0 &&
          found != nullptr) {
        *reinterpret_cast<CvCPixHandle*>(record->outFrame) = found;
        // The handle passes to the host together with the frame, so it is not disposed here.
        return kImporterDone;
      }
    }
  }
  // The first format asked for; a word of 0 takes the file's own.
  std::int32_t width = media.GetWidth(), height = media.GetHeight();
  std::uint32_t format = media.GetPixelCode();
  if (record->inNumFrameFormats > 0 && record->inFrameFormats != nullptr) {
    const ImporterFrameFormat& wanted = record->inFrameFormats[0];
    if (wanted.width != 0) width = wanted.width;
    if (wanted.height != 0) height = wanted.height;
    if (wanted.pixelFormat != 0) format = wanted.pixelFormat;
  }
  CvCPixHandle made = nullptr;
  const std::int32_t result = DeliverFrame(StandardParameters(), media, frame, &made, width, height, format,
                                           media.GetDefaultPixelAspect());
  // The host's pointer is written only on success; after a failure it keeps its old value and only
  // the result code counts.
  if (result == kImporterDone) *reinterpret_cast<CvCPixHandle*>(record->outFrame) = made;
  return result;
}

}  // namespace avireader
