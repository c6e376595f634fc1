#pragma once

#include <cstdint>

namespace qd::property {

// Index of an interned, case-insensitive name; -1 is no atom. Atoms 0 to 48
// are the value-type names and keywords, fixed in every run; names interned
// at run time follow from 256 on. Files store names, never these numbers.
using QDAtom = std::int32_t;

inline constexpr QDAtom kNoAtom = -1;
inline constexpr QDAtom kFirstUserAtom = 256;
inline constexpr int kPredefinedAtomCount = 49;
// The table holds 65,536 atoms; names from outside input stop at this index,
// leaving the rest to the names the program itself interns.
inline constexpr QDAtom kMaxAtom = 65535;
inline constexpr QDAtom kMaxInputAtom = 49151;

}  // namespace qd::property

// The index of `name`, or -1 when it was never interned. Adds nothing.
qd::property::QDAtom QDFindAtom(const char* name);

// Interns `name` and returns its index. With `staticText` the table keeps the
// caller's pointer, which must live as long as the process; otherwise the text
// is copied. Returns -1 (and reports the error) when the table cannot take
// another name.
qd::property::QDAtom QDGetAtom(const char* name, bool staticText = false);

// Interns a name read from outside input (a file, a stream, a typed path).
// Such names may take the table only up to kMaxInputAtom, well below its
// end, so that however many files the process reads, the program's own
// names always fit. A name already interned is found whoever interned it.
// Returns -1 (and reports the error) when the name is new and the share of
// outside names is used up.
qd::property::QDAtom QDGetInputAtom(const char* name);

// The text of an atom, or null for a negative, reserved or unknown atom.
const char* QDAtomName(qd::property::QDAtom atom);
