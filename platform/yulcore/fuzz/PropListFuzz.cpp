// Fuzz harness: a property archive as a user's workspace layout file or a
// layout resource holds it. An archive that reads is written and read again;
// what is written the second time must be what was written the first time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "testing/FuzzCheck.h"
#include "yulcore/Trace.h"
#include "yulcore/proplist/PropListUtils.h"

YUL_TRACE_CATEGORY("fuzz")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace utils = yulcore::proplist::utils;
  yulcore::proplist::PropList list;
  std::string error;
  if (!utils::ReadPropList(std::span<const std::uint8_t>(data, size), list, &error)) return 0;
  const std::string first = utils::WritePropList(list);
  yulcore::proplist::PropList again;
  const bool read = utils::ReadPropList(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(first.data()), first.size()), again,
      &error);
  if (!read) YUL_LOG_ERROR("our own archive does not read (%s):\n%s", error.c_str(), first.c_str());
  KELVRA_FUZZ_CHECK(read);
  const std::string second = utils::WritePropList(again);
  if (second != first) YUL_LOG_ERROR("first:\n%s\nsecond:\n%s", first.c_str(), second.c_str());
  KELVRA_FUZZ_CHECK(second == first);
  return 0;
}
