/*
 * Builds a marker from its parts and hands out its text fields by number. The constructor fills
 * the object once and nothing here changes it afterwards. Start, duration and cue point parameters
 * go out through the header's accessors, so the lookup by number deals with strings only.
 */
#include "yultemporalxmp/XMPTemporalMetadataInfo.h"

namespace yultemporalxmp {

// Strings and the parameter list are taken by value and moved in, so a caller that passes
// temporaries pays for no copy. The six time values are stored as given, with no range check.
XMPTemporalMetadataInfo::XMPTemporalMetadataInfo(std::string name, std::string comment,
                                                 std::int64_t startTime, std::int64_t startFrames,
                                                 std::int64_t startSamples, std::int64_t duration,
                                                 std::int64_t durationFrames, std::int64_t durationSamples,
                                                 std::string type, std::string location, std::string target,
                                                 std::string speaker,
                                                 std::vector<CuePointParam> cuePointParams,
                                                 std::string cuePointType, std::string probability)
    : name_(std::move(name)),
      comment_(std::move(comment)),
      startTime_(startTime),
      startFrames_(startFrames),
      startSamples_(startSamples),
      duration_(duration),
      durationFrames_(durationFrames),
      durationSamples_(durationSamples),
      type_(std::move(type)),
      location_(std::move(location)),
      target_(std::move(target)),
      speaker_(std::move(speaker)),
      cuePointParams_(std::move(cuePointParams)),
      cuePointType_(std::move(cuePointType)),
      probability_(std::move(probability)) {}

// The switch only picks a member and the single copy comes at the end. A null `value` turns the
// call into a test of the field number: 7 gives true, 99 gives false.
bool XMPTemporalMetadataInfo::GetMarkerField(std::int32_t field, std::string* value) const {
  const std::string* text = nullptr;
  switch (field) {
    case kMarkerField_Name:
      text = &name_;
      break;
    case kMarkerField_Comment:
      text = &comment_;
      break;
    case kMarkerField_Location:
      text = &location_;
      break;
    case kMarkerField_Target:
      text = &target_;
      break;
    case kMarkerField_Speaker:
      text = &speaker_;
      break;
    case kMarkerField_CuePointType:
      text = &cuePointType_;
      break;
    case kMarkerField_Type:
      text = &type_;
      break;
    case kMarkerField_Probability:
      text = &probability_;
      break;
    // Leaves before the copy, so `text` is never null below the switch.
    default:
      return false;
  }
  if (value != nullptr) *value = *text;
  return true;
}

}  // namespace yultemporalxmp
