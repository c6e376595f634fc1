#pragma once

// A take opened as the program opens a clip: the import library's factory
// makes its media information through the importer plug-ins the host
// loaded, and the back end the medium.
#include <string>

#include "Importer/ImporterFactory.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/Media.h"

namespace playstage_test {

// The medium of the file at `path`; empty when no importer opens it.
inline KWB::InterfaceRef<JQ::Deprecated::IMedia> OpenTakeMedia(const std::string& path) {
  const auto factory = QV::ImporterFactory::Instance();
  if (!factory) return {};
  yulmediatypes::FrameRate videoRate = yulmediatypes::kFrameRate_Zero,
                           audioRate = yulmediatypes::kFrameRate_Zero;
  YW::Rect rect{};
  yulmediatypes::PixelAspectRatio aspect{};
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  if (factory->CreateMediaInfo(std::u16string(path.begin(), path.end()),
                               QV::ImporterInterpretation{videoRate, audioRate, rect, aspect}, false,
                               &outByte, &info, data, options, false) < 0 ||
      !info)
    return {};
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media;
  if (JQ::Deprecated::MediaFactory::CreateFileMedia(info, data, JQ::DependencyMap(), videoRate, false, false,
                                                    -1, 0, media) < 0)
    return {};
  return media;
}

}  // namespace playstage_test
