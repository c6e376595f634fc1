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

void App::SetAppFrameRateFromClip(const CClipInfo& clip) {
  const std::int64_t ticks = clip.GetFrameDuration();
  if (ticks <= 0) return;
  playerFrameDuration = ticks;
  if (services_->IsPlayerSourceActive()) SetAppFrameDuration(ticks);
}

}  // namespace kelvra::ui
