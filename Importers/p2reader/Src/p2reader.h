#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImporterFrame/CvImportModule.h"
#include "MediaFile.h"
#include "MxfHelpers.h"
#include "TrimmedCopy.h"
#include "avcintra/AVCIntra.h"
#include "hostsuites/HostSuiteTables.h"
#include "mxfsdk/FileDataSource.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace p2reader {

// Where a file's essence lies, found once per open file.
struct EssenceCache {
  bool found = false;
  MXF::SDK::KLVPacket element;
  std::int64_t duration = 0;
  std::uint64_t unit = 0;  // the index's edit unit byte count, 0 without one
};

struct ClipFrames;

// One clip file of a shot. Copies share the open files.
struct Segment {
  std::u16string path;  // the video essence file; for a clip without video its channel-0 audio file
  std::int32_t index = 0;
  bool audioFile = false;
  std::uint32_t firstFrame = 0;
  std::uint32_t frameCount = 0xFFFFFFFFu;  // all ones when the clip stands alone
  std::int64_t audioLength = 0;
  std::int64_t soundFrames = 0;  // of audioLength, what the clip plays (no longer than its pictures)
  std::shared_ptr<MXF::SDK::DataIO::File::FileDataSource> videoSource;
  MetadataPtr videoMetadata;
  std::shared_ptr<MXF::SDK::DataIO::File::FileDataSource> audioSource;
  int audioChannel = -1;  // the channel audioSource holds
  MetadataPtr audioMetadata;
  std::shared_ptr<MXF::SDK::MXFIO::Reader2> videoReader;
  std::shared_ptr<MXF::SDK::MXFIO::Reader2> audioReader;
  std::shared_ptr<EssenceCache> videoEssence;  // with videoReader
  std::shared_ptr<EssenceCache> audioEssence;  // with audioReader
};

// The longest shot walked: a card whose clips lead on for ever (or in a
// circle) ends its shot here.
inline constexpr std::size_t kMaxShotClips = 1000;

// One opened P2 clip (a shot of one or more clip files) for the host. The
// host calls it from one thread at a time.
class p2reader : public ImporterFrame::CvImportModule<p2reader> {
 public:
  p2reader();
  ~p2reader() override;

  static const ImporterFrame::ImportSelectorTable<p2reader>& SelectorTable();

  static std::int32_t Init(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);
  static std::int32_t Shutdown(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);
  static std::int32_t GetIndFormat(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);
  static std::int32_t GetSubTypeNames(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);

  static std::int32_t QueryContentState(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);
  static std::int32_t DeleteFile(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);

  std::int32_t CopyFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t OpenFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t QuietFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CloseFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetPreferredFrameSize(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetSourceVideo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t ImportAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t ResetSequentialAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetSequentialAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetAnalysisText(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetTimeInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t SetTimeInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetRecordDateTime(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CheckTrim(std::intptr_t param1, std::intptr_t param2);
  std::int32_t TrimFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CreateAsyncImporter(std::intptr_t param1, std::intptr_t param2);

  // The shot's segments from one of its essence files (the file list and
  // tests use it on a fresh instance).
  void BuildSegments(const std::u16string& path);
  const std::vector<Segment>& Segments() const { return segments_; }
  static bool OpenSegment(Segment& segment);
  static bool OpenSegmentAudio(Segment& segment, int channel);
  static void CloseSegment(Segment& segment);
  static MetadataPtr SegmentVideoMetadata(Segment& segment);
  static MetadataPtr SegmentAudioMetadata(Segment& segment);

 private:
  // A copy's progress, for the file copies' progress function.
  struct CopyState {
    const ImporterCopyRecord* record;
    std::uint32_t totalFrames;
    std::uint32_t doneFrames;
    std::uint32_t segmentFrames;
  };
  static bool CopyProgress(double fraction, void* context);
  void CollectCardRoots(const std::u16string& path);
  // The walk from the top clip; true when it met the clip of `globalClipId`.
  bool WalkChain(const std::u16string& start, const std::u16string& globalClipId);
  Segment* FindSegmentForFrame(std::uint32_t frame);
  Segment* FindSegmentForSample(std::int64_t* position);
  void AcquireSuites();
  void ReleaseSuites();
  std::int32_t VideoInformation(unsigned char* info);
  std::int32_t AudioInformation(const std::u16string& path, unsigned char* info);
  void ReadFirstFrameSubcode();
  // The AVC-Intra stream's aspect ratio from its first frame.
  void ReadFirstFrameAspect();
  void DisposeDecoder();
  // Tells an AVC-Intra decoder the clip's class, size, scan and rate.
  void SetDecoderFormat(AVCIDecoderState& decoder) const;
  // The pixel aspect ratio of every picture buffer of a DV clip.
  yulmediatypes::PixelAspectRatio FramePixelAspect() const;
  // The frame tables' row and native picture of the open clip.
  ClipFrames Frames() const;
  double FirstFrameRate();
  std::int32_t ReadAudioFrames(std::int64_t position, std::int64_t count, std::uint8_t* into,
                               std::int64_t* read);
  std::u16string ClipDocumentPath() const;
  // The new files of a trim for one segment (none when the range misses
  // it); the audio writer answers 6 when the segment has no such channel.
  void WriteVideoEssence(Segment& segment, const std::u16string& destination,
                         const ImporterTrimRecord& record, TrimFiles& files);
  std::int32_t WriteAudioEssence(Segment& segment, std::int64_t firstSampleOfSegment,
                                 const std::u16string& destination, const ImporterTrimRecord& record,
                                 int channel, bool noVideo, TrimFiles& files);

  std::vector<std::u16string> cardRoots_;
  std::vector<Segment> segments_;
  avireader::AudioConverter audioConverter_;
  std::atomic<bool> busy_{false};
  bool audioOnly_ = false;
  std::int64_t sequentialPosition_ = 0;
  std::int32_t fileReference_ = 0;
  std::int32_t streamIndex_ = 0;
  // The AVC-Intra decoder, for every clip (a DV one too, which never uses it).
  AVCIDecoderState* decoder_ = nullptr;
  bool isAvcIntra_ = false;
  bool fullRaster_ = false;
  bool interlaced_ = false;
  std::int32_t avcClass_ = 0;
  std::int64_t ticksPerSecond_ = 0;
  std::int64_t ticksPerFrameStored_ = 0;
  std::int64_t ticksPerFrame_ = 0;
  std::uint32_t frameBytes_ = 120000;
  std::int32_t width_ = 0, height_ = 0;
  std::uint32_t pixelFormat_;
  std::int32_t formatNumber_ = 1;
  bool widescreen_ = false;
  bool pulldownFound_ = false;
  bool subcodeRead_ = false;
  std::uint8_t pulldownAdvanced_ = 0;
  std::int32_t pulldownPhase_ = 0;
  bool doubleNumbering_ = false;
  float sampleRate_ = 0;
  std::int32_t bytesPerSample_ = 2;
  std::int32_t nativeWidth_ = 0, nativeHeight_ = 0;
  std::int32_t pixelAspectNum_ = 0, pixelAspectDen_ = 0;  // AVC-Intra
  std::uint32_t totalFrames_ = 0;
  std::int64_t clipFrames_ = 0;  // frames of the pictures at the essence rate
  MXF::SDK::Types::Rational editRate_{1, 1};

  const CvBasicSuite* basic_ = nullptr;
  const CvCPixCreator2Suite* creatorSuite_ = nullptr;
  const CvCPixSuite* cpixSuite_ = nullptr;
  const CvCPix2Suite* cpix2Suite_ = nullptr;
  const CvTimeSuite* timeSuite_ = nullptr;
  const CvLegacySuite* legacySuite_ = nullptr;
};

}  // namespace p2reader
