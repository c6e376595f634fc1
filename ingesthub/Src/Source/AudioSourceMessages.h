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

// A conform run of the source known by `path` began, went on (the input
// side's fraction done) or ended.
class INGESTHUB_API AudioConformationStarted : public KWB::MessageImpl<AudioConformationStarted> {
 public:
  explicit AudioConformationStarted(std::u16string path) : path_(std::move(path)) {}
  const std::u16string& GetPath() const { return path_; }

 private:
  std::u16string path_;
};

class INGESTHUB_API AudioConformationProgress : public KWB::MessageImpl<AudioConformationProgress> {
 public:
  AudioConformationProgress(std::u16string path, float fraction)
      : path_(std::move(path)), fraction_(fraction) {}
  const std::u16string& GetPath() const { return path_; }
  float GetFraction() const { return fraction_; }

 private:
  std::u16string path_;
  float fraction_;
};

class INGESTHUB_API AudioConformationFinished : public KWB::MessageImpl<AudioConformationFinished> {
 public:
  explicit AudioConformationFinished(std::u16string path) : path_(std::move(path)) {}
  const std::u16string& GetPath() const { return path_; }

 private:
  std::u16string path_;
};

// Peaks of a source read straight from its importer: their making began,
// went on (fraction done) or ended.
class INGESTHUB_API AudioPeakGenerationStarted : public KWB::MessageImpl<AudioPeakGenerationStarted> {
 public:
  explicit AudioPeakGenerationStarted(std::u16string path) : path_(std::move(path)) {}
  const std::u16string& GetPath() const { return path_; }

 private:
  std::u16string path_;
};

class INGESTHUB_API AudioPeakGenerationProgress : public KWB::MessageImpl<AudioPeakGenerationProgress> {
 public:
  AudioPeakGenerationProgress(std::u16string path, float fraction)
      : path_(std::move(path)), fraction_(fraction) {}
  const std::u16string& GetPath() const { return path_; }
  float GetFraction() const { return fraction_; }

 private:
  std::u16string path_;
  float fraction_;
};

class INGESTHUB_API AudioPeakGenerationFinished : public KWB::MessageImpl<AudioPeakGenerationFinished> {
 public:
  explicit AudioPeakGenerationFinished(std::u16string path) : path_(std::move(path)) {}
  const std::u16string& GetPath() const { return path_; }

 private:
  std::u16string path_;
};

}  // namespace QV
