#pragma once

#include <cstdint>
#include <memory>

#include "analysis/audio/AudioAnalyzer.h"
#include "framework/property/IPropertySet.h"

namespace qd::ctrl {

// Binds an audio analyzer's parameters to the entries of the same names and
// types in a property set (the preferences): values stored there reach the
// analyzer, missing entries are created with the analyzer's current values
// (from kAudioAnalyzerDefaults unless changed), and later changes of the set
// follow at the next buffer.
class AudioAnalyzerBinding : public qd::property::PropertyNotification {
 public:
  explicit AudioAnalyzerBinding(AudioAnalyzer& analyzer);
  ~AudioAnalyzerBinding() override;
  AudioAnalyzerBinding(const AudioAnalyzerBinding&) = delete;
  AudioAnalyzerBinding& operator=(const AudioAnalyzerBinding&) = delete;

  // Releases the old binding and binds to `set` (null only unbinds).
  void Bind(qd::property::IPropertySet* set);

  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

 private:
  struct Members;
  void Apply(std::size_t index);

  AudioAnalyzer& analyzer_;
  std::unique_ptr<Members> members_;
  qd::property::IPropertySet* set_ = nullptr;
};

}  // namespace qd::ctrl
