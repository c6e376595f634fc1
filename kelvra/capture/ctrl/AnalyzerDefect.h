#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/property/RefCounted.h"

namespace qd::ctrl {

// One analyzer alert (or comment marker) as it is stored byte for byte in
// files: 296 bytes, little-endian. Times are media ticks; the text's last two
// units double as the 32-bit tag of the analyzer that raised it.
struct AnalyzerDefect {
  static constexpr std::size_t kBytes = 296;
  static constexpr std::size_t kTextUnits = 132;

  std::uint32_t type = 0;
  std::uint32_t pad = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  double intensity = 0.0;
  union {
    char16_t text[kTextUnits] = {};
    struct {
      char16_t textPad[130];
      std::uint32_t sourceTag;
    };
  };

  // Writes the record field by field into `out` (296 bytes).
  void Write(unsigned char* out) const;
  // Reads a record written by Write; false (and nothing read) when fewer than
  // 296 bytes are given.
  bool Read(const unsigned char* in, std::size_t size);
};
static_assert(sizeof(AnalyzerDefect) == AnalyzerDefect::kBytes);
static_assert(offsetof(AnalyzerDefect, start) == 8);
static_assert(offsetof(AnalyzerDefect, intensity) == 24);
static_assert(offsetof(AnalyzerDefect, text) == 32);
static_assert(offsetof(AnalyzerDefect, sourceTag) == 292);

// The counted holder in which analyzer alerts travel to listeners.
class AnalyzerDefectRef : public qd::RefCounted {
 public:
  AnalyzerDefectRef();

  // Copies the whole record in; nothing when the holder has no memory.
  void Set(const AnalyzerDefect& defect);
  // The held record, or null when the holder has no memory.
  const AnalyzerDefect* Get() const { return defect_; }
  AnalyzerDefect* Get() { return defect_; }

 protected:
  ~AnalyzerDefectRef() override;

 private:
  AnalyzerDefect* defect_;
};

}  // namespace qd::ctrl
