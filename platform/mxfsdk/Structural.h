/*
 * Typed view over raw header metadata. InterchangeObject holds the property bytes and the readers
 * that decode them by name, and the classes derived from it mostly add getters that name a
 * property and pick a type. References run from Preface to ContentStorage, on to packages and
 * essence container data, then to tracks, sequences and components, or from a source package to
 * its descriptor. Following one reads an id, looks it up through the weakly held store and casts
 * the result, so it can fail at each step, and callers have to test what they get.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mxfsdk/Types.h"

namespace MXF::SDK::Metadata {
// Declared ahead so the friend declaration can name it and the weak pointer can refer to the
// store. Neither needs the full type, but code that locks the pointer and looks inside does.
class PartitionMetadata;
struct MetadataStore;
}  // namespace MXF::SDK::Metadata

// The header metadata classes of SMPTE 377M as a class tree. Each object
// keeps the property values its set carried, by the dictionary's names, and
// reads them on demand; references are resolved through the metadata the
// object belongs to (null once that is gone, or when the target is missing
// or of another class).
namespace MXF::SDK::Metadata::Structural {

// Needed early because packageWithUID() returns a pointer to this class, which itself derives from
// InterchangeObject.
class GenericPackage;

// A virtual function is what lets dynamic_pointer_cast work on these objects. Many derived classes
// are empty, and their type is then all they add: the casts in ref() and refs() tell them apart by
// it.
class InterchangeObject {
 public:
  virtual ~InterchangeObject() = default;

  const std::string& className() const { return className_; }
  Types::UUID getInstanceUID() const;
  bool hasProperty(const std::string& name) const { return properties_.count(name) != 0; }
  const std::vector<std::uint8_t>* property(const std::string& name) const;

  // Values of the named property; empty when absent or of the wrong size.
  std::optional<std::uint64_t> unsignedValue(const std::string& name) const;
  std::optional<std::int64_t> signedValue(const std::string& name) const;
  std::optional<Types::UniversalLabel> labelValue(const std::string& name) const;
  std::optional<Types::UMID32> umidValue(const std::string& name) const;
  std::optional<Types::Rational> rationalValue(const std::string& name) const;
  std::u16string textValue(const std::string& name) const;
  // The ids of a strong reference array (or batch of labels).
  std::vector<Types::UUID> labelArray(const std::string& name) const;

 protected:
  std::shared_ptr<GenericPackage> packageWithUID(const Types::UMID32& id) const;
  std::shared_ptr<InterchangeObject> resolve(const Types::UUID& id) const;
  // Reads the id with labelValue(), which works because UUID is an alias of UniversalLabel. The
  // result is null alike for an absent property, an id that does not resolve and a target of
  // another class; use hasProperty() to tell the first case from the others.
  template <class T>
  std::shared_ptr<T> ref(const std::string& name) const {
    const auto id = labelValue(name);
    return id ? std::dynamic_pointer_cast<T>(resolve(*id)) : nullptr;
  }
  // Entries that do not resolve to a T are left out without a sign, so the result can be shorter
  // than the stored array and its positions need not match. With three ids of which the second is
  // unknown, the third object comes back at index 1.
  template <class T>
  std::vector<std::shared_ptr<T>> refs(const std::string& name) const {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& id : labelArray(name))
      if (auto object = std::dynamic_pointer_cast<T>(resolve(id))) out.push_back(std::move(object));
    return out;
  }

 private:
  // The fields below have no setters in this class; the friend is the one outside class given
  // access to fill them.
  friend class MXF::SDK::Metadata::PartitionMetadata;
  std::string className_;
  std::map<std::string, std::vector<std::uint8_t>> properties_;
  // Weak, so holding an object does not keep its metadata alive. Keep the metadata for as long as
  // references are to be followed; plain property values stay readable without it, as they are
  // stored here.
  std::weak_ptr<MetadataStore> store_;
};

class StructuralComponent : public InterchangeObject {
 public:
  std::optional<Types::UniversalLabel> getDataDefinition() const { return labelValue("DataDefinition"); }
  // Left optional so that a missing duration is not taken for a duration of 0.
  std::optional<std::int64_t> getDuration() const { return signedValue("Duration"); }
};

class Sequence : public StructuralComponent {
 public:
  std::vector<std::shared_ptr<StructuralComponent>> getStructuralComponents() const {
    return refs<StructuralComponent>("StructuralComponents");
  }
};

class SourceClip : public StructuralComponent {
 public:
  std::int64_t getStartPosition() const { return signedValue("StartPosition").value_or(0); }
  // Empty means that the property could not be read. An id of all zero bytes is still a value
  // here, so test it with isNull() as well.
  std::optional<Types::UMID32> getSourcePackageID() const { return umidValue("SourcePackageID"); }
  std::uint32_t getSourceTrackID() const {
    // The readers return 64 bits and the getters narrow them to the field's width, keeping the low
    // bits. With value_or(0), an absent or wrongly sized property looks the same as a stored 0.
    return static_cast<std::uint32_t>(unsignedValue("SourceTrackID").value_or(0));
  }
};
class DMSourceClip : public SourceClip {};
class DMSegment : public StructuralComponent {};

class TimecodeComponent : public StructuralComponent {
 public:
  // Gives 0 when the property is absent, so check it before dividing by it. TimeCode::toString()
  // replaces a base of 0 itself.
  std::uint16_t getRoundedTimecodeBase() const {
    return static_cast<std::uint16_t>(unsignedValue("RoundedTimecodeBase").value_or(0));
  }
  std::int64_t getStartTimecode() const { return signedValue("StartTimecode").value_or(0); }
  bool getDropFrame() const { return unsignedValue("DropFrame").value_or(0) != 0; }
};

class GenericTrack : public InterchangeObject {
 public:
  std::uint32_t getTrackID() const {
    return static_cast<std::uint32_t>(unsignedValue("TrackID").value_or(0));
  }
  std::uint32_t getTrackNumber() const {
    return static_cast<std::uint32_t>(unsignedValue("TrackNumber").value_or(0));
  }
  // Null for a track whose component is a bare timecode, since the cast to Sequence then fails.
  // getComponent() reads the same property with the wider type, so it answers for both kinds of
  // track.
  std::shared_ptr<Sequence> getSequence() const { return ref<Sequence>("Sequence"); }
  // The track's component when it is not a sequence (a bare timecode).
  std::shared_ptr<StructuralComponent> getComponent() const { return ref<StructuralComponent>("Sequence"); }
};

class TimelineTrack : public GenericTrack {
 public:
  // The fallback 0/1 has a valid denominator but is a rate of zero. Test the numerator before
  // dividing by the rate.
  Types::Rational getEditRate() const { return rationalValue("EditRate").value_or(Types::Rational{0, 1}); }
  std::int64_t getOrigin() const { return signedValue("Origin").value_or(0); }
};
class EventTrack : public GenericTrack {};
class StaticTrack : public GenericTrack {};

class GenericDescriptor : public InterchangeObject {};
class NetworkLocator : public InterchangeObject {};
class TextLocator : public InterchangeObject {};

class FileDescriptor : public GenericDescriptor {
 public:
  Types::Rational getSampleRate() const {
    return rationalValue("SampleRate").value_or(Types::Rational{0, 1});
  }
  std::optional<std::int64_t> getContainerDuration() const { return signedValue("ContainerDuration"); }
  std::optional<Types::UniversalLabel> getEssenceContainer() const { return labelValue("EssenceContainer"); }
  std::uint32_t getLinkedTrackID() const {
    return static_cast<std::uint32_t>(unsignedValue("LinkedTrackID").value_or(0));
  }
};

class MultipleDescriptor : public FileDescriptor {
 public:
  // The sub-descriptors come back as FileDescriptor; cast them further to reach picture or sound
  // properties. One that is not a file descriptor is left out by refs().
  std::vector<std::shared_ptr<FileDescriptor>> getSubDescriptors() const {
    return refs<FileDescriptor>("SubDescriptorUIDs");
  }
};

class GenericPictureEssenceDescriptor : public FileDescriptor {
 public:
  std::uint32_t getStoredWidth() const {
    return static_cast<std::uint32_t>(unsignedValue("StoredWidth").value_or(0));
  }
  std::uint32_t getStoredHeight() const {
    return static_cast<std::uint32_t>(unsignedValue("StoredHeight").value_or(0));
  }
  std::optional<Types::Rational> getAspectRatio() const { return rationalValue("AspectRatio"); }
  std::optional<Types::UniversalLabel> getPictureEssenceCoding() const {
    return labelValue("PictureEssenceCoding");
  }
  // An absent property reads as layout 0; hasProperty("FrameLayout") tells the two apart.
  std::uint8_t getFrameLayout() const {
    return static_cast<std::uint8_t>(unsignedValue("FrameLayout").value_or(0));
  }
};
class CDCIEssenceDescriptor : public GenericPictureEssenceDescriptor {
 public:
  std::uint32_t getComponentDepth() const {
    return static_cast<std::uint32_t>(unsignedValue("ComponentDepth").value_or(0));
  }
};
class MPEGVideoDescriptor : public CDCIEssenceDescriptor {};
class RGBAEssenceDescriptor : public GenericPictureEssenceDescriptor {};

class GenericSoundEssenceDescriptor : public FileDescriptor {
 public:
  Types::Rational getAudioSamplingRate() const {
    return rationalValue("AudioSamplingRate").value_or(Types::Rational{0, 1});
  }
  std::uint32_t getChannelCount() const {
    return static_cast<std::uint32_t>(unsignedValue("ChannelCount").value_or(0));
  }
  std::uint32_t getQuantizationBits() const {
    return static_cast<std::uint32_t>(unsignedValue("QuantizationBits").value_or(0));
  }
};
class WaveAudioDescriptor : public GenericSoundEssenceDescriptor {
 public:
  std::uint16_t getBlockAlign() const {
    return static_cast<std::uint16_t>(unsignedValue("BlockAlign").value_or(0));
  }
};
class AES3AudioEssenceDescriptor : public WaveAudioDescriptor {};
class GenericDataEssenceDescriptor : public FileDescriptor {};

class GenericPackage : public InterchangeObject {
 public:
  std::optional<Types::UMID32> getPackageUID() const { return umidValue("PackageUID"); }
  std::u16string getName() const { return textValue("Name"); }
  // Yields timeline, event and static tracks together through their base class. Edit rate and
  // origin exist just on TimelineTrack, so cast before asking for them.
  std::vector<std::shared_ptr<GenericTrack>> getTracks() const { return refs<GenericTrack>("Tracks"); }
};
class MaterialPackage : public GenericPackage {};
class SourcePackage : public GenericPackage {
 public:
  // Typed as the base class because a descriptor need not be a FileDescriptor. Cast the result to
  // get at the sample rate or the essence container.
  std::shared_ptr<GenericDescriptor> getDescriptor() const { return ref<GenericDescriptor>("Descriptor"); }
};

class EssenceContainerData : public InterchangeObject {
 public:
  // Packages are linked by their 32-byte package id, not by the 16-byte instance id that ref()
  // resolves, which is why getLinkedPackage() is not a plain ref() call.
  std::optional<Types::UMID32> getLinkedPackageUID() const { return umidValue("LinkedPackageUID"); }
  std::uint32_t getIndexSID() const {
    return static_cast<std::uint32_t>(unsignedValue("IndexSID").value_or(0));
  }
  std::uint32_t getBodySID() const {
    return static_cast<std::uint32_t>(unsignedValue("BodySID").value_or(0));
  }
  // The package the container holds the essence of, in the same metadata.
  std::shared_ptr<GenericPackage> getLinkedPackage() const;
};

class ContentStorage : public InterchangeObject {
 public:
  // Material and source packages come mixed, in the order of the stored array; a dynamic cast
  // separates them.
  std::vector<std::shared_ptr<GenericPackage>> getPackages() const {
    return refs<GenericPackage>("Packages");
  }
  std::vector<std::shared_ptr<EssenceContainerData>> getEssenceContainerData() const {
    return refs<EssenceContainerData>("EssenceContainerData");
  }
};

class Identification : public InterchangeObject {
 public:
  std::u16string getCompanyName() const { return textValue("CompanyName"); }
  std::u16string getProductName() const { return textValue("ProductName"); }
};

class Preface : public InterchangeObject {
 public:
  std::shared_ptr<ContentStorage> getContentStorage() const { return ref<ContentStorage>("ContentStorage"); }
  // The primary package, when the preface names one.
  std::shared_ptr<GenericPackage> getPrimaryPackage() const;
  std::optional<Types::UniversalLabel> getOperationalPattern() const {
    return labelValue("OperationalPattern");
  }
  std::vector<std::shared_ptr<Identification>> getIdentifications() const {
    return refs<Identification>("Identifications");
  }
};

}  // namespace MXF::SDK::Metadata::Structural
