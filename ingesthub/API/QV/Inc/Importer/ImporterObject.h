#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Rect.h"
#include "com/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace QV {

class ImporterModule;

// An importer's options: name to value, both as the user or the project
// gave them.
using ImporterOptions = std::map<std::u16string, std::u16string>;

// How a clip is to be read, each value the caller's own: the importer object
// keeps the references and may read and change the values while it lives,
// so they must outlive it.
struct ImporterInterpretation {
  yulmediatypes::FrameRate& videoFrameRate;
  yulmediatypes::FrameRate& audioRate;
  YW::Rect& frameRect;
  yulmediatypes::PixelAspectRatio& pixelAspectRatio;
};

// {6A3C1F52-9D0E-4B7A-8E21-5C4D7F0B93A6}
inline constexpr com::GUID kIID_IImporterObject{
    0x6A3C1F52, 0x9D0E, 0x4B7A, {0x8E, 0x21, 0x5C, 0x4D, 0x7F, 0x0B, 0x93, 0xA6}};

// What the host asks of every importer object it makes: the module sets it
// up and opens it, the factory pools it and numbers it. An importer object
// answers kIID_IImporterObject with this side and
// JQ::Deprecated::kIID_IMediaInfo with its media information; to be pooled
// it also answers KWB::kIID_IWeakReferenceCapable, and its media path
// (IMediaInfo::GetMediaPath) is the pool's key.
class IImporterObject : public KWB::KWBUnknown {
 public:
  // The path, handed over before the setup step (the file importer keeps it
  // for its media file; the synthetic importer has no file).
  virtual void SetMediaPath(const std::u16string& path) = 0;
  // The importer's setup step, run before the open for a module with setup
  // when the caller brought no settings: `data` and `options` may be filled
  // in. `sequence` is the application's active sequence (may be empty),
  // `time` its current time in ticks; `reserved` is 0. A negative result or
  // 0x20070003 (the user cancelled) ends the creation.
  virtual std::int32_t Setup(YW::BinaryData& data, ImporterOptions& options, std::int32_t reserved,
                             const KWB::InterfaceRef<KWB::KWBUnknown>& sequence, std::int64_t time,
                             const std::u16string& path) = 0;
  // Opens the medium. `outByte` belongs to the caller (the file importer
  // sets it; the synthetic importer leaves it); `noSetup` is the caller's
  // no-setup byte. A negative result is a failure.
  virtual std::int32_t Open(const std::u16string& path, std::uint8_t* outByte, YW::BinaryData& data,
                            ImporterOptions& options, bool noSetup) = 0;
  // Whether the object reads its path as a numbered still sequence.
  virtual bool IsNumberedStillSequence() = 0;
  // The number the factory gives every importer object it hands out.
  virtual void SetUniqueID(std::int32_t id) = 0;
};

// What a module hands the creator of its importer objects.
struct ImporterCreationArgs {
  // The module that serves the object (its classic-plug-in side).
  KWB::InterfaceRef<ImporterModule> module;
  std::int32_t fileType = 0;
  ImporterInterpretation interpretation;
  bool numberedStillSequence = false;
};

// The two kinds of importer object a module makes: the file importer reads
// a media file through the plug-in, the synthetic importer makes media.
enum class ImporterObjectKind { File, Synthetic };

// Makes a new importer object (one reference, not yet set up or opened), or
// an empty reference when it cannot.
using ImporterObjectCreator = std::function<KWB::InterfaceRef<IImporterObject>(const ImporterCreationArgs&)>;

// The library that builds a kind of importer object registers its creator
// here once at start; a later registration replaces it, and an empty one
// takes it away. Without a creator, creating an object of that kind answers
// 0xA0070077.
INGESTHUB_API void RegisterImporterObjectCreator(ImporterObjectKind kind, ImporterObjectCreator creator);
INGESTHUB_API ImporterObjectCreator GetImporterObjectCreator(ImporterObjectKind kind);

}  // namespace QV
