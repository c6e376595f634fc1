/*
 * Turns the local sets of a partition's header metadata into linked objects. A PartitionDictionary
 * pairs the shared class dictionary with the tags read from a primer pack, and loadSet uses its
 * class dictionary to choose an object type and name the set's items. Finished objects go into a
 * store that PartitionMetadata owns: a list in load order, plus a map by instance id. The objects
 * refer back to that store to follow references, so lookups find only what has been loaded so far.
 */
#include "mxfsdk/PartitionMetadata.h"

#include <cstring>
#include <functional>

#include "mxfsdk/Exceptions.h"

namespace MXF::SDK::Metadata {

using namespace Structural;

namespace {

// Builds a big-endian number in 32 bits, so n may be at most 4 before the high bytes are lost. The
// bytes 01 02 give 0x0102, or 258.
std::uint32_t Be(const std::uint8_t* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

using Maker = std::function<std::shared_ptr<InterchangeObject>()>;

template <class T>
Maker Make() {
  return [] { return std::make_shared<T>(); };
}

// The classes of the library by their dictionary names. A class the
// dictionary knows and this table does not becomes an object of its
// nearest known parent.
const std::map<std::string, Maker>& Makers() {
  // Built once, on the first call, and shared afterwards. The keys must match the names the
  // dictionary gives its classes, because loadSet looks them up by that name.
  static const std::map<std::string, Maker> makers = {
      {"InterchangeObject", Make<InterchangeObject>()},
      {"Preface", Make<Preface>()},
      {"Identification", Make<Identification>()},
      {"ContentStorage", Make<ContentStorage>()},
      {"EssenceContainerData", Make<EssenceContainerData>()},
      {"GenericPackage", Make<GenericPackage>()},
      {"MaterialPackage", Make<MaterialPackage>()},
      {"SourcePackage", Make<SourcePackage>()},
      {"GenericTrack", Make<GenericTrack>()},
      {"TimelineTrack", Make<TimelineTrack>()},
      {"EventTrack", Make<EventTrack>()},
      {"StaticTrack", Make<StaticTrack>()},
      {"StructuralComponent", Make<StructuralComponent>()},
      {"Sequence", Make<Sequence>()},
      {"SourceClip", Make<SourceClip>()},
      {"TimecodeComponent", Make<TimecodeComponent>()},
      {"DMSegment", Make<DMSegment>()},
      {"DMSourceClip", Make<DMSourceClip>()},
      {"GenericDescriptor", Make<GenericDescriptor>()},
      {"NetworkLocator", Make<NetworkLocator>()},
      {"TextLocator", Make<TextLocator>()},
      {"FileDescriptor", Make<FileDescriptor>()},
      {"MultipleDescriptor", Make<MultipleDescriptor>()},
      {"GenericPictureEssenceDescriptor", Make<GenericPictureEssenceDescriptor>()},
      {"CDCIEssenceDescriptor", Make<CDCIEssenceDescriptor>()},
      {"MPEGVideoDescriptor", Make<MPEGVideoDescriptor>()},
      {"RGBAEssenceDescriptor", Make<RGBAEssenceDescriptor>()},
      {"GenericSoundEssenceDescriptor", Make<GenericSoundEssenceDescriptor>()},
      {"WaveAudioDescriptor", Make<WaveAudioDescriptor>()},
      {"AES3AudioEssenceDescriptor", Make<AES3AudioEssenceDescriptor>()},
      {"GenericDataEssenceDescriptor", Make<GenericDataEssenceDescriptor>()},
  };
  return makers;
}

}  // namespace

PartitionDictionary::PartitionDictionary(std::shared_ptr<const MetaMetadata::Dictionary> dictionary,
                                         const std::vector<std::uint8_t>& primerPack)
    : dictionary_(std::move(dictionary)) {
  if (!dictionary_) throw Exceptions::BaseException("no dictionary");
  // A primer too short for its 8-byte count and size header leaves the tag table empty and is not
  // an error.
  if (primerPack.size() < 8) return;
  const std::uint32_t count = Be(primerPack.data(), 4);
  const std::uint32_t size = Be(primerPack.data() + 4, 4);
  // Each entry is a 2-byte tag and a 16-byte label, hence 18. Dividing the room instead of
  // multiplying the count avoids overflow: a 44-byte pack has room for (44 - 8) / 18 = 2 entries,
  // so a count of 3 throws.
  if (size != 18 || count > (primerPack.size() - 8) / 18)
    throw Exceptions::BadData("primer pack runs past its length");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = primerPack.data() + 8 + static_cast<std::size_t>(i) * 18;
    Types::UniversalLabel label;
    std::memcpy(label.bytes.data(), entry + 2, 16);
    // When a tag is declared twice, the later entry replaces the earlier one.
    tags_[static_cast<std::uint16_t>(Be(entry, 2))] = label;
  }
}

const Types::UniversalLabel* PartitionDictionary::labelOf(std::uint16_t tag) const {
  const auto found = tags_.find(tag);
  return found == tags_.end() ? nullptr : &found->second;
}

PartitionMetadata::PartitionMetadata() : store_(std::make_shared<MetadataStore>()) {}

// Builds the object completely before touching the store, so a set that throws BadData leaves the
// earlier contents as they were.
void PartitionMetadata::loadSet(const Types::UniversalLabel& key, const std::vector<std::uint8_t>& value,
                                const PartitionDictionary& partition) {
  const MetaMetadata::Dictionary& dictionary = partition.dictionary();
  const auto* def = dictionary.findClass(key);
  if (def == nullptr) return;
  const int classIndex = dictionary.classIndex(def);
  std::shared_ptr<InterchangeObject> object;
  // Climbs from the set's own class through its parents until one has a maker; a negative parent
  // index ends the climb. If no ancestor has one, the set is dropped.
  for (int c = classIndex; c >= 0 && !object; c = dictionary.classAt(c)->parent) {
    const auto found = Makers().find(dictionary.classAt(c)->name);
    if (found != Makers().end()) object = found->second();
  }
  if (!object) return;
  // Keeps the set's own class name even when the object was made as one of its ancestors.
  object->className_ = def->name;
  std::size_t at = 0;
  while (at < value.size()) {
    // An item is a 2-byte tag, a 2-byte length and then the value, so fewer than 4 remaining bytes
    // cannot start one. Both checks subtract from the size, which at never exceeds.
    if (value.size() - at < 4) throw Exceptions::BadData("local set item cut short");
    const auto tag = static_cast<std::uint16_t>(Be(value.data() + at, 2));
    const std::uint32_t length = Be(value.data() + at + 2, 2);
    at += 4;
    if (value.size() - at < length) throw Exceptions::BadData("local set item runs past its set");
    // The class index is that of the set's own class, not of the ancestor that supplied the
    // object. An unknown tag is stepped over by its length, and a repeated property keeps its last
    // value.
    if (const auto* prop = dictionary.findProperty(classIndex, tag))
      object->properties_[prop->name].assign(value.begin() + static_cast<std::ptrdiff_t>(at),
                                             value.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  // The object holds this link weakly, since the store already owns the object; a strong link
  // would form a cycle that is never freed.
  object->store_ = store_;
  store_->objects.push_back(object);
  const auto id = object->labelValue("InstanceUID");
  // An object without a 16-byte InstanceUID stays in the list but cannot be reached by reference.
  // With duplicate ids the map keeps the last object, while the list keeps them all.
  if (id) store_->byId[*id] = object;
}

std::shared_ptr<Preface> PartitionMetadata::getPreface() const {
  // Takes the first Preface in load order; later ones are ignored here.
  for (const auto& object : store_->objects)
    if (auto preface = std::dynamic_pointer_cast<Preface>(object)) return preface;
  return nullptr;
}

std::shared_ptr<GenericPackage> PartitionMetadata::findPackage(const Types::UMID32& id) const {
  for (const auto& object : store_->objects)
    if (auto package = std::dynamic_pointer_cast<GenericPackage>(object))
      if (package->getPackageUID() == id) return package;
  return nullptr;
}

std::shared_ptr<EssenceContainerData> PartitionMetadata::findEssenceContainerData(
    const Types::UMID32& id) const {
  for (const auto& object : store_->objects)
    if (auto data = std::dynamic_pointer_cast<EssenceContainerData>(object))
      if (data->getLinkedPackageUID() == id) return data;
  return nullptr;
}

std::shared_ptr<InterchangeObject> PartitionMetadata::findObject(const Types::UUID& id) const {
  const auto found = store_->byId.find(id);
  return found == store_->byId.end() ? nullptr : found->second;
}

}  // namespace MXF::SDK::Metadata
