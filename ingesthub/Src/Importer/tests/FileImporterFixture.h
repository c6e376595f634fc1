#pragma once

// Opening a file importer over a test module, as an importer module's
// creation would (file type 7, no interpretation of the caller's).

#include <string>

#include "Importer/FileImporter.h"
#include "ImporterObjectFakes.h"

namespace ingesthub_test {

inline std::int32_t OpenFileImporter(const KWB::InterfaceRef<FakeModule>& module, const std::u16string& path,
                                     KWB::InterfaceRef<QV::IImporterObject>* object,
                                     QV::FileImporter** importer) {
  // The file importer keeps copies of the interpretation values.
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
  YW::Rect rect{};
  yulmediatypes::PixelAspectRatio aspect{};
  *object = QV::FileImporter::Create(
      QV::ImporterCreationArgs{KWB::InterfaceRef<QV::ImporterModule>(module.Get()), 7,
                               QV::ImporterInterpretation{rate, audio, rect, aspect}, false});
  *importer = static_cast<QV::FileImporter*>(object->Get());
  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  return (*object)->Open(path, &outByte, data, options, false);
}

}  // namespace ingesthub_test
