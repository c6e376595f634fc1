#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mxfsdk/Dictionary.h"
#include "mxfsdk/EssenceWrapping.h"
#include "mxfsdk/LocalSet.h"
#include "mxfsdk/TimeCode.h"
#include "mxfsdk/Types.h"

namespace MXF::SDK::OPBuilders {

class OPAtomBuilder;

// The material package made by a builder; the essence linked to it becomes
// the file's one essence track.
class PackageProxy {
 public:
  explicit PackageProxy(OPAtomBuilder* builder) : builder_(builder) {}
  void link(std::shared_ptr<GenericContainer::EssenceSource> source);

 private:
  OPAtomBuilder* builder_;
};

// The header metadata of an OP-Atom file: preface, identification, content
// storage, a material package (a timecode track and the essence track) and
// the file package it plays (the same tracks, the essence descriptor), and
// the essence container data tying the package to its body.
class OPAtomBuilder {
 public:
  OPAtomBuilder(std::shared_ptr<const MetaMetadata::Dictionary> dictionary, const std::u16string& companyName,
                const std::u16string& productName, const std::u16string& versionString,
                const Types::UniversalLabel& productUID, const Types::ProductVersion& productVersion,
                const Types::TimeStamp& modificationDate);

  PackageProxy createMaterialPackage(const Utils::TimeCode& start, const Types::Rational& editRate);
  void setOperationalPattern(const Types::UniversalLabel& pattern) { pattern_ = pattern; }
  const Types::UniversalLabel& operationalPattern() const { return pattern_; }
  // The picture descriptor's aspect ratio.
  void setAspectRatio(const Types::Rational& ratio) { aspectRatio_ = ratio; }
  // Builds the sets from what the package plays (again after a change).
  void update();

  const std::vector<Metadata::LocalSet>& sets() const { return sets_; }
  const std::shared_ptr<GenericContainer::EssenceSource>& essence() const { return essence_; }
  const Types::UMID32& materialPackageUID() const { return materialUID_; }
  const Types::UMID32& filePackageUID() const { return fileUID_; }
  std::uint32_t bodySID() const { return 1; }
  std::uint32_t indexSID() const { return 2; }

 private:
  friend class PackageProxy;
  std::shared_ptr<const MetaMetadata::Dictionary> dictionary_;
  std::u16string company_, product_, version_;
  Types::UniversalLabel productUID_;
  Types::ProductVersion productVersion_;
  Types::TimeStamp date_;
  Types::UniversalLabel pattern_;
  Types::Rational aspectRatio_{4, 3};
  bool hasPackage_ = false;
  std::int64_t startTimecode_ = 0;
  std::uint16_t timecodeBase_ = 30;
  bool dropFrame_ = false;
  Types::Rational editRate_{1, 1};
  Types::UMID32 materialUID_, fileUID_;
  std::vector<Types::UUID> ids_;  // instance ids, kept across updates
  std::shared_ptr<GenericContainer::EssenceSource> essence_;
  std::vector<Metadata::LocalSet> sets_;
};

}  // namespace MXF::SDK::OPBuilders
