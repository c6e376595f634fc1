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

// A message naming the source by its display path, and one with the
// fraction done besides.
template <class Derived>
class PathMessage : public KWB::MessageImpl<Derived> {
 public:
  explicit PathMessage(std::u16string path) : path_(std::move(path)) {}
  const std::u16string& GetPath() const { return path_; }

 private:
  std::u16string path_;
};
template <class Derived>
class PathProgressMessage : public PathMessage<Derived> {
 public:
  PathProgressMessage(std::u16string path, float fraction)
      : PathMessage<Derived>(std::move(path)), fraction_(fraction) {}
  float GetFraction() const { return fraction_; }

 private:
  float fraction_;
};

// A conform run of the source known by `path` began, went on (the input
// side's fraction done) or ended.
class INGESTHUB_API AudioConformationStarted : public PathMessage<AudioConformationStarted> {
 public:
  using PathMessage::PathMessage;
};
class INGESTHUB_API AudioConformationProgress : public PathProgressMessage<AudioConformationProgress> {
 public:
  using PathProgressMessage::PathProgressMessage;
};
class INGESTHUB_API AudioConformationFinished : public PathMessage<AudioConformationFinished> {
 public:
  using PathMessage::PathMessage;
};

// Peaks of a source read straight from its importer: their making began,
// went on (fraction done) or ended.
class INGESTHUB_API AudioPeakGenerationStarted : public PathMessage<AudioPeakGenerationStarted> {
 public:
  using PathMessage::PathMessage;
};
class INGESTHUB_API AudioPeakGenerationProgress : public PathProgressMessage<AudioPeakGenerationProgress> {
 public:
  using PathProgressMessage::PathProgressMessage;
};
class INGESTHUB_API AudioPeakGenerationFinished : public PathMessage<AudioPeakGenerationFinished> {
 public:
  using PathMessage::PathMessage;
};

}  // namespace QV
