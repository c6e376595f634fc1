#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mxfsdk/LocalSet.h"
#include "mxfsdk/Types.h"

// The essence side of writing: slices of edit units read from somewhere,
// the analysers that tell what the units are (and describe them in the
// header metadata), and the clip wrapper that hands a described essence
// source to a builder and a creator.
namespace MXF::SDK {

namespace Slices {
// Edit units of one kind, each of the same size, read in order.
class SliceSource {
 public:
  virtual ~SliceSource() = default;
  virtual std::uint64_t unitCount() const = 0;
  virtual std::uint32_t unitBytes() const = 0;
  // Appends up to `count` of the next units to `into`; the number appended
  // (0 at the end).
  virtual std::uint64_t read(std::uint64_t count, std::vector<std::uint8_t>& into) = 0;
  // The primer pack (its value) of the file the units come from, so that a
  // file made of them declares the same local tags; empty when none.
  virtual std::vector<std::uint8_t> primerPack() const { return {}; }
};
}  // namespace Slices

namespace Essence::Converters {
struct WaveHeader {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 1;
  std::uint32_t samplesPerSecond = 48000;
  std::uint32_t bytesPerSecond = 96000;
  std::uint16_t blockAlign = 2;
  std::uint16_t bitsPerSample = 16;
  std::uint16_t extraSize = 0;
};

// PCM samples as wave essence: the units pass through as they are (little
// endian, interleaved), described by `header`.
class PCMToWave : public Slices::SliceSource {
 public:
  PCMToWave(std::shared_ptr<Slices::SliceSource> source, const WaveHeader& header);
  const WaveHeader& header() const { return header_; }
  std::uint64_t unitCount() const override { return source_->unitCount(); }
  std::uint32_t unitBytes() const override { return header_.blockAlign; }
  std::uint64_t read(std::uint64_t count, std::vector<std::uint8_t>& into) override {
    return source_->read(count, into);
  }
  std::vector<std::uint8_t> primerPack() const override { return source_->primerPack(); }

 private:
  std::shared_ptr<Slices::SliceSource> source_;
  WaveHeader header_;
};
}  // namespace Essence::Converters

namespace GenericContainer {

// What a kind of essence is, and its units in order. `preload` looks at the
// essence (and throws BadData when it is not of the analyser's kind).
class EssenceAnalyzer {
 public:
  explicit EssenceAnalyzer(std::shared_ptr<Slices::SliceSource> source) : source_(std::move(source)) {}
  virtual ~EssenceAnalyzer() = default;

  // Only clip wrapping (2) is written: the whole essence in one element.
  void wrappingScheme(int scheme);
  virtual void preload() = 0;
  Types::Rational editRate() const { return editRate_; }
  void editRate(const Types::Rational& rate) { editRate_ = rate; }
  // The essence container label.
  const Types::UniversalLabel& universalLabel() const { return label_; }
  const Types::UniversalLabel& elementKey() const { return elementKey_; }
  std::uint32_t trackNumber() const;
  const Types::UniversalLabel& dataDefinition() const { return dataDefinition_; }
  std::uint64_t unitCount() const { return source_->unitCount(); }
  std::uint32_t unitBytes() const { return source_->unitBytes(); }
  // Units handed on per pull of a creator.
  std::uint64_t unitsPerPull() const { return unitsPerPull_; }
  std::uint64_t read(std::uint64_t count, std::vector<std::uint8_t>& into);
  std::vector<std::uint8_t> primerPack() const { return source_->primerPack(); }
  // The file descriptor set of `duration` units.
  virtual Metadata::LocalSet descriptor(const Types::UUID& id, std::int64_t duration,
                                        const Types::Rational& aspectRatio) const = 0;

 protected:
  std::shared_ptr<Slices::SliceSource> source_;
  Types::Rational editRate_{1, 1};
  Types::UniversalLabel label_;
  Types::UniversalLabel elementKey_;
  Types::UniversalLabel dataDefinition_;
  std::uint64_t unitsPerPull_ = 1;
  // Units read by preload, handed on first.
  std::vector<std::uint8_t> pending_;
  std::uint64_t pendingUnits_ = 0;
};

namespace DV {
// DV-based essence (DV, DVCPRO, DVCPRO 50, DVCPRO HD): the kind from the
// first frame's size, its 50 Hz flag and its source pack.
class DVEssenceAnalyzer : public EssenceAnalyzer {
 public:
  DVEssenceAnalyzer(std::shared_ptr<Slices::SliceSource> source, void* listener);
  void ignoreAudio(bool) {}
  void preload() override;
  Metadata::LocalSet descriptor(const Types::UUID& id, std::int64_t duration,
                                const Types::Rational& aspectRatio) const override;

 private:
  Types::UniversalLabel coding_;
  std::uint32_t width_ = 0, height_ = 0;
  bool interlaced_ = true;
  std::uint32_t horizontalSubsampling_ = 2, verticalSubsampling_ = 1;
};
}  // namespace DV

namespace Wave {
// One or more channels of PCM as wave essence, or as AES3 essence.
class WaveEssenceAnalyzer : public EssenceAnalyzer {
 public:
  explicit WaveEssenceAnalyzer(std::shared_ptr<Essence::Converters::PCMToWave> source);
  void wrapInAES3(bool aes3) { aes3_ = aes3; }
  void groupEditUnits(std::uint64_t units) { unitsPerPull_ = units == 0 ? 1 : units; }
  void preload() override;
  Metadata::LocalSet descriptor(const Types::UUID& id, std::int64_t duration,
                                const Types::Rational& aspectRatio) const override;

 private:
  Essence::Converters::WaveHeader header_;
  bool aes3_ = false;
};
}  // namespace Wave

// A described essence, ready for a builder's package and a creator.
struct EssenceSource {
  std::shared_ptr<EssenceAnalyzer> analyzer;
  Types::UniversalLabel label;
  Types::Rational editRate;
};

namespace ClipWrapper {
// Clip wrapping of one analysed essence.
class Wrapper {
 public:
  Wrapper(const void* metadata, const Types::UniversalLabel& label, const Types::Rational& editRate,
          const void* bufferSource);
  void addAnalyzer(std::shared_ptr<EssenceAnalyzer> analyzer);
  // The essence source; BadData without exactly one analyser.
  std::shared_ptr<EssenceSource> commit();

 private:
  Types::UniversalLabel label_;
  Types::Rational editRate_;
  std::vector<std::shared_ptr<EssenceAnalyzer>> analyzers_;
};
}  // namespace ClipWrapper

}  // namespace GenericContainer
}  // namespace MXF::SDK
