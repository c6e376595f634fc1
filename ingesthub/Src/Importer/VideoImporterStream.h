#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "FileInformation.h"
#include "ImporterInstanceLink.h"
#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/Source.h"
#include "VideoSourceFrameCache.h"
#include "yulcore/Guid.h"

namespace QV {

// {9986FB57-E57D-4444-9ACF-1E2BDD7FB278}
inline constexpr com::GUID kCLSID_VideoImporterStream{
    0x9986FB57, 0xE57D, 0x4444, {0x9A, 0xCF, 0x1E, 0x2B, 0xDD, 0x7F, 0xB2, 0x78}};

// What a video stream is made from, beside the file information.
struct VideoStreamSetup {
  yulmediatypes::PixelAspectRatio pixelAspectRatio{};  // corrected by the importer
  yulmediatypes::FrameRate interpretationFrameRate = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::FrameRate interpretationAudioRate = yulmediatypes::kFrameRate_Zero;
  JQ::FrameRect interpretationRect{};
  yulmediatypes::PixelAspectRatio interpretationPixelAspectRatio{};
  YW::BinaryData settings;  // handed to the frame-size queries
  yulcore::utility::Guid contentState;
  std::int32_t fileIndex = 0;
  bool isLegacy = false;
  bool skipUnquiet = false;
  bool hasAudio = false;
  std::int32_t stillCount = 0;
};

// The video stream of one file of an opened importer: its picture facts,
// the pixel formats and native sizes the plug-in offers, the negotiation of
// a requested frame format, and frames fetched from the shared frame cache,
// the frames the plug-in's asynchronous importer read ahead, the plug-in's
// own frames (selector 47) or the plug-in drawing into the caller's frame
// (selector 5). Any thread may call;
// the plug-in calls hold the instance's lock, and fetches an unquiet period.
class INGESTHUB_API VideoImporterStream final : public YW::ISource,
                                                public JQ::Deprecated::IVideoSource,
                                                public JQ::Deprecated::IRollCrawlVideoSource,
                                                public JQ::Deprecated::IAsyncVideoSource {
 public:
  // A plug-in that never ends its list of formats or sizes is not asked
  // beyond this many answers.
  static constexpr std::int32_t kMaxListAnswers = 256;

  static VideoImporterStream* Create() { return new VideoImporterStream; }
  void Initialize(const FileInformation& info, const KWB::InterfaceRef<ImporterInstanceLink>& instance,
                  const VideoStreamSetup& setup);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // YW::ISource
  yulmediatypes::TickTime GetDuration() override { return duration_; }
  std::uint32_t GetSourceState() override { return sourceState_; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override;
  void SetFieldType(yulmediatypes::FieldType type) override { fieldType_ = type; }

  // IVideoSource
  yulmediatypes::FrameRate GetFrameRate() override { return frameRate_; }
  JQ::FrameRect GetFrameBounds() override { return frameBounds_; }
  std::int32_t GetPreferredFrameRectCount(const yulmediatypes::PixelFormat& format) override;
  JQ::FrameRect GetPreferredFrameRect(const yulmediatypes::PixelFormat& format, std::int32_t index) override;
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return pixelAspectRatio_; }
  bool IsPixelAspectRatioGuessed() override { return pixelAspectRatioGuessed_; }
  yulmediatypes::FieldType GetFieldType() override { return fieldType_; }
  yulmediatypes::FieldType GetDisplayFieldType() override { return GetFieldType(); }
  bool IsFieldTypeGuessed() override { return fieldTypeGuessed_; }
  yulmediatypes::AlphaChannel GetAlphaKind() override { return alphaKind_; }
  bool IsAlphaInverted() override { return invertAlpha_; }
  bool IsAlphaKind3() override { return alphaKind_ == 3; }
  std::uint32_t GetMatteColor() override { return matteColor_; }
  bool IsAlphaGuessed() override { return alphaGuessed_; }
  void GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) override;
  void GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) override;
  bool IsStillSequence() override { return stillCount_ > 1; }
  std::uint32_t GetSubtype() override { return subtype_; }
  std::u16string GetSubtypeName() override;
  bool CanDoContinuousTime() override;
  std::int32_t GetFrame(yulmediatypes::TickTime time, const YW::BinaryData& settings,
                        yulmediatypes::TickTime rangeStart, yulmediatypes::TickTime rangeEnd,
                        const YW::VideoFrameRef& destination, yulmediatypes::RenderQuality quality,
                        std::int32_t field, bool deinterlace, bool opaqueAlpha, bool invertAlpha,
                        bool removePulldown, double speed) override;
  bool GetFlag25() override { return flag25_; }
  std::int32_t GetFrameEx(yulmediatypes::TickTime time, const YW::BinaryData& settings,
                          yulmediatypes::TickTime rangeStart, yulmediatypes::TickTime rangeEnd,
                          const YW::VideoFrameRef& destination, yulmediatypes::RenderQuality quality,
                          std::int32_t field, bool deinterlace, bool opaqueAlpha, bool invertAlpha,
                          bool removePulldown, double speed, const std::array<std::int32_t, 9>& extra,
                          const std::array<std::int32_t, 4>& extraWords) override;
  std::int32_t GetCachedFrame(yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                              const YW::BinaryData& settings, YW::VideoFrameRef& frame) override;
  bool WillDeinterlace() override;
  std::int32_t HasPulldown() override { return hasPulldown_ && sourceState_ != 1 ? 1 : 0; }
  yulmediatypes::PulldownCadence GetPulldownCadence() override { return pulldownCadence_; }
  yulmediatypes::TickTime GetStartTime() override { return startTime_; }
  bool GetDirectSourceVideo(std::int32_t) override { return directSourceVideo_; }
  std::int32_t NegotiateFrameFormat(JQ::FrameFormat& format) override;
  yulcore::utility::Guid GetFrameIdentifier(yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                                            const YW::BinaryData& settings) override;

  // IRollCrawlVideoSource: roll-and-crawl titles are not read yet.
  bool IsRollCrawl() override { return isRollCrawl_; }
  std::int32_t GetRollCrawlInfo(const YW::BinaryData&, std::uint32_t*, std::array<std::int32_t, 5>*) override;
  std::int32_t RenderRollCrawlFrame(const YW::BinaryData&, const YW::VideoFrameRef&, std::int32_t) override;

  // IAsyncVideoSource: requests and their withdrawals go to the plug-in's
  // asynchronous importer, which reads the frame into the frame cache on
  // threads of its own. The completion argument is not used.
  bool SupportsAsyncIO() override { return supportsAsyncIO_; }
  std::int32_t RequestFrameAsync(yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                                 void* completion) override;
  void CancelFrameRequest(yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                          void* completion) override;

  // The time the stream delivers for `time`: zero for a still, else at most
  // its last frame.
  yulmediatypes::TickTime ClampTime(yulmediatypes::TickTime time) const;
  const yulcore::utility::Guid& GetIdentity() const { return identity_; }
  // Time-base units per frame of the plug-in's time base.
  std::int32_t GetTimeBaseSampleSize() const { return sampleSize_; }
  std::int32_t GetStillCount() const { return stillCount_; }
  const std::vector<yulmediatypes::PixelFormat>& GetPixelFormats() const { return pixelFormats_; }

  // The importer's frame-cache entry points.
  std::int32_t AddFrameToCache(const YW::VideoFrameRef& frame, std::uint32_t frameNumber,
                               const YW::BinaryData& settings);
  std::int32_t GetFrameFromCache(YW::VideoFrameRef& frame, std::uint32_t frameNumber,
                                 const JQ::FrameFormat& format, const YW::BinaryData& settings);

  // The identity of the stream of file `fileIndex`: the content state for
  // file 0, a hash of it and the index for the others.
  static yulcore::utility::Guid StreamIdentity(const yulcore::utility::Guid& contentState,
                                               std::int32_t fileIndex);

 private:
  VideoImporterStream();
  ~VideoImporterStream() override;

  void BuildFormatTables(const YW::BinaryData& settings);
  // One GetFrame or GetFrameEx request, as the media layer made it.
  struct FrameRequest {
    yulmediatypes::TickTime time;
    const YW::BinaryData& settings;
    yulmediatypes::TickTime rangeStart, rangeEnd;
    const YW::VideoFrameRef& destination;
    yulmediatypes::RenderQuality quality;
    std::int32_t field;
    bool deinterlace, opaqueAlpha, invertAlpha, removePulldown;
    double speed;
    const std::array<std::int32_t, 9>* extra;
    const std::array<std::int32_t, 4>* extraWords;
  };
  // The request with 2:3 pulldown taken out when it asks so.
  std::int32_t FetchRequested(const FrameRequest& request);
  // The frame at `time` into `destination`: for a numbered still sequence
  // from the importer of that frame's file, else from this stream's.
  std::int32_t FetchFrameOrStill(yulmediatypes::TickTime time, const FrameRequest& request,
                                 const YW::VideoFrameRef& destination);
  std::int32_t FetchStillSequenceFrame(yulmediatypes::TickTime time, const FrameRequest& request,
                                       const YW::VideoFrameRef& destination);
  std::int32_t FetchCachedStillSequenceFrame(yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                                             const YW::BinaryData& settings, YW::VideoFrameRef& frame);
  // One still of the sequence opened through the importer factory as this
  // stream's file was: its video source, and the media that keeps it open.
  struct Still {
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> media;
    KWB::InterfaceRef<JQ::Deprecated::IVideoSource> video;
  };
  Still StillSource(const std::u16string& path);
  std::int32_t FetchFrame(yulmediatypes::TickTime time, const YW::BinaryData& settings,
                          yulmediatypes::TickTime rangeStart, yulmediatypes::TickTime rangeEnd,
                          const YW::VideoFrameRef& destination, yulmediatypes::RenderQuality quality,
                          std::int32_t field, const std::array<std::int32_t, 9>* extra,
                          const std::array<std::int32_t, 4>* extraWords);
  // The plug-in's own frame for `time` (selector 47), into the frame cache.
  std::int32_t FetchDirectSourceVideo(yulmediatypes::TickTime time, std::int32_t number,
                                      const JQ::FrameFormat& format, const YW::BinaryData& settings,
                                      YW::VideoFrameRef& frame);
  // The frame read ahead by the plug-in's asynchronous importer, from the
  // frame cache as the plug-in keeps it.
  std::int32_t FetchAsyncIO(yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                            const YW::BinaryData& settings, YW::VideoFrameRef& frame);
  // A request (kind 0) or its withdrawal (1) to the asynchronous importer.
  std::int32_t CallAsyncRequest(std::int32_t kind, yulmediatypes::TickTime time,
                                const JQ::FrameFormat& format);
  // `format` as the plug-in's frame format: 0 for any pixel format, and with
  // `anyForInvalid` for a format it has no code for.
  ImporterFrameFormat PluginFrameFormat(const JQ::FrameFormat& format, bool anyForInvalid) const;
  // The frame of the CPix a plug-in handed back (disposed here), with the
  // stream's field order and aspect; empty after a failed `result`.
  YW::VideoFrameRef TakePluginFrame(CvCPixOpaque** made, std::int32_t result,
                                    yulmediatypes::RenderQuality quality);
  // Whether the frame's alpha is not yet read as the clip's: it carries alpha
  // and its kind is another, or the clip's alpha is inverted. A clip without
  // alpha has its frames' alpha made opaque when their kind is set to none.
  bool AlphaKindDiffers(const YW::IVideoFrame& frame) const;
  // The clip's alpha kind set on the frame, in place: inverted when the
  // clip's alpha is, opaque when the clip has none.
  void SetAlphaKindOf(YW::IVideoFrame& frame) const;
  // The frame with the clip's alpha kind: itself when nothing changes or it
  // is nobody else's, else a writable copy; empty when none can be made.
  YW::VideoFrameRef ApplyAlphaKind(const YW::VideoFrameRef& frame) const;
  // The alpha bounds the frame must store, when they are not what it stores:
  // its bounds, or for a still with straight alpha the part whose alpha is
  // not zero.
  bool NewAlphaBounds(YW::IVideoFrame& frame, YW::Rect* bounds) const;
  // The frame storing its alpha bounds, as ApplyAlphaKind gives it.
  YW::VideoFrameRef UpdateAlphaBounds(const YW::VideoFrameRef& frame) const;
  // A frame of the plug-in's, its alpha already read as the clip's, into the
  // frame cache with the stream's aspect and field order.
  std::int32_t StoreInCache(const YW::VideoFrameRef& frame, std::uint32_t frameNumber,
                            const YW::BinaryData& settings);
  // The code the plug-in listed for `format`, else the host's code of it.
  std::uint32_t PluginCode(const yulmediatypes::PixelFormat& format) const;
  std::int32_t LastFrameBound() const;
  std::int32_t RecordTime(yulmediatypes::TickTime time) const;

  std::atomic<std::int32_t> references_{0};
  KWB::InterfaceRef<ImporterInstanceLink> instance_;
  yulmediatypes::FrameRate interpretationFrameRate_ = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::FrameRate interpretationAudioRate_ = yulmediatypes::kFrameRate_Zero;
  JQ::FrameRect interpretationRect_{};
  yulmediatypes::PixelAspectRatio interpretationPixelAspectRatio_{};
  yulmediatypes::FrameRate frameRate_ = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::TickTime duration_ = 0;
  bool isLegacy_ = false;
  bool skipUnquiet_ = false;
  yulmediatypes::FieldType fieldType_ = yulmediatypes::kFieldType_Unknown;
  bool fieldTypeGuessed_ = false;
  yulmediatypes::AlphaChannel alphaKind_ = yulmediatypes::kAlphaChannel_None;
  bool invertAlpha_ = false;
  std::uint32_t matteColor_ = 0;
  bool alphaGuessed_ = false;
  JQ::FrameRect frameBounds_{};
  yulmediatypes::PixelAspectRatio pixelAspectRatio_{};
  bool pixelAspectRatioGuessed_ = false;
  std::int32_t sampleSize_ = 0;
  yulmediatypes::TickTime startTime_ = 0;
  std::uint32_t sourceState_ = 0;
  bool supportsAsyncIO_ = false;
  bool isRollCrawl_ = false;
  std::uint32_t subtype_ = 0;
  bool hasPulldown_ = false;
  bool flag25_ = false;
  yulmediatypes::PulldownCadence pulldownCadence_{};
  std::vector<yulmediatypes::PixelFormat> pixelFormats_;
  bool directSourceVideo_ = false;
  bool isR3D_ = false;
  std::int32_t stillCount_ = 0;
  yulcore::utility::Guid identity_;
  std::int32_t streamIndex_ = 0;
  struct FormatLess {
    bool operator()(const yulmediatypes::PixelFormat& a, const yulmediatypes::PixelFormat& b) const {
      return a.fourCC != b.fourCC ? a.fourCC < b.fourCC : a.properties < b.properties;
    }
  };
  std::map<yulmediatypes::PixelFormat, std::vector<JQ::FrameRect>, FormatLess> preferredFrameRects_;
  // The plug-in's own code of each format it listed (several codes may name
  // one format, DV's among them): the plug-in is asked in its own words.
  std::map<yulmediatypes::PixelFormat, std::uint32_t, FormatLess> pluginCodes_;
  KWB::InterfaceRef<VideoSourceFrameCache> frameCache_;
};

}  // namespace QV
