#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "framework/property/IPropertySet.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/tests/MemoryStreamTestSupport.h"
#include "framework/property/tests/PropertySetTestSupport.h"
#include "testing/FuzzCheck.h"

// What the property-set harnesses check of a set they loaded: both forms
// carry it whole (the binary form leaves default entries out, as it is
// meant to), or refuse to save it with an error.
namespace qd::property::fuzz {

using testing::MemoryStream;
using testing::SetRef;

// A set's values: (property atom, entry index) to type and bytes, or to the
// values of a child set; index -1 is the default entry (what any index
// without an entry of its own reads). Gaps, empty entries and properties
// without values hold no data, and a missing child set reads as an empty one.
struct Values {
  std::map<std::pair<QDAtom, std::int32_t>, std::pair<QDAtom, std::string>> plain;
  std::map<std::pair<QDAtom, std::int32_t>, Values> children;
  bool operator==(const Values&) const = default;
};

// The binary form stores no default entries; `defaults` leaves them out.
inline Values ValuesOf(IPropertySet* set, bool defaults, int depth = 0) {
  Values values;
  KELVRA_FUZZ_CHECK(depth <= 300 && set->BeginEnum() == kOk);
  for (std::int32_t p = 0; p < set->GetPropCount(); ++p) {
    std::int32_t entries = 0;
    QDAtom atom = 0;
    if (set->GetPropInfo(p, &entries, &atom) < 0) continue;
    for (std::int32_t e = 0; e <= entries; ++e) {
      // Index `entries` reads the default entry.
      if (e < entries && set->GetEntryAt(p, e, nullptr, nullptr) < 0) continue;
      if (e == entries && !defaults) continue;
      QDAtom type = 0, entryAtom = 0;
      std::int32_t size = 0;
      if (set->GetPropByIndex(p, &type, e, &entryAtom, nullptr, &size) < 0 || type == 0) continue;
      std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
      if (set->GetPropByIndex(p, &type, e, &entryAtom, bytes.data(), &size) < 0) continue;
      const std::pair<QDAtom, std::int32_t> key{atom, e < entries ? e : -1};
      if (type == kTypePropertySet) {
        IPropertySet* child = nullptr;
        std::memcpy(&child, bytes.data(), std::min(bytes.size(), sizeof child));
        Values inner;
        if (child != nullptr) {
          inner = ValuesOf(child, defaults, depth + 1);
          child->Release();
        }
        if (!inner.plain.empty() || !inner.children.empty()) values.children[key] = std::move(inner);
        continue;
      }
      values.plain[key] = {type, bytes};
    }
  }
  set->EndEnum();
  return values;
}

inline bool SameSet(IPropertySet* a, IPropertySet* b, bool defaults) {
  return ValuesOf(a, defaults) == ValuesOf(b, defaults);
}

inline void CheckBinaryRoundTrip(IPropertySet* set) {
  MemoryStream out;
  // The binary form refuses, before writing, names longer than it stores and
  // atom values that are no atom.
  const std::int32_t saved = set->SaveBinary(out.get());
  if (saved == kErrNameTooLong || saved == kErrValueTooLarge || saved == kErrIndexOutOfRange) return;
  KELVRA_FUZZ_CHECK(saved == kOk);
  MemoryStream in(out.Bytes());
  SetRef back;
  KELVRA_FUZZ_CHECK(back->LoadBinary(in.get(), kLoadClearFirst | kLoadChildSets) == kOk);
  KELVRA_FUZZ_CHECK(SameSet(set, back.get(), false));
}

inline void CheckXmlRoundTrip(IPropertySet* set) {
  MemoryStream out;
  const std::int32_t saved = SavePropertySetXML(out.get(), set);
  if (saved == kErrInvalidAtom) return;
  KELVRA_FUZZ_CHECK(saved == kOk);
  MemoryStream in(out.Bytes());
  SetRef back;
  KELVRA_FUZZ_CHECK(LoadPropertySetXML(in.get(), back.get()) == kOk);
  KELVRA_FUZZ_CHECK(SameSet(set, back.get(), true));
}

}  // namespace qd::property::fuzz
