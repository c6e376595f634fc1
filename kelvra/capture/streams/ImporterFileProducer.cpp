#include "capture/streams/ImporterFileProducer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "Importer/Importer.h"
#include "Importer/ImporterFactory.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Soundmill/AudioSourceFileRun.h"
#include "Stackroot/MediaFile.h"
#include "Stackroot/MediaMetaData.h"
#include "Stackroot/VideoSource.h"
#include "Stillmill/ImageRenderer.h"
#include "Tapewell/AudioTypes.h"
#include "Tapewell/Source.h"
#include "Tapewell/VideoFrame.h"
#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/CtrlClock.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/recorder/RecorderListener.h"
#include "capture/streams/PlayedClipAudio.h"
#include "com/Result.h"
#include "framework/os/Sleep.h"
#include "framework/os/WaitObject.h"
#include "framework/property/RefCountedPtr.h"
#include "picture/PixelFormat.h"
#include "yulcore/Utf16.h"

namespace qd::ctrl {

namespace {

namespace fmt = qd::bitmap::fmt;

constexpr std::int64_t kTicks = yulmediatypes::kTicksPerSecond;

template <class T>
KWB::InterfaceRef<T> Require(KWB::KWBUnknown* object, const com::GUID& iid) {
  KWB::InterfaceRef<T> face = KWB::QueryRef<T>(object, iid);
  if (!face) throw KWB::NullInterfaceException();
  return face;
}

constexpr std::uint32_t Code(const char (&text)[5]) { return qd::bitmap::FourCC(text); }

}  // namespace

ImporterFileProducer::ImporterFileProducer(const std::u16string& path, CallBackDelayer* delayer)
    : FileProducerCB(path, delayer),
      dvStream_(true),
      rawStream_(true),
      audioStream_(false),
      presentationBase_(kTime_Invalid),
      alignedStart_(kTime_Invalid) {
  SetName(u"FileProducerCB");
  // The fetch thread never waits for pool memory (see TakeBuffer).
  SetWaitLimit(0);
  std::int32_t status = kStatusOpened;
  std::error_code error;
  const std::filesystem::path file(yulcore::ToUTF8(path));
  const auto size = path.empty() ? 0 : std::filesystem::file_size(file, error);
  fileSize_ = error ? 0 : static_cast<std::int64_t>(size);
  // A missing file is told apart from a small one by the opening itself.
  if (!error && fileSize_ < kMinimumFileBytes) {
    status = kStatusCannotPlay;
  } else {
    // A file that is not there yet (still being made) is looked for again;
    // one the importers refused would be refused again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      status = Open();
      if (status != kStatusMissing) break;
      qd::os::Sleep(1000);
    }
    if (status == kStatusOpened) {
      status = CreateMedia();
      if (status == kStatusOpened) {
        try {
          status = ReadMediaInfo();
        } catch (const KWB::NullInterfaceException&) {
          status = kStatusCannotPlay;
        }
      }
      if (status == kStatusOpened || status == kStatusReady) ReleaseFile();
    }
  }
  if (status == kStatusCannotPlay || status == kStatusMissing) opened_ = false;
  Touch();
  PostStatus(status);
}

ImporterFileProducer::~ImporterFileProducer() {
  StopConform();
  StopFetchThreads();
  Join(analysis_, analysisThreadLock_);
  FlushQueues();
  dvStream_.Stop();
  rawStream_.Stop();
  audioStream_.Stop();
  // The analyzers of the last analysis: each run takes its references, and
  // only the next run gave the previous ones back.
  if (videoAnalyzer_ != nullptr) videoAnalyzer_->Release();
  if (audioAnalyzer_ != nullptr) audioAnalyzer_->Release();
  videoAnalyzer_ = nullptr;
  audioAnalyzer_ = nullptr;
  if (publishedAudio_) PlayedClipAudio::Withdraw(path_, publishedAudio_);
  publishedAudio_ = {};
  if (info_) ReleaseFile();
  videoEvent_.Close();
  audioEvent_.Close();
  analysisWake_.Close();
  conformWake_.Close();
  delete analysisDestination_;
}

std::int32_t ImporterFileProducer::Open() {
  if (path_.empty()) return kStatusMissing;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(yulcore::ToUTF8(path_)), error) || error)
    return kStatusMissing;
  KWB::InterfaceRef<QV::ImporterFactory> factory = QV::ImporterFactory::Instance();
  if (!factory) throw KWB::NullInterfaceException();
  yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_VideoNTSC;
  yulmediatypes::FrameRate audio = yulmediatypes::kFrameRate_Audio48000;
  YW::Rect rect{0, 0, 720, 480};
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_DVNTSC;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  YW::BinaryData data;
  const std::int32_t result =
      factory->CreateMediaInfo(path_, QV::ImporterInterpretation{video, audio, rect, aspect}, false, &outByte,
                               &info, data, options, false);
  if (result < 0 || !info) return kStatusCannotPlay;
  info_ = info;
  privateData_ = data;
  // The importer may still be preparing the file; about 10 s at most.
  for (int poll = 0; poll < 200 && info_->IsPending(); ++poll) qd::os::Sleep(50);
  return kStatusOpened;
}

std::int32_t ImporterFileProducer::CreateMedia() {
  const yulcore::utility::Guid videoType(JQ::kMediaType_Video), audioType(JQ::kMediaType_Audio);
  const std::int32_t groups = info_->GetStreamGroupCount();
  const std::int32_t videos = info_->GetStreamCount(videoType);
  const std::int32_t audios = info_->GetStreamCount(audioType);
  using JQ::Deprecated::MediaFactory;
  if (groups <= 1 || groups == videos + audios - 1) {
    MediaFactory::CreateFileMedia(info_, privateData_, metadata_, yulmediatypes::kFrameRate_VideoNTSC, false,
                                  false, -1, 0, videoMedia_);
    audioMedia_ = videoMedia_;
  } else {
    MediaFactory::CreateFileMedia(info_, privateData_, metadata_, yulmediatypes::kFrameRate_VideoNTSC, false,
                                  true, -1, 0, videoMedia_);
    MediaFactory::CreateFileMedia(info_, privateData_, metadata_, yulmediatypes::kFrameRate_VideoNTSC, true,
                                  false, 0, 1, audioMedia_);
  }
  return videoMedia_ ? kStatusOpened : kStatusCannotPlay;
}

KWB::InterfaceRef<KWB::KWBUnknown> ImporterFileProducer::VideoTrack() {
  if (!videoMedia_) return {};
  return videoMedia_->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video));
}

// The media's audio track, unless that is the importer's plain stream and
// the host conforms it before it plays (its module does not read sound at
// any position itself, or not at the stream's rate): the host's conformed
// source of the stream at its own rate is then the clip's sound, which the
// producer conforms, reads and reports ready once conformed.
KWB::InterfaceRef<KWB::KWBUnknown> ImporterFileProducer::AudioTrackOf(
    const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media) {
  if (!media) return {};
  KWB::InterfaceRef<KWB::KWBUnknown> track = media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Audio));
  if (!track || !info_ || KWB::QueryRef<KZ::IAudioSourceFile>(track.Get(), KZ::kIID_IAudioSourceFile))
    return track;
  auto audio = KWB::QueryRef<KZ::IAudioSource>(track.Get(), KZ::kIID_IAudioSource);
  if (!audio || audio->GetSampleRate() <= yulmediatypes::kFrameRate_Zero) return track;
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  if (info_->GetSource(yulcore::utility::Guid(JQ::kMediaType_Audio), 0, privateData_, audio->GetSampleRate(),
                       u"", source) >= 0 &&
      source && KWB::QueryRef<KZ::IAudioSourceFileRun>(source.Get(), KZ::kIID_IAudioSourceFileRun))
    return source;
  return track;
}

std::uint32_t ImporterFileProducer::MapSourceFourCC(const yulmediatypes::PixelFormat& source) {
  const std::uint32_t packing = source.properties & yulmediatypes::kPixelFormatProperty_PackingMask;
  if (packing == yulmediatypes::kPixelFormatPacking_Compressed) {
    // DV frames as stored: the DV stream decodes them.
    std::int32_t width = 0, height = 0;
    std::int64_t bytes = 0;
    return PQ::GetDVFrameSize(source, &width, &height, &bytes) ? fmt::YUY2 : 0;
  }
  const bool rec709 = (source.properties & yulmediatypes::kPixelFormatProperty_Rec709) != 0;
  switch (source.fourCC) {
    case Code("yv12"):
    case Code("yvi2"):
      return fmt::QD40;
    case Code("yv17"):
    case Code("yvi7"):
      return fmt::QD50;
    case Code("I420"):  // the media layer's name of the same planes
      return rec709 ? fmt::QD50 : fmt::QD40;
    case Code("uyv7"):
      return fmt::UYV7;
    case Code("uyvy"):
    case Code("UYVY"):
      return rec709 ? fmt::UYV7 : fmt::UYVY;
    case Code("YUY2"):
      return rec709 ? fmt::U709 : fmt::YUY2;
    case Code("BGRA"):  // what an importer that names no format of its own gives
    case Code("bgra"):
      return source.properties == yulmediatypes::kPixelFormat_BGRA_4444_8u.properties ? fmt::A8R8G8B8 : 0;
    default:
      return 0;
  }
  return 0;
}

bool ImporterFileProducer::IsPlanarFourCC(std::uint32_t code) {
  switch (code) {
    case Code("QD40"):
    case Code("QD42"):
    case Code("QD50"):
    case Code("QD52"):
    case Code("yv12"):
    case Code("yvi2"):
    case Code("yv17"):
    case Code("yvi7"):
      return true;
    default:
      return false;
  }
}

int ImporterFileProducer::FirstShowableFormat(const std::vector<yulmediatypes::PixelFormat>& offered) {
  for (std::size_t i = 0; i < offered.size(); ++i)
    if (MapSourceFourCC(offered[i]) != 0) return static_cast<int>(i);
  return -1;
}

void ImporterFileProducer::WriteStereoBlock(const KZ::AudioBufferBase& samples, std::uint32_t channels,
                                            float* out) {
  const std::uint32_t frames = kAudioBlockFrames;
  if (channels == 0 || samples.GetNumChannels() == 0 || samples.GetNumFrames() < frames) {
    std::fill(out, out + 2 * frames, 0.0f);
    return;
  }
  const float* left = samples.GetChannel(0);
  const float* right = channels >= 2 && samples.GetNumChannels() >= 2 ? samples.GetChannel(1) : left;
  for (std::uint32_t i = 0; i < frames; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
}

void ImporterFileProducer::ChooseFormat(const std::vector<yulmediatypes::PixelFormat>& offered) {
  // The first offered format the streams can show; a format they cannot
  // show is never handed to the DV decoder as if it were DV.
  const int chosen = FirstShowableFormat(offered);
  if (chosen >= 0) {
    const yulmediatypes::PixelFormat& format = offered[static_cast<std::size_t>(chosen)];
    const std::uint32_t delivered = MapSourceFourCC(format);
    sourceFormat_ = format;
    deliveredFourCC_ = delivered;
    sourceDV_ = (format.properties & yulmediatypes::kPixelFormatProperty_PackingMask) ==
                yulmediatypes::kPixelFormatPacking_Compressed;
    sourcePlanar_ = IsPlanarFourCC(delivered);
    sourceIRFormat_ = PQ::JQPixelFormatToIRPixelFormat(format);
    return;
  }
  deliveredFourCC_ = 0;
}

std::int32_t ImporterFileProducer::ReadMediaInfo() {
  MediaInfo record;
  // When the clip was recorded, as the file's importer reads it (a DV
  // file's packs): 0 when it cannot tell.
  record.creationTime = 0;
  void* importer = nullptr;
  if (info_ && info_->QueryInterface(QV::kImporterImplementationID, &importer) == 0 && importer != nullptr) {
    std::int64_t date = static_cast<std::int64_t>(std::time(nullptr));
    yulmediatypes::TickTime timeOfDay = 0;
    if (static_cast<QV::Importer*>(importer)->GetRecordDateTime(0, &date, &timeOfDay) == 0) {
      record.creationTime = date;
      record.importerTime = timeOfDay;
    }
    // The query's reference: the media information keeps the importer.
    info_->Release();
  }
  KWB::InterfaceRef<KWB::KWBUnknown> track = VideoTrack();
  if (!track) return kStatusCannotPlay;
  auto source = KWB::QueryRef<JQ::Deprecated::IVideoSource>(track.Get(), JQ::Deprecated::kIID_IVideoSource);
  hasVideoSource_ = static_cast<bool>(source);
  auto async =
      KWB::QueryRef<JQ::Deprecated::IAsyncVideoSource>(track.Get(), JQ::Deprecated::kIID_IAsyncVideoSource);
  asyncVideoReady_ = async && async->IsReady();
  if (!source) return kStatusCannotPlay;
  auto isource = Require<YW::ISource>(track.Get(), YW::kIID_ISource);
  const std::int64_t duration = isource->GetDuration();
  const JQ::FrameRect bounds = source->GetFrameBounds();
  aspect_ = source->GetPixelAspectRatio();
  std::vector<yulmediatypes::PixelFormat> offered;
  source->GetStandardPixelFormats(offered);
  ChooseFormat(offered);
  rect_[0] = bounds.left, rect_[1] = bounds.top, rect_[2] = bounds.right, rect_[3] = bounds.bottom;
  fieldType_ = static_cast<std::int32_t>(source->GetFieldType());
  videoRate_ = source->GetFrameRate();
  if (videoRate_.GetTicksPerFrame() <= 0) return kStatusCannotPlay;

  record.mediaStart = videoMedia_->GetStartTime();
  record.duration = duration;
  record.width = static_cast<std::uint32_t>(std::max(0, bounds.right - bounds.left));
  record.height = static_cast<std::uint32_t>(std::max(0, bounds.bottom - bounds.top));
  record.pixelAspectNumerator = static_cast<std::uint32_t>(std::max(0, aspect_.numerator));
  record.pixelAspectDenominator = static_cast<std::uint32_t>(std::max(0, aspect_.denominator));
  record.fieldType = fieldType_;
  record.frameDuration = videoRate_.GetTicksPerFrame();
  frameDuration_ = record.frameDuration;

  KWB::InterfaceRef<KWB::KWBUnknown> audioTrack = AudioTrack();
  if (audioTrack) {
    auto audio = KWB::QueryRef<KZ::IAudioSource>(audioTrack.Get(), KZ::kIID_IAudioSource);
    auto file = KWB::QueryRef<KZ::IAudioSourceFile>(audioTrack.Get(), KZ::kIID_IAudioSourceFile);
    hasAudioSource_ = static_cast<bool>(audio);
    // Sound the importer reads itself needs no conformed copy; sound that
    // offers nothing to conform cannot be waited for either.
    audioReady_ = !file || file->IsFinished(false);
    if (audio) {
      channelType_ = static_cast<std::int32_t>(audio->GetChannelType());
      audioRate_ = audio->GetSampleRate();
      // The peak strip draws the played clip's sound from its source's
      // waveform. Sound the importer reads itself is a plain stream that
      // draws none: the importer host's source of the same stream at its
      // own rate (an imported audio source) draws it instead.
      publishedAudio_ = audio;
      if (!file && !audio->GetWaveform()) {
        KWB::InterfaceRef<KWB::KWBUnknown> made;
        if (info_->GetSource(yulcore::utility::Guid(JQ::kMediaType_Audio), 0, privateData_,
                             audio->GetSampleRate(), u"", made) >= 0)
          if (auto imported = KWB::QueryRef<KZ::IAudioSource>(made.Get(), KZ::kIID_IAudioSource);
              imported && imported->GetWaveform())
            publishedAudio_ = imported;
      }
      PlayedClipAudio::Publish(path_, publishedAudio_);
    }
    switch (channelType_) {
      case 2:
        channelCount_ = 6;
        break;
      case 1:
        channelCount_ = 2;
        break;
      case 0:
        channelCount_ = 1;
        break;
      case 3:
        channelCount_ = 16;
        break;
      default:
        break;
    }
    audioFormat_.channels = 2;
    audioFormat_.rate = audioRate_.GetTicksPerFrame() > 0
                            ? static_cast<std::uint32_t>(kTicks / audioRate_.GetTicksPerFrame())
                            : 48000;
    audioFormat_.bits = 16;
    audioFormat_.bytesPerSample = 4;
    audioFormat_.sampleType = 3;
    audioFormat_.samplesAreFloat = 1;
  }
  {
    qd::os::CriticalSectionLock hold(infoLock_);
    mediaInfo_ = record;
  }
  opened_ = hasVideoSource_ || asyncVideoReady_.load();
  if (!opened_ || deliveredFourCC_ == 0) {
    opened_ = false;
    return kStatusCannotPlay;
  }
  return audioReady_ || !hasAudioSource_ ? kStatusReady : kStatusOpened;
}

void ImporterFileProducer::ReleaseFile() {
  if (!info_) return;
  if (auto file = KWB::QueryRef<JQ::Deprecated::IMediaFile>(info_.Get(), JQ::Deprecated::kIID_IMediaFile))
    file->Quiet(path_, privateData_);
}

std::int32_t ImporterFileProducer::GetMediaInfo(MediaInfo* info) {
  return FileProducerCB::GetMediaInfo(info);
}

std::int64_t ImporterFileProducer::GetDuration() {
  qd::os::CriticalSectionLock hold(infoLock_);
  return mediaInfo_.duration;
}

void ImporterFileProducer::StartAudioConform() {
  KWB::InterfaceRef<KWB::KWBUnknown> track = AudioTrack();
  if (!track) return;
  auto file = KWB::QueryRef<KZ::IAudioSourceFile>(track.Get(), KZ::kIID_IAudioSourceFile);
  if (!file) {
    // Read natively: nothing to conform.
    PostStatus(kStatusReady);
    return;
  }
  if (file->IsFinished(false)) {
    PostStatus(kStatusReady);
    return;
  }
  qd::os::CriticalSectionLock hold(conformThreadLock_);
  if (conformRunning_.load()) return;
  if (conform_.joinable()) conform_.join();
  conformStop_ = false;
  conformWake_.Reset();
  conformRunning_ = true;
  conform_ =
      std::thread([this, unknown = KWB::InterfaceRef<KWB::KWBUnknown>(file.Get())] { RunConform(unknown); });
}

void ImporterFileProducer::RunConform(KWB::InterfaceRef<KWB::KWBUnknown> unknown) {
  auto* file = static_cast<KZ::IAudioSourceFile*>(unknown.Get());
  file->Enqueue();
  for (;;) {
    if (file->IsFinished(false)) {
      PostStatus(kStatusReady);
      break;
    }
    if (conformStop_.load()) {
      file->Dequeue();
      break;
    }
    conformWake_.Wait(50);
  }
  conformRunning_ = false;
}

std::int32_t ImporterFileProducer::GetMetaData(std::vector<std::uint8_t>* metadata) {
  auto importer =
      KWB::QueryRef<JQ::Deprecated::IMediaMetaData>(info_.Get(), JQ::Deprecated::kIID_IMediaMetaData);
  if (!importer || metadata == nullptr) return kErrNoMetadata;
  YW::BinaryData packet;
  const std::int32_t result = importer->GetXMP(0, KWB::ImmutableString(), 0, packet);
  metadata->assign(packet.Data(), packet.Data() + packet.Size());
  return result;
}

std::int32_t ImporterFileProducer::SetMetaData(const std::vector<std::uint8_t>& metadata) {
  auto importer =
      KWB::QueryRef<JQ::Deprecated::IMediaMetaData>(info_.Get(), JQ::Deprecated::kIID_IMediaMetaData);
  if (!importer) return kErrNoMetadata;
  if (!importer->IsXMPWritable()) return kErrMetadataReadOnly;
  const YW::BinaryData packet(metadata.data(), static_cast<std::int32_t>(metadata.size()));
  return importer->SetXMP(0, KWB::ImmutableString(), 0, packet);
}

std::int32_t ImporterFileProducer::Prepare() {
  Touch();
  if (!opened_ || deliveredFourCC_ == 0) return com::E_FAIL;
  const MediaInfo info = [&] {
    qd::os::CriticalSectionLock hold(infoLock_);
    return mediaInfo_;
  }();
  qd::bitmap::bitmap_t format;
  format.width = info.width;
  format.height = info.height;
  format.fourcc = deliveredFourCC_;
  format.bytesPerPixel = qd::bitmap::BytesPerPixel(deliveredFourCC_);
  if (info.pixelAspectDenominator != 0 && info.height != 0)
    format.displayAspect =
        static_cast<float>(static_cast<double>(info.pixelAspectNumerator) * info.width /
                           (static_cast<double>(info.pixelAspectDenominator) * info.height));
  format.SetStride(16);
  mainStream_ = sourceDV_ ? static_cast<VideoStream*>(&dvStream_) : static_cast<VideoStream*>(&rawStream_);
  // A prepare again (an import analysis after the player let the clip go)
  // must not reformat a stream whose thread may still be decoding the last
  // frame of a play or a seek into the picture the new format resets: that
  // thread ends first, and the next start starts it again.
  mainStream_.load()->Stop();
  SetVideoStream(mainStream_);
  consumers_[0] = &audioStream_;
  if (consumerCount_ < 1) consumerCount_ = 1;
  mainStream_.load()->SetFormat(format, true);
  mainStream_.load()->SetFrameDuration(info.frameDuration);
  audioStream_.SetFormat(audioFormat_, true);
  return 0;
}

std::int32_t ImporterFileProducer::Unprepare() { return Unprepare(false); }

std::int32_t ImporterFileProducer::Unprepare(bool fromAnalysis) {
  StopConform();
  StopFetchThreads(fromAnalysis);
  consumers_[0] = nullptr;
  consumerCount_ = 0;
  mainStream_ = nullptr;
  SetVideoStream(nullptr);
  FlushQueues();
  ReleaseFile();
  return 0;
}

std::int32_t ImporterFileProducer::Start(std::int64_t position, std::int64_t length) {
  if (mainStream_ == nullptr || consumerCount_ < 1 || consumers_[0] == nullptr) return com::E_FAIL;
  qd::os::CriticalSectionLock hold(transportLock_);
  mainStream_.load()->SetDropWhenLate(true);
  mainStream_.load()->SetAnalysisFlag(true);
  presentationBase_ = length != 0 ? 0 : kTime_Invalid;
  StartAt(position, length, length != 0 ? kPlay : kSeek);
  return 0;
}

void ImporterFileProducer::StartAt(std::int64_t position, std::int64_t length, std::int32_t mode) {
  const std::int64_t aligned = yulmediatypes::AlignToFrame(std::max<std::int64_t>(position, 0), videoRate_);
  alignedStart_ = aligned;
  StopFetchThreads();
  FlushQueues();
  // Only once the fetch thread that stepped through the last play is gone.
  cadence_.Reset();
  endReported_ = false;
  if (VideoStream* stream = mainStream_.load()) processedBase_ = stream->ProcessedCount();
  deliveredToMain_ = 0;
  mode_ = mode;
  // The streams first: a seek's one frame goes straight to the main stream,
  // which would drop it while its queue is still closed.
  if (mode != kAnalysis) Producer::Start(aligned, length);
  StartFetchThreads(aligned, length, nullptr);
}

void ImporterFileProducer::Stop() {
  profiler_.Stop();
  {
    qd::os::CriticalSectionLock hold(transportLock_);
    StopFetchThreads();
    FlushQueues();
  }
  Producer::Stop();
}

void ImporterFileProducer::StartFetchThreads(std::int64_t start, std::int64_t length, PosterFrameSink* sink) {
  const std::int32_t mode = mode_.load();
  // Sound only plays; a seek leaves it out (the monitor layer's scrub sound
  // is not handed to this layer).
  const bool video = hasVideoSource_;
  const bool audio = hasAudioSource_ && mode != kPoster && mode != kSeek;
  // The threads count as running before the stop is lifted: a presenter
  // that found the queues empty, no fetch thread running and no stop in
  // between would take the start for the clip's end and stop the play.
  if (video) videoRunning_ = true;
  if (audio) audioRunning_ = true;
  fetchStop_ = false;
  analysisStop_ = false;
  analysisWake_.Reset();
  const std::int64_t end = start + length;
  asyncVideoReady_ = false;
  if (video) {
    profiler_.Restart();
    videoEvent_.Set();
    qd::os::CriticalSectionLock hold(videoThreadLock_);
    video_ =
        std::thread([this, media = videoMedia_, start, end, sink] { RunVideo(media, start, end, sink); });
  }
  if (audio) {
    audioEvent_.Set();
    qd::os::CriticalSectionLock hold(audioThreadLock_);
    audio_ = std::thread([this, media = audioMedia_, start, end] { RunAudio(media, start, end); });
  }
}

void ImporterFileProducer::Join(std::thread& thread, qd::os::CriticalSection& lock) {
  qd::os::CriticalSectionLock hold(lock);
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

void ImporterFileProducer::StopConform() {
  conformStop_ = true;
  conformWake_.Set();
  Join(conform_, conformThreadLock_);
}

void ImporterFileProducer::StopFetchThreads(bool fromAnalysis) {
  fetchStop_ = true;
  analysisStop_ = true;
  analysisWake_.Set();
  audioEvent_.Set();
  videoEvent_.Set();
  Join(audio_, audioThreadLock_);
  Join(video_, videoThreadLock_);
  // The analysis thread stops the fetch threads itself when it ends; it
  // must not wait for itself, nor for a stopper that waits for it.
  if (!fromAnalysis) Join(analysis_, analysisThreadLock_);
  mode_ = kIdle;
}

void ImporterFileProducer::FlushQueues() {
  {
    qd::os::CriticalSectionLock hold(videoLock_);
    for (Buffer* buffer : videoQueue_) buffer->Unuse();
    videoQueue_.clear();
  }
  qd::os::CriticalSectionLock hold(audioLock_);
  for (Buffer* buffer : audioQueue_) buffer->Unuse();
  audioQueue_.clear();
}

void ImporterFileProducer::RunVideo(KWB::InterfaceRef<JQ::Deprecated::IMedia> media, std::int64_t start,
                                    std::int64_t end, PosterFrameSink* sink) {
  try {
    KWB::InterfaceRef<KWB::KWBUnknown> track = media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video));
    if (!track) throw KWB::NullInterfaceException();
    auto source = Require<JQ::Deprecated::IVideoSource>(track.Get(), JQ::Deprecated::kIID_IVideoSource);
    const std::int32_t width = rect_[2] - rect_[0], height = rect_[3] - rect_[1];
    std::int64_t t = start;
    videoEvent_.Wait(qd::os::kInfinite);
    // The window's end lies past its last frame; a seek's window is the one
    // frame at its start.
    while (!fetchStop_.load() && (t < end || (t == start && start == end))) {
      YW::VideoFrameRef frame;
      const auto begun = std::chrono::steady_clock::now();
      // A DV frame goes to the DV stream as the bytes it is: read straight
      // into the buffer that carries it there.
      Buffer* filled =
          sourceDV_ && mode_.load() != kPoster ? TakeDVFrameBuffer(frame, width, height) : nullptr;
      const auto asked = std::chrono::steady_clock::now();
      if ((filled != nullptr || PQ::CreateVideoFrame(frame, sourceFormat_, width, height, aspect_) == 0) &&
          source->GetFrame(t, YW::BinaryData(), 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0, false,
                           false, false, false, 1.0) >= 0) {
        const auto got = std::chrono::steady_clock::now();
        getFrameNanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(got - asked).count();
        if (mode_.load() == kPoster) {
          MakePosterFrame(frame, sink);
        } else if (Buffer* buffer = MakeVideoBuffer(t, frame, filled)) {
          if (buffer == filled) filled = nullptr;
          QueueVideoFrame(buffer);
        }
        // Taking a buffer to read into is this thread's work too.
        fetchWorkNanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                               (std::chrono::steady_clock::now() - got) + (asked - begun))
                               .count();
      }
      if (filled != nullptr) filled->Unuse();
      t = yulmediatypes::AddFrames(t, cadence_.NextStep(), videoRate_);
      videoEvent_.Wait(qd::os::kInfinite);
    }
  } catch (const KWB::NullInterfaceException&) {
  }
  videoRunning_ = false;
}

void ImporterFileProducer::RunAudio(KWB::InterfaceRef<JQ::Deprecated::IMedia> media, std::int64_t start,
                                    std::int64_t end) {
  try {
    const std::uint32_t outputs =
        channelCount_ == 1 ? 2u : static_cast<std::uint32_t>(std::max(channelCount_, 2));
    KWB::InterfaceRef<KWB::KWBUnknown> track = AudioTrackOf(media);
    if (!track) throw KWB::NullInterfaceException();
    auto source = Require<KZ::IAudioSource>(track.Get(), KZ::kIID_IAudioSource);
    KZ::AudioBuffer samples(16, true);
    const std::uint32_t channels = static_cast<std::uint32_t>(std::max(channelCount_, 0));
    if (channels > 0) samples.Init(channels, kAudioBlockFrames);
    const std::int64_t step = static_cast<std::int64_t>(kAudioBlockFrames) * audioRate_.GetTicksPerFrame();
    std::int64_t t = start;
    audioEvent_.Wait(qd::os::kInfinite);
    while (!fetchStop_.load() && (t < end || (t == start && start == end)) && step > 0) {
      if (channels == 0 || source->GetAudio(privateData_, samples, t, false) >= 0) {
        if (Buffer* buffer = TakeBuffer(outputs * 6400)) {
          buffer->time = t;
          buffer->duration = step;
          buffer->audioFormat = audioFormat_;
          buffer->audioFormat.samplesAreFloat = 1;
          buffer->sampleData = buffer->Data();
          buffer->sampleCount = kAudioBlockFrames;
          std::memset(buffer->Data(), 0, buffer->Size());
          WriteStereoBlock(samples, channels, reinterpret_cast<float*>(buffer->Data()));
          qd::os::CriticalSectionLock hold(audioLock_);
          audioQueue_.push_back(buffer);
        }
      }
      t += step;
      audioEvent_.Wait(qd::os::kInfinite);
    }
  } catch (const KWB::NullInterfaceException&) {
  }
  audioRunning_ = false;
}

BufferManager::Buffer* ImporterFileProducer::TakeBuffer(std::uint32_t size) {
  // From this producer's share of the pool when it is attached to one: the
  // memory of the frames shown comes back through its free list instead of
  // being mapped afresh for every frame.
  Buffer* buffer = GetBuffer(size);
  const bool used = buffer->Use() == 0;
  // Its uses hold it from here on.
  buffer->Release();
  if (used) return buffer;
  // A dry pool (a recording holds it) costs no frame: memory of its own, as
  // a producer outside a pool has.
  buffer = new Buffer(size);
  if (buffer->Use() == 0) return buffer;
  buffer->Release();
  return nullptr;
}

BufferManager::Buffer* ImporterFileProducer::TakeDVFrameBuffer(YW::VideoFrameRef& frame, std::int32_t width,
                                                               std::int32_t height) {
  const std::int64_t bytes = PQ::VideoFrameBytes(sourceFormat_, width, height);
  if (bytes <= 0 || bytes > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  Buffer* buffer = TakeBuffer(static_cast<std::uint32_t>(bytes));
  if (buffer == nullptr) return nullptr;
  // The frame's own use keeps the memory for as long as anybody holds the
  // frame, whether or not the buffer went to the stream.
  if (buffer->Use() != 0) {
    buffer->Unuse();
    return nullptr;
  }
  if (PQ::CreateVideoFrameOver(frame, sourceFormat_, width, height, aspect_, buffer->Data(), bytes,
                               [buffer] { buffer->Unuse(); }) != 0) {
    buffer->Unuse();
    return nullptr;
  }
  return buffer;
}

BufferManager::Buffer* ImporterFileProducer::MakeVideoBuffer(std::int64_t time,
                                                             const YW::VideoFrameRef& frame, Buffer* filled) {
  auto memory = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!memory || !layout || memory->GetPixels() == nullptr) return nullptr;
  const YW::Rect bounds = frame->GetBounds();
  const std::int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return nullptr;
  MediaInfo info;
  {
    qd::os::CriticalSectionLock hold(infoLock_);
    info = mediaInfo_;
  }
  qd::bitmap::bitmap_t picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.fourcc = deliveredFourCC_;
  picture.bytesPerPixel = qd::bitmap::BytesPerPixel(deliveredFourCC_);
  if (info.pixelAspectDenominator != 0)
    picture.displayAspect = static_cast<float>(static_cast<double>(info.pixelAspectNumerator) * width /
                                               (static_cast<double>(info.pixelAspectDenominator) * height));
  std::size_t size;
  const auto stored = static_cast<std::size_t>(memory->GetBufferSize());
  if (sourceDV_) {
    size = stored;
    picture.rowBytes[0] = 2 * width;
  } else if (sourcePlanar_) {
    const std::size_t chroma =
        static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
    size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 2 * chroma;
  } else {
    picture.rowBytes[0] = static_cast<std::int32_t>(picture.bytesPerPixel) * width;
    size = static_cast<std::size_t>(picture.rowBytes[0]) * static_cast<std::size_t>(height);
  }
  // A buffer the frame was read into already holds its bytes.
  const bool readInto = filled != nullptr && filled->Data() == memory->GetPixels() && filled->Size() >= size;
  Buffer* buffer = readInto ? filled : TakeBuffer(static_cast<std::uint32_t>(size));
  if (buffer == nullptr) return nullptr;
  std::uint8_t* out = buffer->Data();
  if (sourceDV_) {
    if (!readInto) std::memcpy(out, memory->GetPixels(), size);
  } else if (sourcePlanar_) {
    // Plane by plane, row by row from the frame's own row bytes into the
    // renderer's tight planes.
    void* planes[3] = {};
    std::int32_t rows[3] = {};
    IR_GetPlanarBuffers(out, sourceIRFormat_, width, height, planes, rows);
    for (int p = 0; p < 3; ++p) {
      const std::uint8_t* from = memory->GetPlane(p);
      const std::int32_t fromRow = layout->GetPlaneRowBytes(p);
      const std::int32_t planeWidth = p == 0 ? width : (width + 1) / 2;
      const std::int32_t planeHeight = p == 0 ? height : (height + 1) / 2;
      if (from == nullptr || planes[p] == nullptr) continue;
      for (std::int32_t y = 0; y < planeHeight; ++y)
        std::memcpy(static_cast<std::uint8_t*>(planes[p]) + static_cast<std::ptrdiff_t>(y) * rows[p],
                    from + static_cast<std::ptrdiff_t>(y) * fromRow, static_cast<std::size_t>(planeWidth));
      picture.planes[p] = static_cast<std::uint8_t*>(planes[p]);
      picture.rowBytes[p] = rows[p];
    }
  } else {
    // Packed rows: the frame's rows may be padded; the buffer's are tight.
    const std::int32_t fromRow = layout->GetRowBytes();
    const std::size_t rowBytes = static_cast<std::size_t>(picture.rowBytes[0]);
    if (static_cast<std::size_t>(fromRow) < rowBytes ||
        stored < static_cast<std::size_t>(fromRow) * static_cast<std::size_t>(height - 1) + rowBytes) {
      buffer->Unuse();
      return nullptr;
    }
    for (std::int32_t y = 0; y < height; ++y)
      std::memcpy(out + static_cast<std::size_t>(y) * rowBytes,
                  memory->GetPixels() + static_cast<std::ptrdiff_t>(y) * fromRow, rowBytes);
  }
  picture.planes[0] = out;
  picture.flags = qd::bitmap::bitmap_t::kNotOwned;
  buffer->videoFormat = std::move(picture);  // the description only: the pixels stay the buffer's
  buffer->time = time;
  buffer->duration = videoRate_.GetTicksPerFrame();
  buffer->dataSize = static_cast<std::uint32_t>(size);
  return buffer;
}

void ImporterFileProducer::MakePosterFrame(const YW::VideoFrameRef& frame, PosterFrameSink* sink) {
  if (sink == nullptr) return;
  auto memory = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!memory || !layout || memory->GetPixels() == nullptr) return;
  // The frame's own size and row bytes: a frame of another size than the
  // clip's is read within itself.
  const YW::Rect bounds = frame->GetBounds();
  const std::int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  const std::uint32_t format = PQ::JQPixelFormatToIRPixelFormat(frame->GetPixelFormat());
  const std::int32_t sourceRowBytes =
      sourceDV_ ? static_cast<std::int32_t>(memory->GetBufferSize()) : layout->GetRowBytes();
  qd::bitmap::bitmap_t poster;
  poster.width = 64;
  poster.height = 48;
  poster.fourcc = fmt::X8R8G8B8;
  poster.bytesPerPixel = 4;
  poster.flags = qd::bitmap::bitmap_t::kBottomUp;
  poster.displayAspect = 1.0f;
  poster.SetStride(16);
  if (!poster.Allocate()) return;
  if (IR_ScaleConvert(memory->GetPixels(), sourceRowBytes, width, height, format, 0, poster.planes[0], 64 * 4,
                      64, 48, 12, 0, 4) >= 0)
    sink->OnPosterFrame(poster);
  poster.Free();
}

void ImporterFileProducer::HoldFetch(qd::os::Event& event) {
  event.Reset();
  // A stop that set the event after this thread looked at the flag must not
  // be undone: the fetch thread would wait for ever.
  if (fetchStop_.load()) event.Set();
}

std::size_t ImporterFileProducer::QueuedVideoBuffers() {
  qd::os::CriticalSectionLock hold(videoLock_);
  return videoQueue_.size();
}

std::size_t ImporterFileProducer::QueuedAudioBuffers() {
  qd::os::CriticalSectionLock hold(audioLock_);
  return audioQueue_.size();
}

bool ImporterFileProducer::MainStreamBusy() const {
  const VideoStream* stream = mainStream_.load();
  return stream != nullptr && deliveredToMain_.load() > stream->ProcessedCount() - processedBase_.load();
}

void ImporterFileProducer::DeliverToMainStream(Buffer* buffer) {
  ++deliveredToMain_;
  mainStream_.load()->Deliver(buffer);
}

void ImporterFileProducer::QueueVideoFrame(Buffer* buffer) {
  if (mode_.load() == kSeek) {
    // A seek shows its one frame at once, bypassing the queue.
    VideoStream* stream = mainStream_;
    if (stream != nullptr) {
      stream->FlushQueues();
      stream->FrameDone().Reset();
      DeliverToMainStream(buffer);
      stream->FrameDone().Wait(500);
      stream->SetPresentTime(buffer->time);
      stream->PresentUntil(buffer->time, VideoStream::kPresentAtPresentTime);
      lastPresented_ = buffer->time;
    }
    if (ControllerItem* item = GetController()) {
      item->PostEvent(&ControllerItem::ItemListener::OnSeekCompleted, buffer->time, buffer->time);
      // Paused through the delayer: the caller of the seek may hold the
      // item's lock while it waits for this thread.
      if (delayer_ != nullptr)
        delayer_->PostFunction([hold = qd::RefCountedPtr<ControllerItem>(item)] { hold->Pause(); }, nullptr,
                               item);
    }
    buffer->Unuse();
    return;
  }
  qd::os::CriticalSectionLock hold(videoLock_);
  videoQueue_.push_back(buffer);
}

void ImporterFileProducer::EndOfClip() {
  if (endReported_.exchange(true)) return;
  if (ControllerItem* item = GetController()) item->Stop();
  Stop();
}

void ImporterFileProducer::PresentVideoUntil(std::int64_t t) {
  if (fetchStop_.load() || mainStream_ == nullptr) return;
  if (presentationBase_.load() == kTime_Invalid) {
    {
      qd::os::CriticalSectionLock hold(videoLock_);
      if (videoQueue_.size() < kQueueLimit) return;
    }
    presentationBase_ = t;
  }
  const std::int64_t base = presentationBase_.load();
  bool empty;
  {
    qd::os::CriticalSectionLock video(videoLock_);
    qd::os::CriticalSectionLock audio(audioLock_);
    empty = videoQueue_.empty() && audioQueue_.empty();
  }
  if (empty && !FetchThreadsRunning()) {
    // The last frame is shown before the item stops: the stream may still
    // be decoding it.
    Producer::PresentVideoUntil(t);
    if (!MainStreamBusy()) EndOfClip();
    return;
  }
  Buffer* frame = nullptr;
  {
    qd::os::CriticalSectionLock hold(videoLock_);
    if (!videoQueue_.empty() && videoQueue_.front()->time <= t - base - kAudioLead) {
      frame = videoQueue_.front();
      videoQueue_.pop_front();
    }
    if (videoQueue_.size() < kQueueLimit)
      videoEvent_.Set();
    else
      HoldFetch(videoEvent_);
  }
  Buffer* block = nullptr;
  {
    qd::os::CriticalSectionLock hold(audioLock_);
    if (!audioQueue_.empty() && audioQueue_.front()->time <= t - base) {
      block = audioQueue_.front();
      audioQueue_.pop_front();
    }
    if (audioQueue_.size() < kQueueLimit)
      audioEvent_.Set();
    else
      HoldFetch(audioEvent_);
  }
  if (block != nullptr) {
    audioStream_.DeliverSamples(block->Data(), kAudioBlockFrames, block->time);
    block->Unuse();
  }
  if (frame != nullptr) {
    profiler_.Count();
    const std::int32_t count = profiler_.GetCount();
    const double rate = static_cast<double>(kTicks) / static_cast<double>(videoRate_.GetTicksPerFrame());
    if (count >= cadence_.lastChange + 50 &&
        rate * FrameSkipCadence::ShownFraction(cadence_.Level()) * 0.9 > profiler_.Rate()) {
      cadence_.lastChange = count;
      cadence_.Raise();
    }
    const std::int64_t time = frame->time;
    DeliverToMainStream(frame);
    lastPresented_ = time;
    if (ControllerItem* item = GetController())
      item->PostEvent(&ControllerItem::ItemListener::OnFramePresented, time, time);
    frame->Unuse();
  }
  Producer::PresentVideoUntil(t);
}

std::int32_t ImporterFileProducer::GetPosterFrame(qd::iconCache::IIconCacheSink*, std::int64_t) {
  return static_cast<std::int32_t>(0x80004001u);
}

std::int32_t ImporterFileProducer::GetPosterFrame(PosterFrameSink* sink, std::int64_t time) {
  const std::int64_t duration = GetDuration();
  if (time < 0) time = 0;
  if (time > duration) time = duration - videoRate_.GetTicksPerFrame();
  if (time < 0) time = 0;
  time = yulmediatypes::AlignToFrame(time, videoRate_);
  qd::os::CriticalSectionLock hold(transportLock_);
  StopFetchThreads();
  FlushQueues();
  mode_ = kPoster;
  StartFetchThreads(time, 0, sink);
  return 0;
}

std::int32_t ImporterFileProducer::StartImportAnalysis(std::uint32_t cookie,
                                                       ImportAnalysisStatusListener* listener,
                                                       RecorderListener* progress, std::int64_t, std::int64_t,
                                                       std::int64_t, AudioStreamAnalyzer* audioAnalyzer,
                                                       VideoStreamAnalyzer* videoAnalyzer) {
  analysisListeners_.RemoveAll();
  if (progress != nullptr) analysisListeners_.AddListener(progress);
  if (Prepare() != 0 || mainStream_ == nullptr) return 0;
  qd::os::CriticalSectionLock hold(transportLock_);
  StopFetchThreads();
  cookie_ = cookie;
  statusListener_ = listener;
  lastPresented_ = 0;
  delete analysisDestination_;
  analysisDestination_ = new VideoAnalysisDestination;
  const std::int64_t end = GetDuration();
  if (videoAnalyzer != nullptr) videoAnalyzer->AddRef();
  if (videoAnalyzer_ != nullptr) videoAnalyzer_->Release();
  videoAnalyzer_ = videoAnalyzer;
  mainStream_.load()->SetAnalyzer(videoAnalyzer, videoAnalyzer != nullptr);
  mainStream_.load()->SetDropWhenLate(false);
  mainStream_.load()->SetAnalysisFlag(true);
  mainStream_.load()->AddDestination(analysisDestination_);
  mainStream_.load()->Start();
  if (audioAnalyzer != nullptr) {
    audioAnalyzer->AddRef();
    audioAnalyzer->ResetChecks(0);
  }
  if (audioAnalyzer_ != nullptr) audioAnalyzer_->Release();
  audioAnalyzer_ = audioAnalyzer;
  audioStream_.SetAnalyzer(audioAnalyzer);
  StartAt(0, end, kAnalysis);
  qd::os::CriticalSectionLock threadHold(analysisThreadLock_);
  analysisRunning_ = true;
  analysis_ = std::thread([this, end] { RunAnalysis(0, end); });
  return 0;
}

void ImporterFileProducer::PostProgress(std::int64_t time) {
  if (delayer_ == nullptr) return;
  const std::uint32_t cookie = cookie_;
  qd::RefCountedPtr<ImporterFileProducer> self(this);
  delayer_->PostFunction([self, time, cookie] {
    self->analysisListeners_.Notify(&RecorderListener::OnAnalysisProgress, time, cookie);
  });
}

void ImporterFileProducer::RunAnalysis(std::int64_t start, std::int64_t) {
  if (statusListener_ != nullptr) statusListener_->OnImportAnalysisStatus(cookie_, 0, start);
  VideoStream* stream = mainStream_;
  const std::int64_t frameTicks = videoRate_.GetTicksPerFrame();
  std::int64_t videoTime = start;
  std::int64_t reported = -1;
  auto waiting = [&] { return deliveredToMain_.load() - (stream->ProcessedCount() - processedBase_.load()); };

  for (;;) {
    Buffer* frame = nullptr;
    if (waiting() < 5) {
      qd::os::CriticalSectionLock hold(videoLock_);
      if (videoQueue_.size() > 3)
        HoldFetch(videoEvent_);
      else
        videoEvent_.Set();
      if (!videoQueue_.empty()) {
        frame = videoQueue_.front();
        videoQueue_.pop_front();
        videoTime = frame->time;
      }
    }
    Buffer* block = nullptr;
    {
      qd::os::CriticalSectionLock hold(audioLock_);
      if (audioQueue_.size() > 3)
        HoldFetch(audioEvent_);
      else
        audioEvent_.Set();
      // The sound runs at most four frames ahead of the picture.
      if (!audioQueue_.empty() && audioQueue_.front()->time <= videoTime + 4 * frameTicks) {
        block = audioQueue_.front();
        audioQueue_.pop_front();
      }
    }
    std::int64_t progress = -1;
    if (block != nullptr) {
      audioStream_.DeliverSamples(block->Data(), kAudioBlockFrames, block->time);
      progress = block->time;
      block->Unuse();
    }
    if (frame != nullptr) {
      const std::int64_t time = frame->time;
      DeliverToMainStream(frame);
      stream->PresentUntil(time, VideoStream::kPresentDue);
      frame->Unuse();
      if (progress < 0) progress = time;
    }
    // The sound may run up to four frames ahead of the picture: a pass with
    // only a picture would otherwise report a time before the last one.
    if (progress > reported) {
      reported = progress;
      PostProgress(progress);
    }
    if (analysisStop_.load()) break;
    bool empty;
    {
      qd::os::CriticalSectionLock video(videoLock_);
      qd::os::CriticalSectionLock audio(audioLock_);
      empty = videoQueue_.empty() && audioQueue_.empty();
    }
    if (empty && !FetchThreadsRunning()) break;
    // Idle until the stream takes a frame, or at once when told to stop: a
    // stopper may be the very thread that drives the process clock.
    if (frame == nullptr && block == nullptr) analysisWake_.Wait(5);
  }
  // Let the stream finish what it was given, a second at most; a stopped
  // pass leaves it.
  for (int i = 0; i < 20 && waiting() > 0 && !analysisStop_.load(); ++i) analysisWake_.Wait(50);
  const bool stopped = analysisStop_.load();
  stream->RemoveDestination(analysisDestination_);
  stream->SetAnalyzer(nullptr, false);
  audioStream_.SetAnalyzer(nullptr);
  if (!stopped) {
    FlushQueues();
    Unprepare(true);
  }
  ImportAnalysisStatusListener* listener = statusListener_;
  statusListener_ = nullptr;
  analysisRunning_ = false;
  if (listener != nullptr) listener->OnImportAnalysisStatus(cookie_, stopped ? 2 : 3, lastPresented_.load());
}

}  // namespace qd::ctrl
