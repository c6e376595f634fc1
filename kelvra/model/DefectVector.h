#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/property/IPropertySet.h"
#include "picture/AnalyzerDefect.h"

namespace kelvra::ui {

// A vector property of a clip that holds 296-byte alert records (DATA values,
// one per entry, addressed from 0): "Defects2", "OpenDefects2" and
// "UserDefects2". A vector that was never written does not exist and counts as
// empty. Each call is one call on the set, under the set's own lock; walks
// re-read the count.
class DefectVector {
 public:
  explicit DefectVector(qd::property::QDAtom atom) : atom_(atom) {}
  ~DefectVector();
  DefectVector(const DefectVector&) = delete;
  DefectVector& operator=(const DefectVector&) = delete;

  // Binds to the clip's set (one reference held).
  void Bind(qd::property::IPropertySet* set);
  bool Bound() const { return bound_ && set_ != nullptr; }
  qd::property::QDAtom Atom() const { return atom_; }

  // Elements the vector holds (0 when it does not exist).
  std::int32_t Count() const;
  // Element `index`; false when it cannot be read as a record.
  bool Read(std::int32_t index, qd::ctrl::AnalyzerDefect& record) const;
  // Writes element `index` (the count appends); the set's result.
  std::int32_t Write(std::int32_t index, const qd::ctrl::AnalyzerDefect& record);
  std::int32_t Append(const qd::ctrl::AnalyzerDefect& record) { return Write(Count(), record); }
  // Removes element `index`, later ones moving down.
  std::int32_t Remove(std::int32_t index);
  // Removes every element.
  std::int32_t RemoveAll();

 private:
  qd::property::QDAtom atom_;
  qd::property::IPropertySet* set_ = nullptr;
  bool bound_ = false;
};

// The comment text of a record: its units up to the terminator.
std::u16string DefectText(const qd::ctrl::AnalyzerDefect& record);
// Stores `text` as the record's comment: at most `maxUnits` (131 at most)
// units, cut before a character that would not fit whole, and a terminator.
void SetDefectText(qd::ctrl::AnalyzerDefect& record, std::u16string_view text, std::size_t maxUnits = 131);
// `text` cut to at most `units` UTF-16 units, never inside a surrogate pair.
std::u16string_view CutUTF16(std::u16string_view text, std::size_t units);
// UTF-8 text cut to at most `bytes` bytes, never inside a character.
std::string CutUTF8(std::string text, std::size_t bytes);

}  // namespace kelvra::ui
