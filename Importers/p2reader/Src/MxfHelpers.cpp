/*
 * Opens MXF files and finds packages, tracks, descriptors and the essence position in their
 * metadata. Readers and the OP-Atom builder take one shared dictionary, guarded by a lock, so it
 * has to be loaded before either is made. A file's path runs from OpenMxfReader through one of the
 * two metadata loaders to the Find functions, which follow preface, content storage, package and
 * track and return null where a link is missing. Picture and sound tracks are told apart by data
 * definition labels, with a `kind` that sets how strict the match is.
 */
#include "MxfHelpers.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "KWBFoundation/DirectoryRegistry.h"
#include "mxfsdk/Exceptions.h"
#include "yulcore/Utf16.h"

namespace p2reader {

using MXF::SDK::Types::Rational;
using MXF::SDK::Types::UniversalLabel;
namespace MXFIO = MXF::SDK::MXFIO;

namespace {

// Guards the pointer, not the dictionary behind it: callers copy the pointer under the lock and
// use the dictionary after letting go.
std::mutex dictionaryLock;
DictionaryPtr sharedDictionary;

// Where the program keeps its dictionaries when no folder is registered:
// "Dictionaries" beside the plug-ins folder.
std::u16string FolderBesidePlugin() {
  // Looking up this function's own address gives the path of the module it was loaded from, not
  // that of the host program. A module at /app/plugins/reader.so gives
  // /app/plugins/../Dictionaries/. A path without a slash has no folder to start from and gives an
  // empty result.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FolderBesidePlugin), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::string path = info.dli_fname;
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  path.resize(slash);
  return yulcore::ToUTF16(path + "/../Dictionaries/");
}

// The version byte is left out of the comparison, so labels from different registry versions still
// match. A missing label matches nothing.
bool IsLabel(const std::optional<UniversalLabel>& label, const UniversalLabel& wanted) {
  return label && label->matchesIgnoringVersion(wanted);
}

// A track without a component has no definition. Such a track is not of another kind for
// IsOtherKind either, so the loosest searches below accept it.
std::optional<UniversalLabel> TrackDefinition(const std::shared_ptr<S::GenericTrack>& track) {
  if (const auto component = track->getComponent()) return component->getDataDefinition();
  return std::nullopt;
}

bool IsOtherKind(const std::optional<UniversalLabel>& d) {
  namespace D = DataDefinitionULs;
  return IsLabel(d, D::data()) || IsLabel(d, D::descriptiveMetadata()) || IsLabel(d, D::timecode309M()) ||
         IsLabel(d, D::timecode12MActive()) || IsLabel(d, D::timecode12MInactive());
}

// A second label for picture, as AafSound is for sound, accepted only by searches of kind 0.
const UniversalLabel& AafPicture() {
  static const UniversalLabel label =
      UniversalLabel::fromString("80.7d.00.60.08.14.3e.6f.6f.3c.8c.e1.6c.ef.11.d2");
  return label;
}
const UniversalLabel& AafSound() {
  static const UniversalLabel label =
      UniversalLabel::fromString("80.7d.00.60.08.14.3e.6f.78.e1.eb.e1.6c.ef.11.d2");
  return label;
}

}  // namespace

namespace DataDefinitionULs {
// Each label is parsed at its first call and then kept. That also makes the functions usable while
// other static objects are still being set up, which plain global labels would not guarantee.
#define P2_LABEL(function, text)                                          \
  const UniversalLabel& function() {                                      \
    static const UniversalLabel label = UniversalLabel::fromString(text); \
    return label;                                                         \
  }
P2_LABEL(picture, "06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00")
P2_LABEL(audio, "06.0e.2b.34.04.01.01.01.01.03.02.02.02.00.00.00")
P2_LABEL(data, "06.0e.2b.34.04.01.01.01.01.03.02.02.03.00.00.00")
P2_LABEL(descriptiveMetadata, "06.0e.2b.34.04.01.01.01.01.03.02.01.10.00.00.00")
P2_LABEL(timecode12MInactive, "06.0e.2b.34.04.01.01.01.01.03.02.01.01.00.00.00")
P2_LABEL(timecode12MActive, "06.0e.2b.34.04.01.01.01.01.03.02.01.02.00.00.00")
P2_LABEL(timecode309M, "06.0e.2b.34.04.01.01.01.01.03.02.01.03.00.00.00")
#undef P2_LABEL
}  // namespace DataDefinitionULs

// Loads into a fresh dictionary before taking the lock, so other threads are not held up by the
// file and never see one half filled. If the loader throws, the dictionary in use stays in place.
bool LoadMxfDictionaryFrom(const std::u16string& path) {
  auto dictionary = std::make_shared<MXF::SDK::MetaMetadata::Dictionary>();
  MXF::SDK::MetaMetadata::Loading::BinaryLoader::load(path, *dictionary);
  std::lock_guard lock(dictionaryLock);
  sharedDictionary = std::move(dictionary);
  return sharedDictionary != nullptr;
}

bool LoadMxfDictionary() {
  // A registered folder wins over the one beside the plug-ins. The slash is added only where
  // missing, as the file name is appended directly. With no folder at all, the bare file name is
  // tried.
  std::u16string folder = KWB::DirectoryRegistry::FindDirectory("dictionaries");
  if (folder.empty()) folder = FolderBesidePlugin();
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return LoadMxfDictionaryFrom(folder + u"mxf_file.bin");
}

// Drops only the shared reference. Whoever still holds a pointer from SharedMxfDictionary keeps
// that dictionary alive until done with it.
void ReleaseMxfDictionary() {
  std::lock_guard lock(dictionaryLock);
  sharedDictionary.reset();
}

DictionaryPtr SharedMxfDictionary() {
  std::lock_guard lock(dictionaryLock);
  return sharedDictionary;
}

// Reads the partition list at once, so a file that cannot be read as MXF shows here, as an
// exception that the caller has to catch.
std::shared_ptr<MXFIO::Reader2> OpenMxfReader(const std::u16string& path) {
  auto source = std::make_shared<MXF::SDK::DataIO::File::FileDataSource>(path, -1);
  auto reader = std::make_shared<MXFIO::Reader2>(source, SharedMxfDictionary(), 0x10000);
  reader->loadRIP();
  return reader;
}

// Turns the library's own exceptions into false; others pass through. `*metadata` is written only
// on success.
bool LoadFinalMetadata(MXFIO::Reader2& reader, MetadataPtr* metadata) {
  try {
    if (reader.partitions().empty()) reader.loadRIP();
    const MXFIO::Partition* partition = reader.firstPartitionWithFinalMetadata();
    if (partition == nullptr) return false;
    *metadata = reader.readHeaderMetadata(*partition);
    return true;
  } catch (const MXF::SDK::Exceptions::BaseException&) {
    return false;
  }
}

// Walks the header packets itself and loads only the sets named below, unlike LoadFinalMetadata,
// which reads the whole header metadata. Returns null when there is no partition with final
// metadata or no primer pack was read. Library exceptions other than NotEnoughData reach the
// caller.
MetadataPtr LoadHeaderMetadataSelectively(MXFIO::Reader2& reader) {
  if (reader.partitions().empty()) reader.loadRIP();
  const MXFIO::Partition* partition = reader.firstPartitionWithFinalMetadata();
  if (partition == nullptr) return nullptr;
  // The Find functions see only what is named here: without "SourcePackage" or
  // "AES3AudioEssenceDescriptor", for example, FindSoundDescriptor would return null on this
  // metadata. A set type needed by new code has to be added.
  static const char* const kKept[] = {"Preface",
                                      "Identification",
                                      "ContentStorage",
                                      "EssenceContainerData",
                                      "MaterialPackage",
                                      "SourcePackage",
                                      "TimelineTrack",
                                      "EventTrack",
                                      "StaticTrack",
                                      "Sequence",
                                      "SourceClip",
                                      "TimecodeComponent",
                                      "DMSegment",
                                      "DMSourceClip",
                                      "FileDescriptor",
                                      "GenericPictureEssenceDescriptor",
                                      "CDCIEssenceDescriptor",
                                      "RGBAEssenceDescriptor",
                                      "GenericSoundEssenceDescriptor",
                                      "GenericDataEssenceDescriptor",
                                      "MultipleDescriptor",
                                      "NetworkLocator",
                                      "TextLocator",
                                      "MPEGVideoDescriptor",
                                      "WaveAudioDescriptor",
                                      "AES3AudioEssenceDescriptor"};
  const auto& dictionary = reader.dictionary();
  MetadataPtr result;
  std::unique_ptr<MXF::SDK::Metadata::PartitionDictionary> partitionDictionary;
  // The header metadata ends where the partition's index begins.
  const std::uint64_t indexAt = reader.bodyAbsoluteOffset(*partition) - partition->indexByteCount;
  // Starts right behind the partition pack, where the primer is expected before the sets.
  reader.seek(partition->packEnd);
  try {
    while (reader.position() < indexAt) {
      const auto packet = reader.nextKLV(0x4000);
      if (MXF::SDK::Keys::isPrimerPack(packet.key) && packet.valueRead) {
        // The primer maps the short local tags used in the sets to their full labels, so no set
        // can be loaded before it. Sets met earlier are skipped, and another primer starts the
        // result afresh.
        partitionDictionary =
            std::make_unique<MXF::SDK::Metadata::PartitionDictionary>(dictionary, packet.value);
        result = std::make_shared<MXF::SDK::Metadata::PartitionMetadata>();
        continue;
      }
      if (!result || !packet.valueRead) continue;
      const auto* def = dictionary->findClass(packet.key);
      if (def == nullptr || std::none_of(std::begin(kKept), std::end(kKept),
                                         [&](const char* name) { return def->name == name; }))
        continue;
      result->loadSet(packet.key, packet.value, *partitionDictionary);
    }
  } catch (const MXF::SDK::Exceptions::NotEnoughData&) {
  }
  return result;
}

// Only the first container is used, even when the storage lists several.
std::shared_ptr<S::EssenceContainerData> FirstEssenceContainer(const std::shared_ptr<S::Preface>& preface) {
  if (!preface) return nullptr;
  const auto storage = preface->getContentStorage();
  if (!storage) return nullptr;
  const auto containers = storage->getEssenceContainerData();
  return containers.empty() ? nullptr : containers.front();
}

// The package that describes the file's own essence, as opposed to the material package. It comes
// back as the general type, so callers that need a source package cast it.
std::shared_ptr<S::GenericPackage> LinkedPackage(const MetadataPtr& metadata) {
  if (!metadata) return nullptr;
  const auto container = FirstEssenceContainer(metadata->getPreface());
  return container ? container->getLinkedPackage() : nullptr;
}

// The primary package is taken only when it is a material package; otherwise the first one in
// storage order is.
std::shared_ptr<S::MaterialPackage> FindMaterialPackage(const std::shared_ptr<S::Preface>& preface) {
  if (!preface) return nullptr;
  if (auto primary = std::dynamic_pointer_cast<S::MaterialPackage>(preface->getPrimaryPackage()))
    return primary;
  const auto storage = preface->getContentStorage();
  if (!storage) return nullptr;
  for (const auto& package : storage->getPackages())
    if (auto material = std::dynamic_pointer_cast<S::MaterialPackage>(package)) return material;
  return nullptr;
}

// Returns the first match in the package's track order. Kind 3 takes the standard picture label
// only, kind 0 also the AAF one, and kind 1 any timeline track that is not data, descriptive
// metadata or timecode, which may be a sound track. Other kinds give null.
std::shared_ptr<S::TimelineTrack> FindPictureTrack(const std::shared_ptr<S::GenericPackage>& package,
                                                   int kind) {
  if (!package || kind < 0 || kind == 2 || kind > 3) return nullptr;
  for (const auto& track : package->getTracks()) {
    auto timeline = std::dynamic_pointer_cast<S::TimelineTrack>(track);
    if (!timeline) continue;
    const auto definition = TrackDefinition(track);
    const bool picture = IsLabel(definition, DataDefinitionULs::picture());
    if ((kind == 3 && picture) || (kind == 0 && (picture || IsLabel(definition, AafPicture()))) ||
        (kind == 1 && !IsOtherKind(definition)))
      return timeline;
  }
  return nullptr;
}

// `n` counts from 0 and matters for kind 0 only: kinds 3 and 2 return their first match whatever
// `n` is. Null means a missing package, an unknown kind or fewer than n + 1 sound tracks.
std::shared_ptr<S::TimelineTrack> FindNthSoundTrack(const std::shared_ptr<S::GenericPackage>& package, int n,
                                                    int kind) {
  if (!package || (kind != 0 && kind != 2 && kind != 3)) return nullptr;
  int seen = 0;
  for (const auto& track : package->getTracks()) {
    auto timeline = std::dynamic_pointer_cast<S::TimelineTrack>(track);
    if (!timeline) continue;
    const auto definition = TrackDefinition(track);
    const bool sound = IsLabel(definition, DataDefinitionULs::audio());
    if (kind == 3 && sound) return timeline;
    if (kind == 2 && !IsOtherKind(definition)) return timeline;
    if (kind == 0) {
      const Rational rate = timeline->getEditRate();
      // A high whole-number edit rate marks sound even without a known label, as sound is counted
      // in samples. 48000/1 passes; 24/1 is too low, and 30000/1001 fails on its denominator
      // although its numerator is large enough.
      if (sound || IsLabel(definition, AafSound()) || (rate.numerator > 11999 && rate.denominator == 1)) {
        if (seen == n) return timeline;
        ++seen;
      }
    }
  }
  return nullptr;
}

std::shared_ptr<S::TimelineTrack> FindSoundTrack(const std::shared_ptr<S::GenericPackage>& package,
                                                 int kind) {
  return FindNthSoundTrack(package, 0, kind);
}

// Takes the first timecode component of the material package, in track order. `editRate` may be
// null, and it is left as it was when the track is not a timeline track or nothing is found, so
// callers should set it beforehand.
std::shared_ptr<S::TimecodeComponent> FindTimecodeComponent(const MetadataPtr& metadata, Rational* editRate) {
  if (!metadata) return nullptr;
  const auto material = FindMaterialPackage(metadata->getPreface());
  if (!material) return nullptr;
  for (const auto& track : material->getTracks()) {
    std::vector<std::shared_ptr<S::StructuralComponent>> components;
    // A track holds either a sequence of components or a single component directly; both are
    // brought into one list so that the search below is the same.
    if (const auto sequence = track->getSequence())
      components = sequence->getStructuralComponents();
    else if (const auto component = track->getComponent())
      components.push_back(component);
    for (const auto& component : components) {
      if (auto timecode = std::dynamic_pointer_cast<S::TimecodeComponent>(component)) {
        if (const auto timeline = std::dynamic_pointer_cast<S::TimelineTrack>(track))
          if (editRate != nullptr) *editRate = timeline->getEditRate();
        return timecode;
      }
    }
  }
  return nullptr;
}

// Needs a source package as the linked package, a track with the standard sound label and an AES3
// descriptor. If one of these is missing, the result is null.
std::shared_ptr<S::AES3AudioEssenceDescriptor> FindSoundDescriptor(const MetadataPtr& metadata) {
  const auto source = std::dynamic_pointer_cast<S::SourcePackage>(LinkedPackage(metadata));
  if (!source || !HasSoundTrack(source, 3)) return nullptr;
  return std::dynamic_pointer_cast<S::AES3AudioEssenceDescriptor>(source->getDescriptor());
}

std::shared_ptr<S::CDCIEssenceDescriptor> FindPictureDescriptor(const MetadataPtr& metadata) {
  if (!metadata) return nullptr;
  const auto preface = metadata->getPreface();
  if (!preface || !preface->getContentStorage()) return nullptr;
  // The first source package decides. If its descriptor is not a CDCI one the result is null, and
  // later packages are not tried.
  for (const auto& package : preface->getContentStorage()->getPackages())
    if (const auto source = std::dynamic_pointer_cast<S::SourcePackage>(package))
      return std::dynamic_pointer_cast<S::CDCIEssenceDescriptor>(source->getDescriptor());
  return nullptr;
}

// Removes the dots and raises the letters, so "06.0a.2b" becomes "060A2B". The case is changed by
// hand, which keeps it independent of the locale.
std::u16string UmidText(const MXF::SDK::Types::UMID32& umid) {
  std::u16string text;
  for (const char c : umid.toString(0)) {
    if (c == '.') continue;
    text += static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return text;
}

// When the file gives no identifier, a generated one is returned, so the caller cannot tell from
// the result that none was stored.
MXF::SDK::Types::UMID32 MaterialPackageUmid(const MetadataPtr& metadata) {
  if (metadata)
    if (const auto package = FindMaterialPackage(metadata->getPreface()))
      if (const auto id = package->getPackageUID()) return *id;
  return MXF::SDK::Types::Factories::UID::generateBasicUMID(13, 16, 2, 1, 0);
}

// Gives the file offset of the first essence packet's value and puts its length in `*size`. 0
// means not found, and `*size` is then unchanged. Opening happens outside LoadFinalMetadata's
// catch, so a file that cannot be opened still throws.
std::uint64_t EssencePosition(const std::u16string& path, std::uint64_t* size) {
  const auto reader = OpenMxfReader(path);
  MetadataPtr metadata;
  if (!LoadFinalMetadata(*reader, &metadata)) return 0;
  const auto container = FirstEssenceContainer(metadata->getPreface());
  const auto package =
      container ? std::dynamic_pointer_cast<S::SourcePackage>(container->getLinkedPackage()) : nullptr;
  if (!package || !package->getPackageUID()) return 0;
  const auto data = metadata->findEssenceContainerData(*package->getPackageUID());
  if (!data) return 0;
  // The body stream number ties the metadata to a partition. The header partition is tried first,
  // because it may carry the essence itself; otherwise the next partition with the same number is
  // searched for.
  const std::uint32_t body = data->getBodySID();
  const MXFIO::Partition* partition = &reader->headerPartition();
  if (partition->bodySID != body) partition = reader->nextPartition(*partition, body);
  if (partition == nullptr) return 0;
  reader->seek(reader->bodyAbsoluteOffset(*partition));
  // Only the packet's length and offset are used, not its value, so the essence does not have to
  // be loaded.
  const MXF::SDK::KLVPacket packet = reader->nextKLV(1);
  *size = packet.valueLength;
  return packet.valueOffset;
}

// Replaces whatever `*builder` held. The builder gets the dictionary that is shared at this moment
// and the current time as its date, so it should be made when writing starts and after the
// dictionary is loaded.
void CreateOpAtomBuilder(std::shared_ptr<MXF::SDK::OPBuilders::OPAtomBuilder>* builder) {
  // The product identifier is this program's own.
  static const auto product = UniversalLabel::fromString("5b.2e.9c.41.7d.03.4a.f6.b1.88.0e.6c.d2.47.19.a5");
  MXF::SDK::Types::ProductVersion version;
  version.major = 5;
  version.release = 1;
  *builder = std::make_shared<MXF::SDK::OPBuilders::OPAtomBuilder>(
      SharedMxfDictionary(), u"Vostrel Systems Incorporated", u"Vostrel Corvane Pro", u"4.0.0", product,
      version, MXF::SDK::Types::Factories::TimeStamp::getCurrentDate());
}

}  // namespace p2reader
