// Fuzz harness: an XMP packet as a file, a sidecar or a screenplay hands it
// over. A packet that parses is serialised and parsed again: our own packet
// must parse, and must hold the same properties (namespace, path, value and
// options; top-level properties and struct fields have no order, array items
// do and their paths carry their index). The first byte chooses the
// serialisation options.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "testing/FuzzCheck.h"
#include "xmp/XMP.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("fuzz")

namespace {

using Property = std::tuple<std::string, std::string, std::string, XMP_OptionBits>;

std::vector<Property> PropertiesOf(const SXMPMeta& meta) {
  std::vector<Property> all;
  SXMPIterator it(meta);
  std::string ns, path, value;
  XMP_OptionBits options = 0;
  while (it.Next(&ns, &path, &value, &options)) all.emplace_back(ns, path, value, options);
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const XMP_OptionBits kOptions[] = {0, kXMP_UseCompactFormat, kXMP_OmitPacketWrapper,
                                            kXMP_UseCompactFormat | kXMP_OmitAllFormatting};
  const XMP_OptionBits options = kOptions[data[0] & 3];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const auto length = static_cast<XMP_StringLen>(size - 1);

  SXMPMeta meta;
  try {
    meta.ParseFromBuffer(text, length);
  } catch (const XMP_Error&) {
    return 0;
  }
  std::string first;
  try {
    meta.SerializeToBuffer(&first, options);
  } catch (const XMP_Error&) {
    // A tree that parsed but cannot be written (a name without a namespace
    // the serialiser knows, say) is refused as a whole.
    return 0;
  }
  SXMPMeta again;
  try {
    again.ParseFromBuffer(first.data(), static_cast<XMP_StringLen>(first.size()));
  } catch (const XMP_Error& e) {
    YUL_LOG_ERROR("our own packet does not parse (%d: %s):\n%s", e.GetID(), e.GetErrMsg(), first.c_str());
    KELVRA_FUZZ_CHECK(false);
  }
  const std::vector<Property> before = PropertiesOf(meta);
  const std::vector<Property> after = PropertiesOf(again);
  if (before != after) {
    YUL_LOG_ERROR("the packet changed in a round trip:\n%s", first.c_str());
    for (const Property& p : before) YUL_LOG_ERROR("  before %s", std::get<1>(p).c_str());
    for (const Property& p : after) YUL_LOG_ERROR("  after  %s", std::get<1>(p).c_str());
  }
  KELVRA_FUZZ_CHECK(before == after);
  return 0;
}
