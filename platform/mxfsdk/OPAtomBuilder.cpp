/*
 * Turns one linked essence and a package description into the list of header metadata sets. The
 * calls go in order: createMaterialPackage fixes timecode, edit rate and package ids, link on the
 * returned proxy stores the essence in the builder, and update builds the sets from both. Sets
 * refer to each other by instance ids drawn up front, so a set can name another that is added
 * later. The material package's clip points to the file package by its UMID, and the file package
 * carries the essence descriptor.
 */
#include "mxfsdk/OPAtomBuilder.h"

#include <random>

#include "mxfsdk/Exceptions.h"

namespace MXF::SDK::OPBuilders {

namespace {
using Types::UniversalLabel;

UniversalLabel Label(const char* text) { return UniversalLabel::fromString(text); }

// Two 64-bit draws fill the 16 bytes. The generator is per thread, so concurrent callers need no
// lock.
UniversalLabel NewId() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  UniversalLabel id;
  for (std::size_t i = 0; i < 16; i += 8) {
    const std::uint64_t value = random();
    for (std::size_t j = 0; j < 8; ++j) id.bytes[i + j] = static_cast<std::uint8_t>(value >> (8 * j));
  }
  // The top four bits become version 4 and the top two bits of byte 8 the variant 10: 0xA7 here
  // turns into 0x47, and 0xFF in byte 8 into 0xBF.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);  // a random UUID
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

const UniversalLabel kTimecodeDefinition = Label("06.0e.2b.34.04.01.01.01.01.03.02.01.01.00.00.00");
// The set keys from here on differ only in their 15th byte, which tells the kind of set.
const UniversalLabel kPreface = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.2f.00");
const UniversalLabel kIdentification = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.30.00");
const UniversalLabel kContentStorage = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.18.00");
const UniversalLabel kEssenceContainerData = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.23.00");
const UniversalLabel kMaterialPackage = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.36.00");
const UniversalLabel kSourcePackage = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.37.00");
const UniversalLabel kTrack = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.3b.00");
const UniversalLabel kSequence = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.0f.00");
const UniversalLabel kSourceClip = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.11.00");
const UniversalLabel kTimecodeComponent = Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.14.00");
}  // namespace

// Replaces an essence linked earlier; the sets change only at the next update. The proxy holds a
// plain pointer, so the builder must outlive it.
void PackageProxy::link(std::shared_ptr<GenericContainer::EssenceSource> source) {
  if (!source || !source->analyzer) throw Exceptions::BadData("no essence to link");
  builder_->essence_ = std::move(source);
}

OPAtomBuilder::OPAtomBuilder(std::shared_ptr<const MetaMetadata::Dictionary> dictionary,
                             const std::u16string& companyName, const std::u16string& productName,
                             const std::u16string& versionString, const Types::UniversalLabel& productUID,
                             const Types::ProductVersion& productVersion,
                             const Types::TimeStamp& modificationDate)
    : dictionary_(std::move(dictionary)),
      company_(companyName),
      product_(productName),
      version_(versionString),
      productUID_(productUID),
      productVersion_(productVersion),
      date_(modificationDate),
      pattern_(Label("06.0e.2b.34.04.01.01.02.0d.01.02.01.10.02.00.00")) {
  // The parameter has been moved from by now, so the member is tested.
  if (!dictionary_ || dictionary_->empty()) throw Exceptions::BadData("no metadata dictionary");
}

PackageProxy OPAtomBuilder::createMaterialPackage(const Utils::TimeCode& start,
                                                  const Types::Rational& editRate) {
  // update divides by this denominator when it converts the duration.
  if (editRate.numerator <= 0 || editRate.denominator <= 0) throw Exceptions::BadData("no edit rate");
  hasPackage_ = true;
  startTimecode_ = start.frames();
  timecodeBase_ = start.roundedBase();
  dropFrame_ = start.dropFrame();
  editRate_ = editRate;
  // A second call draws new package ids, while the instance ids in ids_ stay as they are.
  materialUID_ = Types::Factories::UID::generateBasicUMID(13, 16, 2, 1, 0);
  fileUID_ = materialUID_;
  // Flipping the lowest bit of the last byte gives the file package an id that differs from the
  // material one and is still derived from it.
  fileUID_.bytes[31] = static_cast<std::uint8_t>(fileUID_.bytes[31] ^ 1);
  return PackageProxy(this);
}

void OPAtomBuilder::update() {
  // Checked before anything is cleared, so the sets of an earlier update survive this failure.
  if (!hasPackage_ || !essence_) throw Exceptions::BadData("a file needs a package and its essence");
  const auto& analyzer = *essence_->analyzer;
  const Types::Rational rate = essence_->editRate;
  // Counted in the essence's own edit units. For 96000 samples at 48000/1 under a 25/1 package,
  // the duration below is 96000 * 25 / 48000 = 50 frames; a fraction of a frame is cut off.
  const auto units = static_cast<std::int64_t>(analyzer.unitCount());
  // The timecode runs at the package's edit rate, the essence at its own
  // (samples for sound): the essence track's length is told in its units.
  const std::int64_t packageDuration =
      rate == editRate_ || editRate_.numerator == 0
          ? units
          : static_cast<std::int64_t>(static_cast<long double>(units) * editRate_.numerator *
                                      rate.denominator /
                                      (static_cast<long double>(editRate_.denominator) * rate.numerator));
  while (ids_.size() < 20) ids_.push_back(NewId());
  // Ids are handed out by call order, so the same set gets the same id on each update. Seven are
  // taken below and six by each tracks call, 19 of the 20; further sets need a larger pool.
  std::size_t next = 0;
  const auto id = [&] { return ids_[next++]; };

  sets_.clear();
  const UniversalLabel prefaceId = id(), identificationId = id(), storageId = id(), containerDataId = id();
  const UniversalLabel materialId = id(), sourceId = id(), descriptorId = id();

  // A package's two tracks: its timecode (the material package's only) and
  // its essence.
  const auto tracks = [&](const Types::UMID32& clipSource, std::uint32_t trackNumber, bool withTimecode) {
    std::vector<UniversalLabel> trackIds;
    // Both callers pass true, so each package gets a timecode track numbered 1 beside its essence
    // track numbered 2.
    if (withTimecode) {
      const UniversalLabel track = id(), sequence = id(), component = id();
      Metadata::LocalSet t(kTrack, track);
      t.u32(0x4801, 1);
      t.u32(0x4804, 0);
      t.utf16(0x4802, u"Timecode");
      t.label(0x4803, sequence);
      t.rational(0x4b01, editRate_);
      t.i64(0x4b02, 0);
      Metadata::LocalSet s(kSequence, sequence);
      s.label(0x0201, kTimecodeDefinition);
      // The timecode track counts in package edit units, unlike the essence track below, which
      // uses `units` at the essence's rate.
      s.i64(0x0202, packageDuration);
      s.labels(0x1001, {component});
      Metadata::LocalSet c(kTimecodeComponent, component);
      c.label(0x0201, kTimecodeDefinition);
      c.i64(0x0202, packageDuration);
      c.u16(0x1502, timecodeBase_);
      c.i64(0x1501, startTimecode_);
      c.u8(0x1503, dropFrame_ ? 1 : 0);
      sets_.push_back(std::move(t));
      sets_.push_back(std::move(s));
      sets_.push_back(std::move(c));
      trackIds.push_back(track);
    }
    const UniversalLabel track = id(), sequence = id(), clip = id();
    Metadata::LocalSet t(kTrack, track);
    t.u32(0x4801, 2);
    t.u32(0x4804, trackNumber);
    t.label(0x4803, sequence);
    t.rational(0x4b01, rate);
    t.i64(0x4b02, 0);
    Metadata::LocalSet s(kSequence, sequence);
    s.label(0x0201, analyzer.dataDefinition());
    s.i64(0x0202, units);
    s.labels(0x1001, {clip});
    Metadata::LocalSet c(kSourceClip, clip);
    c.label(0x0201, analyzer.dataDefinition());
    c.i64(0x0202, units);
    c.i64(0x1201, 0);
    c.umid(0x1101, clipSource);
    // 2 is the number given to the essence track above, so the clip points to that track in the
    // package it plays. A null source has no track to name and gets 0, which ends the chain.
    c.u32(0x1102, clipSource.isNull() ? 0 : 2);
    sets_.push_back(std::move(t));
    sets_.push_back(std::move(s));
    sets_.push_back(std::move(c));
    trackIds.push_back(track);
    return trackIds;
  };

  Metadata::LocalSet preface(kPreface, prefaceId);
  preface.timestamp(0x3b02, date_);
  preface.u16(0x3b05, 0x0102);
  preface.labels(0x3b06, {identificationId});
  preface.label(0x3b03, storageId);
  preface.label(0x3b08, materialId);
  preface.label(0x3b09, pattern_);
  // Taken from the linked source, not from its analyser.
  preface.labels(0x3b0a, {essence_->label});
  preface.labels(0x3b0b, {});
  sets_.push_back(std::move(preface));

  Metadata::LocalSet identification(kIdentification, identificationId);
  // Drawn anew on each update, unlike the instance ids, so it marks this build of the metadata.
  identification.label(0x3c09, NewId());
  identification.utf16(0x3c01, company_);
  identification.utf16(0x3c02, product_);
  identification.version(0x3c03, productVersion_);
  identification.utf16(0x3c04, version_);
  identification.label(0x3c05, productUID_);
  identification.timestamp(0x3c06, date_);
  sets_.push_back(std::move(identification));

  Metadata::LocalSet storage(kContentStorage, storageId);
  // Both packages are named before their sets exist; this works because their ids were drawn at
  // the top.
  storage.labels(0x1901, {materialId, sourceId});
  storage.labels(0x1902, {containerDataId});
  sets_.push_back(std::move(storage));

  Metadata::LocalSet containerData(kEssenceContainerData, containerDataId);
  // Names the file package, not the material one, since that is the package whose essence lies in
  // the body.
  containerData.umid(0x2701, fileUID_);
  containerData.u32(0x3f06, indexSID());
  containerData.u32(0x3f07, bodySID());
  sets_.push_back(std::move(containerData));

  // The package is added before its tracks to keep it ahead of them. Its index is kept because the
  // tracks call grows sets_, which can move the elements; a reference is taken only afterwards.
  const std::size_t materialAt = sets_.size();
  sets_.emplace_back(kMaterialPackage, materialId);
  const auto materialTracks = tracks(fileUID_, 0, true);
  Metadata::LocalSet& material = sets_[materialAt];
  material.umid(0x4401, materialUID_);
  material.timestamp(0x4405, date_);
  material.timestamp(0x4404, date_);
  material.labels(0x4403, materialTracks);

  const std::size_t sourceAt = sets_.size();
  sets_.emplace_back(kSourcePackage, sourceId);
  // The null UMID makes this package the origin of the essence. It carries the analyser's track
  // number, where the material package has 0.
  const auto sourceTracks = tracks(Types::UMID32{}, analyzer.trackNumber(), true);
  Metadata::LocalSet& source = sets_[sourceAt];
  source.umid(0x4401, fileUID_);
  source.timestamp(0x4405, date_);
  source.timestamp(0x4404, date_);
  source.labels(0x4403, sourceTracks);
  source.label(0x4701, descriptorId);
  // Uses the id stored in the package just above, so the reference resolves. The duration is again
  // in essence units.
  sets_.push_back(analyzer.descriptor(descriptorId, units, aspectRatio_));
}

}  // namespace MXF::SDK::OPBuilders
