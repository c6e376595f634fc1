/*
 * Stores alert records as elements of one property in a clip's property set, and fits comment text
 * into them. Bind must come first: until then the vector counts as empty, reads fail and changes
 * return an invalid-argument code. No records are cached, so each access goes to the set.
 */
#include "model/DefectVector.h"

#include <algorithm>

#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"

namespace kelvra::ui {

using qd::ctrl::AnalyzerDefect;

DefectVector::~DefectVector() {
  if (set_ != nullptr) set_->Release();
}

void DefectVector::Bind(qd::property::IPropertySet* set) {
  // The new reference is taken before the old one is released, so binding the same set again
  // cannot destroy it in between.
  if (set != nullptr) set->AddRef();
  if (set_ != nullptr) set_->Release();
  set_ = set;
  bound_ = true;
}

std::int32_t DefectVector::Count() const {
  if (!Bound()) return 0;
  std::int32_t position = 0, count = 0;
  // A failed lookup counts as 0, so Append on a vector that does not exist yet writes element 0.
  return set_->FindProp(atom_, &position, &count) == 0 ? count : 0;
}

bool DefectVector::Read(std::int32_t index, AnalyzerDefect& record) const {
  if (!Bound() || index < 0) return false;
  unsigned char bytes[AnalyzerDefect::kBytes];
  qd::property::QDAtom type = 0;
  std::int32_t size = sizeof bytes;
  if (set_->GetProp(&type, index, atom_, bytes, &size) != qd::property::kOk) return false;
  // Checked before decoding, because a shorter value would leave part of bytes uninitialised.
  if (type != qd::property::kTypeData || size != static_cast<std::int32_t>(AnalyzerDefect::kBytes))
    return false;
  return record.Read(bytes, sizeof bytes);
}

std::int32_t DefectVector::Write(std::int32_t index, const AnalyzerDefect& record) {
  if (!Bound()) return qd::property::kErrInvalidArgument;
  unsigned char bytes[AnalyzerDefect::kBytes];
  record.Write(bytes);
  return set_->SetProp(qd::property::kTypeData, index, atom_, bytes, sizeof bytes);
}

std::int32_t DefectVector::Remove(std::int32_t index) {
  if (!Bound()) return qd::property::kErrInvalidArgument;
  return set_->RemoveProp(atom_, index, index, true);
}

std::int32_t DefectVector::RemoveAll() {
  if (!Bound()) return qd::property::kErrInvalidArgument;
  // The range 0 to -1 covers the whole vector, with -1 standing for the last element.
  return set_->RemoveProp(atom_, 0, -1, true);
}

// Bounded by the array size, so text without a terminator is still read within the record.
std::u16string DefectText(const AnalyzerDefect& record) {
  std::size_t n = 0;
  while (n < AnalyzerDefect::kTextUnits && record.text[n] != 0) ++n;
  return std::u16string(record.text, n);
}

// The result is a view into the caller's text, which must outlive it. One letter followed by a
// surrogate pair, cut to 2 units, leaves only the letter.
std::u16string_view CutUTF16(std::u16string_view text, std::size_t units) {
  if (text.size() <= units) return text;
  std::size_t n = units;
  // A high surrogate whose partner would be cut off goes too.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

// "aé" takes 3 bytes; cut to 2, n steps back from the second byte of "é" to its first, leaving
// "a".
std::string CutUTF8(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t n = bytes;
  // Back up over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

void SetDefectText(AnalyzerDefect& record, std::u16string_view text, std::size_t maxUnits) {
  const std::u16string_view kept =
      CutUTF16(text, std::min<std::size_t>(maxUnits, AnalyzerDefect::kTextUnits - 1));
  // Clearing the whole array supplies the terminator and removes the rest of a longer old comment.
  // It runs before the copy, so text must not point into this record.
  std::fill(std::begin(record.text), std::end(record.text), u'\0');
  std::copy(kept.begin(), kept.end(), record.text);
}

}  // namespace kelvra::ui
