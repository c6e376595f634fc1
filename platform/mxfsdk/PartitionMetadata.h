#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "mxfsdk/Dictionary.h"
#include "mxfsdk/Structural.h"

namespace MXF::SDK::Metadata {

// The dictionary of one partition: the library's dictionary and the local
// tags its primer pack declares.
class PartitionDictionary {
 public:
  PartitionDictionary(std::shared_ptr<const MetaMetadata::Dictionary> dictionary,
                      const std::vector<std::uint8_t>& primerPack);
  const MetaMetadata::Dictionary& dictionary() const { return *dictionary_; }
  // The label the primer gives `tag`; null when it declares none.
  const Types::UniversalLabel* labelOf(std::uint16_t tag) const;

 private:
  std::shared_ptr<const MetaMetadata::Dictionary> dictionary_;
  std::map<std::uint16_t, Types::UniversalLabel> tags_;
};

struct MetadataStore {
  std::vector<std::shared_ptr<Structural::InterchangeObject>> objects;
  std::map<Types::UUID, std::shared_ptr<Structural::InterchangeObject>> byId;
};

// The header metadata of one partition: its sets as objects.
class PartitionMetadata {
 public:
  PartitionMetadata();

  // Adds the set of `key` with the local set `value` when the dictionary
  // knows its class (else nothing). Items the dictionary does not know are
  // left out. Throws BadData when the items run past the set.
  void loadSet(const Types::UniversalLabel& key, const std::vector<std::uint8_t>& value,
               const PartitionDictionary& dictionary);

  std::shared_ptr<Structural::Preface> getPreface() const;
  std::shared_ptr<Structural::GenericPackage> findPackage(const Types::UMID32& id) const;
  std::shared_ptr<Structural::EssenceContainerData> findEssenceContainerData(const Types::UMID32& id) const;
  std::shared_ptr<Structural::InterchangeObject> findObject(const Types::UUID& id) const;
  const std::vector<std::shared_ptr<Structural::InterchangeObject>>& objects() const {
    return store_->objects;
  }

 private:
  std::shared_ptr<MetadataStore> store_;
};

}  // namespace MXF::SDK::Metadata
