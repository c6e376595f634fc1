#pragma once

#include <cstdint>

#include "IngesthubExport.h"

namespace QV {

// The media layer's 32-bit result codes that the importer host hands out.
namespace ImporterResult {
inline constexpr std::int32_t kSuccess = 0;
// A success with a remark: the module's initialisation failed, or the call
// did nothing.
inline constexpr std::int32_t kSuccessNothingDone = 0x20070000;
// The user cancelled (a setup dialog, say): a success that made nothing.
inline constexpr std::int32_t kSuccessCancelled = 0x20070003;
inline constexpr std::int32_t kNoImporter = static_cast<std::int32_t>(0xA0070064u);
inline constexpr std::int32_t kRecognizedButFailed = static_cast<std::int32_t>(0xA0070010u);
inline constexpr std::int32_t kGeneric = static_cast<std::int32_t>(0xA0070068u);
inline constexpr std::int32_t kUnsupported = static_cast<std::int32_t>(0xA0070077u);
inline constexpr std::int32_t kCannotLoad = static_cast<std::int32_t>(0xA00F0006u);
inline constexpr std::int32_t kAborted = static_cast<std::int32_t>(0xA00F0007u);
}  // namespace ImporterResult

// The importer object of one file. For now: the two-way map between the
// small results importer plug-ins answer and the media layer's codes.
class INGESTHUB_API Importer {
 public:
  // A plug-in result as a media-layer code; results without a code of their
  // own give 0xA0070068.
  static std::int32_t ImporterErrorToKWBResult(std::int32_t pluginResult);
  // A media-layer code as a plug-in result; codes without a result give 5.
  static std::int32_t ImporterErrorFromKWBResult(std::int32_t code);
};

}  // namespace QV
