// The media bin as the clip model asks it (through the crossbar and media
// bin access the shot list uses), and the played clip's frame rate.
#include "Source/UI/App.h"

namespace kelvra::ui {

bool App::GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo& info) {
  info = qd::ctrl::MediaInfo{};
  return GetClipMediaAccess().GetMediaInfo(path, &info) >= 0;
}

void App::GetMediaInfoAsync(const std::u16string& path) { GetClipMediaAccess().GetMediaInfoAsync(path); }

std::int32_t App::GetImporterStatus(const std::u16string& path) {
  return GetClipMediaAccess().GetImporterStatus(path);
}

std::int32_t App::WriteMediaMetadata(const std::u16string& path, const YW::BinaryData& data) {
  return GetClipMediaAccess().WriteMetaData(path, data.Bytes());
}

void App::ReleaseMediaFile(const std::u16string& path) { GetClipMediaAccess().ReleaseFile(path); }

void App::SetAppFrameRateFromClip(const CClipInfo& clip) { SetAppFrameRate(clip.GetFrameDuration()); }

}  // namespace kelvra::ui
