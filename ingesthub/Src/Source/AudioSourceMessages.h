#pragma once

#include <cstdint>
#include <string>

#include "IngesthubExport.h"
#include "KWBMessaging/ImmutableString.h"
#include "KWBMessaging/Message.h"

namespace QV {

// The station on which audio conforming is announced.
INGESTHUB_API const KWB::ImmutableString& ConformedAudioStation();

// Background work of an audio source failed: the result and the source's
// file.
class INGESTHUB_API AudioSourceError : public KWB::MessageImpl<AudioSourceError> {
 public:
  AudioSourceError(std::int32_t result, std::u16string path) : result_(result), path_(std::move(path)) {}
  std::int32_t GetResult() const { return result_; }
  const std::u16string& GetPath() const { return path_; }

 private:
  std::int32_t result_;
  std::u16string path_;
};

// A source's background work begins and ends (no fields).
class INGESTHUB_API AudioConformationInitStarted : public KWB::MessageImpl<AudioConformationInitStarted> {};
class INGESTHUB_API AudioConformationInitEnded : public KWB::MessageImpl<AudioConformationInitEnded> {};

}  // namespace QV
