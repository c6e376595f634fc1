#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace yultemporalxmp {

// A (key, value) parameter of a cue point.
using CuePointParam = std::pair<std::string, std::string>;

// One marker of a track: a named span of time with a comment and a type.
// Times count units of the track's time scale.
class XMPTemporalMetadataInfo {
 public:
  // Fields read by GetMarkerField.
  enum MarkerField : std::int32_t {
    kMarkerField_Name = 1,
    kMarkerField_Comment = 2,
    kMarkerField_Location = 3,
    kMarkerField_Target = 4,
    kMarkerField_Speaker = 5,
    kMarkerField_CuePointType = 6,
    kMarkerField_Type = 7,
    kMarkerField_Probability = 8,
  };

  XMPTemporalMetadataInfo() = default;
  // The time values after the start and after the duration (frame and
  // sample offsets of other time bases) are kept and not written.
  XMPTemporalMetadataInfo(std::string name, std::string comment, std::int64_t startTime,
                          std::int64_t startFrames, std::int64_t startSamples, std::int64_t duration,
                          std::int64_t durationFrames, std::int64_t durationSamples, std::string type,
                          std::string location, std::string target, std::string speaker,
                          std::vector<CuePointParam> cuePointParams, std::string cuePointType,
                          std::string probability);

  // The text of a field; false (and `value` untouched) for a field number
  // that does not exist. An empty field is there with empty text.
  bool GetMarkerField(std::int32_t field, std::string* value) const;

  std::int64_t GetStartTime() const { return startTime_; }
  std::int64_t GetDuration() const { return duration_; }
  const std::vector<CuePointParam>& GetCuePointParams() const { return cuePointParams_; }

 private:
  std::string name_;
  std::string comment_;
  std::int64_t startTime_ = 0;
  std::int64_t startFrames_ = 0;
  std::int64_t startSamples_ = 0;
  std::int64_t duration_ = 0;
  std::int64_t durationFrames_ = 0;
  std::int64_t durationSamples_ = 0;
  std::string type_;
  std::string location_;
  std::string target_;
  std::string speaker_;
  std::vector<CuePointParam> cuePointParams_;
  std::string cuePointType_;
  std::string probability_;
};

}  // namespace yultemporalxmp
