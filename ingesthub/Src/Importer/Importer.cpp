#include "Importer/Importer.h"

namespace QV {
namespace {

// One row per plug-in result that has a code of its own. `back` says whether
// the code maps back to the result: 0xA0070077 is also what the host answers
// itself for an unsupported plug-in, so a plug-in never gets 3 from it.
struct Row {
  std::int32_t result;
  std::uint32_t code;
  bool back;
};

constexpr Row kRows[] = {
    {0, 0x00000000u, true},  {1, 0xA0070065u, true},  {2, 0xA0070066u, true},  {3, 0xA0070077u, false},
    {4, 0xA00F0006u, true},  {6, 0xA0070069u, true},  {7, 0xA007006Au, true},  {8, 0xA007006Bu, true},
    {9, 0xA007006Cu, true},  {10, 0xA007006Du, true}, {11, 0xA007006Eu, true}, {12, 0x20070002u, true},
    {13, 0xA007006Fu, true}, {14, 0xA0070070u, true}, {15, 0xA0070071u, true}, {17, 0x20070003u, true},
    {18, 0x20070004u, true}, {19, 0xA0070079u, true}, {23, 0xA0070074u, true}, {25, 0xA0070078u, true},
    {26, 0xA007007Au, true}, {27, 0xA0070010u, true}, {28, 0xA0070075u, true}, {300, 0xA00F0007u, true},
};

constexpr std::int32_t kFirstNumbered = 29, kLastNumbered = 37;
constexpr std::uint32_t kFirstNumberedCode = 0xA007007Fu;

}  // namespace

std::int32_t Importer::ImporterErrorToKWBResult(std::int32_t pluginResult) {
  if (pluginResult >= kFirstNumbered && pluginResult <= kLastNumbered)
    return static_cast<std::int32_t>(kFirstNumberedCode +
                                     static_cast<std::uint32_t>(pluginResult - kFirstNumbered));
  for (const Row& row : kRows)
    if (row.result == pluginResult) return static_cast<std::int32_t>(row.code);
  return ImporterResult::kGeneric;
}

std::int32_t Importer::ImporterErrorFromKWBResult(std::int32_t code) {
  for (const Row& row : kRows)
    if (row.back && static_cast<std::int32_t>(row.code) == code) return row.result;
  return 5;
}

}  // namespace QV
