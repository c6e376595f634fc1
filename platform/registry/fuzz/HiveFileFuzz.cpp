// Fuzz harness: a hive file of the settings store as a person may have edited
// it. Whatever it holds is parsed (lines that cannot be read are kept as
// written); what the parser made is written out and parsed again, and must
// come back the same: no key, value or kept line lost or changed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registry/HiveFile.h"
#include "testing/FuzzCheck.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("fuzz")

namespace {

bool SameHive(const registry::HiveFile& a, const registry::HiveFile& b) {
  if (a.preamble != b.preamble || a.keys.size() != b.keys.size()) return false;
  for (std::size_t k = 0; k < a.keys.size(); ++k) {
    const auto& x = a.keys[k];
    const auto& y = b.keys[k];
    if (x.path != y.path || x.entries.size() != y.entries.size()) return false;
    for (std::size_t e = 0; e < x.entries.size(); ++e) {
      const auto& p = x.entries[e];
      const auto& q = y.entries[e];
      if (p.raw != q.raw) return false;
      if (p.raw ? p.text != q.text : (p.name != q.name || !(p.value == q.value))) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<registry::HiveFile::Problem> problems;
  const registry::HiveFile hive = registry::HiveFile::Parse(text, kRoot, &problems);
  const std::string written = hive.Serialize(kRoot);
  std::vector<registry::HiveFile::Problem> again;
  const registry::HiveFile back = registry::HiveFile::Parse(written, kRoot, &again);
  if (!SameHive(hive, back)) YUL_LOG_ERROR("written:\n%s", written.c_str());
  KELVRA_FUZZ_CHECK(SameHive(hive, back));
  KELVRA_FUZZ_CHECK(back.Serialize(kRoot) == written);
  // The lookups the program makes, on a key the file names.
  if (!hive.keys.empty()) {
    const auto& key = hive.keys.front();
    hive.SubKeys(key.path);
    if (!key.entries.empty()) hive.Find(key.path, key.entries.front().name);
  }
  return 0;
}
