#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "yulcore/proplist/PropList.h"

namespace yulcore::proplist::utils {

// Reads a property archive: a "prop.map" of version "4" holding "prop.pair"
// elements, each a "key" and one typed value ("int" with "type" signed or
// unsigned and "size" in bits, "float", "true", "false", "string",
// "ustring", "prop.list" of pairs, "array" of values). On failure returns
// false and names the key path and the fault in `error`; `out` is then
// left empty. Nesting deeper than kMaxDepth is refused.
bool ReadPropList(std::span<const std::uint8_t> bytes, PropList& out, std::string* error = nullptr);

// Writes `list` as a version 4 property archive (UTF-8 XML).
std::string WritePropList(const PropList& list);

inline constexpr int kMaxDepth = 1024;

}  // namespace yulcore::proplist::utils
