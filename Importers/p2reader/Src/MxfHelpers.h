#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mxfsdk/OPAtomBuilder.h"
#include "mxfsdk/Reader2.h"
#include "mxfsdk/Structural.h"

namespace p2reader {

namespace S = MXF::SDK::Metadata::Structural;
using MetadataPtr = std::shared_ptr<MXF::SDK::Metadata::PartitionMetadata>;
using DictionaryPtr = std::shared_ptr<const MXF::SDK::MetaMetadata::Dictionary>;

// The plug-in's one dictionary, loaded by Init from "mxf_file.bin" in the
// "dictionaries" folder and dropped by Shutdown. Readers take counted
// copies, so a file operation still running after Shutdown keeps its own.
bool LoadMxfDictionary();
void ReleaseMxfDictionary();
DictionaryPtr SharedMxfDictionary();
// Tests and hosts without a "dictionaries" folder name the file directly.
bool LoadMxfDictionaryFrom(const std::u16string& path);

// A reader over `path` with the shared dictionary (throws the library's
// errors).
std::shared_ptr<MXF::SDK::MXFIO::Reader2> OpenMxfReader(const std::u16string& path);

bool LoadFinalMetadata(MXF::SDK::MXFIO::Reader2& reader, MetadataPtr* metadata);
// The final header metadata read set by set: only the structural sets are
// kept; running out of data ends the read with what was read.
MetadataPtr LoadHeaderMetadataSelectively(MXF::SDK::MXFIO::Reader2& reader);

std::shared_ptr<S::EssenceContainerData> FirstEssenceContainer(const std::shared_ptr<S::Preface>& preface);
std::shared_ptr<S::GenericPackage> LinkedPackage(const MetadataPtr& metadata);
std::shared_ptr<S::MaterialPackage> FindMaterialPackage(const std::shared_ptr<S::Preface>& preface);

// Track finders by kind: 0 the label, the older identifier or (sound) an
// audio edit rate; 1 (picture) and 2 (sound) any track that is no data,
// metadata or timecode track; 3 the label only.
std::shared_ptr<S::TimelineTrack> FindPictureTrack(const std::shared_ptr<S::GenericPackage>& package,
                                                   int kind);
std::shared_ptr<S::TimelineTrack> FindSoundTrack(const std::shared_ptr<S::GenericPackage>& package, int kind);
std::shared_ptr<S::TimelineTrack> FindNthSoundTrack(const std::shared_ptr<S::GenericPackage>& package, int n,
                                                    int kind);
inline bool HasPictureTrack(const std::shared_ptr<S::GenericPackage>& package, int kind) {
  return FindPictureTrack(package, kind) != nullptr;
}
inline bool HasSoundTrack(const std::shared_ptr<S::GenericPackage>& package, int kind) {
  return FindSoundTrack(package, kind) != nullptr;
}
std::shared_ptr<S::TimecodeComponent> FindTimecodeComponent(const MetadataPtr& metadata,
                                                            MXF::SDK::Types::Rational* editRate);
std::shared_ptr<S::AES3AudioEssenceDescriptor> FindSoundDescriptor(const MetadataPtr& metadata);
std::shared_ptr<S::CDCIEssenceDescriptor> FindPictureDescriptor(const MetadataPtr& metadata);
std::u16string UmidText(const MXF::SDK::Types::UMID32& umid);
// The material package's identifier; a new basic UMID when it has none.
MXF::SDK::Types::UMID32 MaterialPackageUmid(const MetadataPtr& metadata);
// Where the value of the first essence element of the file's body lies and
// its length; offset 0 (size untouched) for a file without final metadata
// or whose essence container names no file package. Throws the MXF
// library's errors for a file that does not open or read.
std::uint64_t EssencePosition(const std::u16string& path, std::uint64_t* size);
// A builder of OP-Atom files that names this program as their maker.
void CreateOpAtomBuilder(std::shared_ptr<MXF::SDK::OPBuilders::OPAtomBuilder>* builder);

// The data definitions of tracks.
namespace DataDefinitionULs {
const MXF::SDK::Types::UniversalLabel& picture();
const MXF::SDK::Types::UniversalLabel& audio();
const MXF::SDK::Types::UniversalLabel& data();
const MXF::SDK::Types::UniversalLabel& descriptiveMetadata();
const MXF::SDK::Types::UniversalLabel& timecode309M();
const MXF::SDK::Types::UniversalLabel& timecode12MActive();
const MXF::SDK::Types::UniversalLabel& timecode12MInactive();
}  // namespace DataDefinitionULs

}  // namespace p2reader
