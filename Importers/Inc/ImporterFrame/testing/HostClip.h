#pragma once

// A clip opened as the program opens one, for the plug-ins' host tests: the
// media layer's start loads the plug-ins of a folder holding only the
// plug-in under test, and the import library's factory makes the clip's
// media information through the file importer and the plug-in. Tests that
// use it link the media layer (kelvra_mezzanine) and include the import
// library's API folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Importer/ImporterFactory.h"
#include "Pictline/VideoFrames.h"
#include "Stackroot/Backend.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Source.h"
#include "base/UiQueue.h"
#include "mezzanine/medialayer/CBInitializer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace ImporterFrame::testing {

// Points the media layer's next start at a plug-ins folder holding only
// `pluginFile`, installed as `installedName`, with preferences and
// documents folders of its own; `tag` names the folders.
inline void UsePluginAlone(const std::string& pluginFile, const std::string& installedName,
                           const std::string& tag) {
  namespace fs = std::filesystem;
  const std::string plugins = kelvra::testkit::TempPath(tag + "-plugins");
  const std::string prefs = kelvra::testkit::TempPath(tag + "-prefs");
  fs::create_directories(plugins);
  fs::create_directories(prefs);
  // The plug-in of an earlier run in this process stays mapped: its file is
  // replaced by a new one, never overwritten in place.
  fs::remove(fs::path(plugins) / installedName);
  fs::copy_file(pluginFile, fs::path(plugins) / installedName);
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  setenv("KELVRA_DOCS_DIR", kelvra::testkit::TempPath(tag + "-docs").c_str(), 1);
}

// The interface `iid` of `object`, or empty.
template <class I>
KWB::InterfaceRef<I> Face(const KWB::InterfaceRef<KWB::KWBUnknown>& object, const com::GUID& iid) {
  void* face = nullptr;
  if (!object || object->QueryInterface(iid, &face) != 0 || face == nullptr) return {};
  return KWB::InterfaceRef<I>::Adopt(static_cast<I*>(face));
}

// The first pixel format `source` offers (the one a player takes), or
// the invalid format when it offers none.
inline yulmediatypes::PixelFormat FirstOfferedFormat(JQ::Deprecated::IVideoSource& source) {
  std::vector<yulmediatypes::PixelFormat> offered;
  source.GetStandardPixelFormats(offered);
  return offered.empty() ? YW::kPixelFormat_Invalid : offered[0];
}

// The bytes of the frame at `time` fetched through `source` as a player
// fetches it, into a frame of `format` at `width` x `height`; empty when
// the fetch fails.
inline std::vector<std::uint8_t> FetchFrameBytes(JQ::Deprecated::IVideoSource& source,
                                                 const yulmediatypes::PixelFormat& format, std::int32_t width,
                                                 std::int32_t height, yulmediatypes::TickTime time) {
  YW::VideoFrameRef frame;
  if (PQ::CreateVideoFrame(frame, format, width, height, source.GetPixelAspectRatio()) != 0) return {};
  if (source.GetFrame(time, YW::BinaryData(), 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0, false,
                      false, false, false, 1.0) < 0)
    return {};
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  if (!buffer) return {};
  return {buffer->GetPixels(), buffer->GetPixels() + buffer->GetBufferSize()};
}

// Every frame of `path`'s picture as ffmpeg decodes it to raw `pixelFormat`
// ("bgra" ...), one after another; empty when ffmpeg fails.
inline std::vector<std::uint8_t> FfmpegRawFrames(const std::string& path, const std::string& pixelFormat) {
  const std::string raw = path + "." + pixelFormat;
  if (!kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + kelvra::testkit::Quote(path) +
                                   " -f rawvideo -pix_fmt " + pixelFormat + " " +
                                   kelvra::testkit::Quote(raw)))
    return {};
  return kelvra::testkit::ReadBytes(raw);
}

// The media layer started and one clip's media information, made without
// an interpretation of the user's. The start ends when the object goes,
// after the clip's objects.
class HostClip {
 public:
  // The clips of these tests are shared by their cases (and read by outside
  // tools): unless `allowMetadataWrite`, the host repairs none of their XMP.
  explicit HostClip(const std::string& path, bool allowMetadataWrite = false)
      : path_(path.begin(), path.end()) {
    base::UiQueue::Get().Drain();
    if (const auto backend = JQ::GetBackend())
      backend->GetPreferences()->SetAllowMetadataWrite(allowMetadataWrite);
    auto factory = QV::ImporterFactory::Instance();
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    result_ =
        factory->CreateMediaInfo(path_, QV::ImporterInterpretation{videoRate_, audioRate_, rect_, aspect_},
                                 false, &outByte, &info_, data, options, false);
  }
  HostClip(const HostClip&) = delete;
  HostClip& operator=(const HostClip&) = delete;

  std::int32_t Result() const { return result_; }
  const KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& Info() const { return info_; }
  const std::u16string& Path() const { return path_; }
  std::int32_t StreamCount(const com::GUID& type) const {
    return info_ ? info_->GetStreamCount(yulcore::utility::Guid(type)) : 0;
  }
  // Stream `index` of `type` as the media information keeps it.
  KWB::InterfaceRef<KWB::KWBUnknown> Stream(const com::GUID& type, std::int32_t index = 0) const {
    return info_ ? info_->GetStream(yulcore::utility::Guid(type), index)
                 : KWB::InterfaceRef<KWB::KWBUnknown>();
  }
  // The video source of picture stream 0 at `rate`, as a player asks for it;
  // empty when the clip gives none.
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> VideoSource(const yulmediatypes::FrameRate& rate) const {
    if (!info_) return {};
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    if (info_->GetSource(yulcore::utility::Guid(YW::kMediaType_Video), 0, {}, rate, u"", source) < 0)
      return {};
    return Face<JQ::Deprecated::IVideoSource>(source, JQ::Deprecated::kIID_IVideoSource);
  }

 private:
  kelvra::mezzanine::CBInitializer start_;
  std::u16string path_;
  std::int32_t result_ = -1;
  // The interpretation the factory is given (none) and fills.
  yulmediatypes::FrameRate videoRate_ = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::FrameRate audioRate_ = yulmediatypes::kFrameRate_Zero;
  YW::Rect rect_{};
  yulmediatypes::PixelAspectRatio aspect_{};
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info_;
};

}  // namespace ImporterFrame::testing
