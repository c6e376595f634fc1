#pragma once

// A project trim of one clip as the program's project trim asks it, for the
// plug-ins' host tests: the clip opened as a HostClip, its media made at
// PAL rate, and the file importer asked to copy the range into `copy` for a
// project of its own. Tests that use it also include the import library's
// Src folder and link the project-model fakes.
#include <cstdint>
#include <string>

#include "Importer/FileImporter.h"
#include "ImporterFrame/testing/HostClip.h"
#include "Stackroot/Media.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "yulcore/Utf16.h"

namespace ImporterFrame::testing {

// The trim's answer, or -1 when the clip does not open or is not a file
// importer's. The media layer has stopped again when it returns.
inline std::int32_t TrimThroughTheProject(const std::string& source, const std::string& copy,
                                          yulmediatypes::TickTime in, yulmediatypes::TickTime duration) {
  HostClip clip(source);
  if (clip.Result() != 0 || !clip.Info()) return -1;
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media;
  if (JQ::Deprecated::MediaFactory::CreateFileMedia(clip.Info(), {}, {}, yulmediatypes::kFrameRate_VideoPAL,
                                                    false, false, -1, 0, media) != 0)
    return -1;
  auto* importer = dynamic_cast<QV::FileImporter*>(clip.Info().Get());
  if (importer == nullptr) return -1;
  const auto project = stackroot_testing::As<JQ::IProject>(
      stackroot_testing::Make<stackroot_testing::Project>(JQ::Ref<JQ::IProjectItem>()));
  return importer->TrimToProject(project, media, yulcore::ToUTF16(copy), in, duration, {}, true, true,
                                 nullptr, nullptr);
}

}  // namespace ImporterFrame::testing
