/*
 * Lets plug-ins walk the video of a timeline by integer handles: a timeline id leads to a segment
 * list, a segment's hash to its node, and a node to its inputs, operators, properties and
 * keyframed parameters. HandOut issues a handle for each object given away, and ReleaseHandle
 * takes it back. The registry behind the handles sits in one static slot, started by
 * RegisterVideoSegmentSuite and ended by ShutdownVideoSegmentSuite. ResolveTimelineVideo and the
 * conversions between GUIDs and plug-in ids are used by the render suite as well.
 */
#include "framesmith/Inc/VideoSegmentSuite.h"

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "Heapwell/Heapwell.h"
#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Conversions.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/Sequence.h"
#include "Tapewell/Keyframe.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Src/SuiteGuard.h"
#include "framesmith/Src/SuiteObjectRegistry.h"

// The video of a sequence walked by plug-ins: segment lists and nodes are
// handed out as handles of one registry, and every call resolves its handle
// again (segment lists and nodes never change once built).

namespace QV {

namespace {

SuiteRegistrySlot& Slot() {
  // A function-local static is built on first use, so it does not depend on the order in which
  // other globals are initialised.
  static SuiteRegistrySlot slot;
  return slot;
}

template <class T>
KWB::InterfaceRef<T> LookupAs(SuiteObjectRegistry& registry, std::int32_t handle, const com::GUID& iid) {
  const KWB::InterfaceRef<KWB::KWBUnknown> object = registry.Lookup(handle);
  // The result is empty both for an unknown handle and for an object that does not answer `iid`,
  // so a handle of the wrong kind ends like an unknown one.
  return QueryAs<T>(object.Get(), iid);
}

// The registry and the object behind a handle, for one call.
template <class T>
struct Resolved {
  // Held so that the registry lives until the call is over, even if the slot is ended meanwhile.
  // It is declared before `object` so that the object's reference is dropped first.
  std::shared_ptr<SuiteObjectRegistry> registry;
  KWB::InterfaceRef<T> object;
};
template <class T>
Resolved<T> Resolve(std::int32_t handle, const com::GUID& iid) {
  Resolved<T> resolved{AcquireVideoSegmentRegistry(), {}};
  // `object` can be set only when `registry` is. Callers that have checked `object` therefore use
  // `registry` without a check of its own.
  if (resolved.registry) resolved.object = LookupAs<T>(*resolved.registry, handle, iid);
  return resolved;
}
Resolved<YW::IRenderableCutlist> ResolveCutlist(std::int32_t handle) {
  return Resolve<YW::IRenderableCutlist>(handle, YW::kIID_IRenderableCutlist);
}
Resolved<YW::IRenderableNode> ResolveNode(std::int32_t handle) {
  return Resolve<YW::IRenderableNode>(handle, YW::kIID_IRenderableNode);
}

// Registers `object` and writes its handle.
template <class T>
std::int32_t HandOut(SuiteObjectRegistry& registry, const KWB::InterfaceRef<T>& object,
                     std::int32_t* handle) {
  const auto unknown = QueryAs<KWB::KWBUnknown>(object.Get(), KWB::kIID_KWBUnknown);
  const std::int32_t issued = registry.Register(unknown);
  // 0 is never handed out as a handle, which is why the suite functions refuse a handle of 0
  // before any lookup.
  if (issued == 0) return CV_SUITE_UNKNOWN_ID;
  *handle = issued;
  return 0;
}

std::int32_t CountOut(std::uint64_t count, std::int32_t* out) {
  // The plug-in's counter is 32 bits and signed: 2147483647 is still written, one more is refused
  // instead of turning negative.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return CV_SUITE_OUT_OF_MEMORY;
  *out = static_cast<std::int32_t>(count);
  return 0;
}

// 0, 1 or 2: which of the provider's cutlists.
std::int32_t AcquireSegments(std::int32_t timelineID, std::int32_t* out, int which) {
  return Guarded([&] {
    if (timelineID == 0 || !out) return CV_SUITE_BAD_ARGUMENT;
    const TimelineVideo video = ResolveTimelineVideo(timelineID);
    if (!video.provider) return CV_SUITE_UNKNOWN_ID;
    YW::RenderableCutlistRef cutlist;
    if (which == 0) {
      video.provider->GetCutlist(cutlist, true);
    } else if (which == 1) {
      video.provider->GetSecondCutlist(cutlist, true);
    } else if (const auto third =
                   QueryAs<YW::IThirdCutlistProvider>(video.provider.Get(), YW::kIID_IThirdCutlistProvider)) {
      // A provider without this interface skips the branch and leaves `cutlist` empty, so the call
      // ends as an unknown id below.
      third->GetThirdCutlist(cutlist, true);
    }
    // The timeline was looked up by its own id, so this is the first point at which the registry
    // is needed.
    const auto registry = AcquireVideoSegmentRegistry();
    if (!cutlist || !registry) return CV_SUITE_UNKNOWN_ID;
    return HandOut(*registry, cutlist, out);
  });
}
std::int32_t AcquireSegmentsFirst(std::int32_t timelineID, std::int32_t* out) {
  return AcquireSegments(timelineID, out, 0);
}
std::int32_t AcquireSegmentsSecond(std::int32_t timelineID, std::int32_t* out) {
  return AcquireSegments(timelineID, out, 1);
}
std::int32_t AcquireSegmentsThird(std::int32_t timelineID, std::int32_t* out) {
  return AcquireSegments(timelineID, out, 2);
}

// Segment lists and nodes alike.
std::int32_t ReleaseHandle(std::int32_t handle) {
  return Guarded([&] {
    if (handle == 0) return CV_SUITE_BAD_ARGUMENT;
    const auto registry = AcquireVideoSegmentRegistry();
    // Without a registry the answer is the same as for a handle that Dispose does not accept.
    return registry && registry->Dispose(handle) ? 0 : CV_SUITE_UNKNOWN_ID;
  });
}

std::int32_t GetSegmentsHash(std::int32_t segments, cvPluginID* hash) {
  return Guarded([&] {
    if (segments == 0 || !hash) return CV_SUITE_BAD_ARGUMENT;
    const auto cutlist = ResolveCutlist(segments);
    if (!cutlist.object) return CV_SUITE_UNKNOWN_ID;
    GuidToPluginID(cutlist.object->GetHash(), hash);
    return 0;
  });
}

std::int32_t GetSegmentCount(std::int32_t segments, std::int32_t* count) {
  return Guarded([&] {
    if (segments == 0 || !count) return CV_SUITE_BAD_ARGUMENT;
    const auto cutlist = ResolveCutlist(segments);
    if (!cutlist.object) return CV_SUITE_UNKNOWN_ID;
    return CountOut(cutlist.object->GetSegmentCount(), count);
  });
}

std::int32_t GetSegmentDetails(std::int32_t segments, std::int32_t index, std::int64_t* start,
                               std::int64_t* end, std::int64_t* offset, cvPluginID* hash) {
  return Guarded([&] {
    if (segments == 0 || !start || !end || !offset || !hash) return CV_SUITE_BAD_ARGUMENT;
    const auto cutlist = ResolveCutlist(segments);
    // A negative index is refused before the cast would make it a large unsigned one. An index
    // past the end is left to GetSegment, whose negative result gives the same answer.
    if (!cutlist.object || index < 0) return CV_SUITE_UNKNOWN_ID;
    // Read into locals, so a failed GetSegment leaves the plug-in's four outputs as they were.
    yulmediatypes::TickTime from = 0, to = 0, sourceStart = 0;
    com::GUID id{};
    if (cutlist.object->GetSegment(static_cast<std::uint32_t>(index), from, to, sourceStart, id) < 0)
      return CV_SUITE_UNKNOWN_ID;
    *start = from;
    *end = to;
    *offset = sourceStart;
    GuidToPluginID(id, hash);
    return 0;
  });
}

// Takes the hash text in the form that GetSegmentDetails writes, turns it back into a GUID and
// asks the segment list for the node of that id.
std::int32_t AcquireNodeForSegment(std::int32_t segments, const cvPluginID* hash, std::int32_t* out) {
  return Guarded([&] {
    if (segments == 0 || !hash || !out) return CV_SUITE_BAD_ARGUMENT;
    const auto cutlist = ResolveCutlist(segments);
    com::GUID id{};
    if (!cutlist.object || !PluginIDToGuid(*hash, id)) return CV_SUITE_UNKNOWN_ID;
    YW::RenderableNodeRef node;
    if (cutlist.object->GetNode(id, node) < 0 || !node) return CV_SUITE_UNKNOWN_ID;
    // Registered in the registry that resolved the segment list, not in one acquired again.
    return HandOut(*cutlist.registry, node, out);
  });
}

std::int32_t GetNodeInfo(std::int32_t handle, char typeName[CV_NODE_TYPE_NAME_BYTES], cvPluginID* hash,
                         std::int32_t* flags) {
  return Guarded([&] {
    if (handle == 0 || !typeName || !hash || !flags) return CV_SUITE_BAD_ARGUMENT;
    const auto node = ResolveNode(handle);
    if (!node.object) return CV_SUITE_UNKNOWN_ID;
    const std::string& type = node.object->GetNodeType().str();
    // A name exactly as long as the buffer is refused too, because its terminating zero would not
    // fit.
    if (type.size() >= CV_NODE_TYPE_NAME_BYTES) return CV_SUITE_OUT_OF_MEMORY;
    std::memcpy(typeName, type.c_str(), type.size() + 1);
    GuidToPluginID(node.object->GetNodeID(), hash);
    *flags = static_cast<std::int32_t>(node.object->GetNodeFlags());
    return 0;
  });
}

std::int32_t GetNodeInputCount(std::int32_t handle, std::int32_t* count) {
  return Guarded([&] {
    if (handle == 0 || !count) return CV_SUITE_BAD_ARGUMENT;
    const auto node = ResolveNode(handle);
    if (!node.object) return CV_SUITE_UNKNOWN_ID;
    return CountOut(node.object->GetInputCount(), count);
  });
}

std::int32_t AcquireInputNode(std::int32_t handle, std::int32_t index, std::int64_t* offset,
                              std::int32_t* out) {
  return Guarded([&] {
    if (handle == 0 || !out) return CV_SUITE_BAD_ARGUMENT;
    const auto node = ResolveNode(handle);
    if (!node.object || index < 0) return CV_SUITE_UNKNOWN_ID;
    yulmediatypes::TickTime inputOffset = 0;
    YW::RenderableNodeRef input;
    if (node.object->GetInput(static_cast<std::uint32_t>(index), inputOffset, input) < 0 || !input)
      return CV_SUITE_UNKNOWN_ID;
    // A null offset is refused only after the input is found, so a bad index is reported first. It
    // must still come before HandOut, or a handle would be issued in a call that fails.
    if (!offset) return CV_SUITE_BAD_ARGUMENT;
    const std::int32_t result = HandOut(*node.registry, input, out);
    // Written only together with a valid handle.
    if (result == 0) *offset = inputOffset;
    return result;
  });
}

std::int32_t GetNodeOperatorCount(std::int32_t handle, std::int32_t* count) {
  return Guarded([&] {
    if (handle == 0 || !count) return CV_SUITE_BAD_ARGUMENT;
    const auto node = ResolveNode(handle);
    if (!node.object) return CV_SUITE_UNKNOWN_ID;
    return CountOut(node.object->GetOperatorNodeCount(), count);
  });
}

std::int32_t AcquireOperatorNode(std::int32_t handle, std::int32_t index, std::int32_t* out) {
  return Guarded([&] {
    if (handle == 0 || !out) return CV_SUITE_BAD_ARGUMENT;
    const auto node = ResolveNode(handle);
    if (!node.object || index < 0) return CV_SUITE_UNKNOWN_ID;
    YW::RenderableNodeRef op;
    if (node.object->GetOperatorNode(static_cast<std::uint32_t>(index), op) < 0 || !op)
      return CV_SUITE_UNKNOWN_ID;
    // The operator gets a handle of its own, which has to be released separately from that of the
    // node it came from.
    return HandOut(*node.registry, op, out);
  });
}

std::int32_t IterateNodeProperties(std::int32_t handle, CvNodePropertyCallback callback, void* context) {
  return Guarded([&] {
    if (handle == 0 || !callback) return CV_SUITE_BAD_ARGUMENT;
    const auto node = ResolveNode(handle);
    if (!node.object) return CV_SUITE_UNKNOWN_ID;
    // A copy, so the plug-in's callback runs on nothing the node holds.
    YW::NodeParameterMap properties;
    if (node.object->GetParameters(properties) < 0) return CV_SUITE_UNKNOWN_ID;
    for (const auto& [name, value] : properties) {
      // A nonzero answer from the plug-in ends the walk early, and the call still returns 0. The
      // two strings belong to the local map, so they are valid only during the callback.
      if (callback(context, name.c_str(), value.c_str()) != 0) break;
    }
    return 0;
  });
}

std::int32_t GetNodeProperty(std::int32_t handle, const char* name, char** value) {
  return Guarded([&] {
    if (handle == 0 || !name || !value) return CV_SUITE_BAD_ARGUMENT;
    const auto node = ResolveNode(handle);
    if (!node.object) return CV_SUITE_UNKNOWN_ID;
    std::string text;
    // A parameter with an empty value is reported like one that does not exist.
    if (node.object->GetParameter(KWB::ImmutableString(name), text) < 0 || text.empty())
      return CV_SUITE_UNKNOWN_ID;
    // The size plus its terminating zero has to fit in 32 signed bits: a text of 2147483647 bytes
    // would need 2147483648.
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return CV_SUITE_OUT_OF_MEMORY;
    // Once stored in `*value` the block is the plug-in's; nothing here frees it or keeps a pointer
    // to it.
    char* block = CvNewPtr(static_cast<std::int32_t>(text.size() + 1));
    if (!block) return CV_SUITE_OUT_OF_MEMORY;
    std::memcpy(block, text.c_str(), text.size() + 1);
    *value = block;
    return 0;
  });
}

// The node's keyframed parameters, or null when it has none to offer.
const std::vector<YW::KeyframedParameterRef>* Parameters(
    const KWB::InterfaceRef<IRenderableKeyframeOwner>& owner) {
  // The vector belongs to the owner, so a caller must keep its reference to the owner for as long
  // as it reads the list.
  return owner ? owner->GetKeyframes() : nullptr;
}
Resolved<IRenderableKeyframeOwner> ResolveKeyframeOwner(std::int32_t handle) {
  return Resolve<IRenderableKeyframeOwner>(handle, kIID_IRenderableKeyframeOwner);
}

std::int32_t GetParamCount(std::int32_t handle, std::int32_t* count) {
  return Guarded([&] {
    if (handle == 0 || !count) return CV_SUITE_BAD_ARGUMENT;
    const auto owner = ResolveKeyframeOwner(handle);
    const auto* parameters = Parameters(owner.object);
    if (!parameters) return CV_SUITE_UNKNOWN_ID;
    return CountOut(parameters->size(), count);
  });
}

// The track at `index` (throws for a null one), or empty past the last.
std::int32_t ParameterAt(std::int32_t handle, std::int32_t index, YW::KeyframedParameterRef& parameter) {
  const auto owner = ResolveKeyframeOwner(handle);
  const auto* parameters = Parameters(owner.object);
  // The cast relies on an index of 0 or more, which both callers have checked.
  if (!parameters || static_cast<std::size_t>(index) >= parameters->size()) return CV_SUITE_UNKNOWN_ID;
  // Copies the reference, so the parameter stays alive after `owner` goes out of scope at the
  // return.
  parameter = (*parameters)[static_cast<std::size_t>(index)];
  if (!parameter) throw KWB::NullInterfaceException();
  return 0;
}

std::int32_t ValueType(const YW::KeyframedParameterRef& parameter) {
  const auto track = QueryAs<YW::IKeyframeTrack>(parameter.Get(), YW::kIID_IKeyframeTrack);
  // -1 marks a parameter that is not a keyframe track. GetParamValue turns it into an error, and
  // MakeKeyframe has no record for it.
  return track ? track->GetKeyframeValueType() : -1;
}

template <class T>
void Put(CvKeyframeValue& record, std::int32_t kind, const T& value) {
  // Stops the build if a type is too large for the record's value bytes.
  static_assert(sizeof(T) <= sizeof record.value);
  record.kind = kind;
  // Raw bytes are copied, so T must be trivially copyable. A type shorter than the field leaves
  // the remaining bytes as they were.
  std::memcpy(record.value, &value, sizeof value);
}

// A keyframe of `type` read at `time` and written into `record`.
template <class T, class Write>
std::int32_t ReadAs(const YW::IKeyframedParameter& parameter, yulmediatypes::TickTime time, Write write) {
  // The keyframe record is typed, so T has to match the value type of the track; that is why
  // WriteValue switches on the type before it calls this.
  YW::Keyframe<T> keyframe{};
  keyframe.value = T{};
  const std::int32_t got = parameter.GetKeyframeAt(time, nullptr, keyframe);
  // `write` runs only after a successful read, and its own result becomes the result of the whole
  // step.
  if (got < 0) return got;
  return write(keyframe.value);
}

// Used for values of variable length: the bytes go into a newly allocated block and the record
// holds the pointer. The length is not stored in the record.
std::int32_t PutBlock(CvKeyframeValue& record, const void* bytes, std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return CV_SUITE_OUT_OF_MEMORY;
  char* block = CvNewPtr(static_cast<std::int32_t>(size));
  if (!block) return CV_SUITE_OUT_OF_MEMORY;
  // For size 0 a block is still asked for, but nothing is copied, because the source pointer may
  // then be null.
  if (size > 0) std::memcpy(block, bytes, size);
  // Put copies the pointer itself into the record, not the bytes it points to.
  Put(record, 10, block);
  return 0;
}

std::int32_t WriteValue(const YW::IKeyframedParameter& p, std::int32_t type, yulmediatypes::TickTime time,
                        CvKeyframeValue& record) {
  // Makes the writer for values that go into the record unchanged. The inner lambda outlives the
  // call that creates it, so it keeps `kind` by value; `record` outlives both.
  const auto plain = [&record](std::int32_t kind) {
    return [&record, kind](const auto& value) {
      Put(record, kind, value);
      return 0;
    };
  };
  // The track's type number and the record's kind are different scales. Signed and unsigned types
  // of one width share a kind, so types 5 and 6 both become kind 3, and an unsigned 4000000000
  // crosses over as its four bytes.
  switch (type) {
    case 1:
      return ReadAs<char>(p, time, plain(1));
    case 2:
      return ReadAs<unsigned char>(p, time, plain(1));
    case 3:
      return ReadAs<short>(p, time, plain(2));
    case 4:
      return ReadAs<unsigned short>(p, time, plain(2));
    case 5:
      return ReadAs<int>(p, time, plain(3));
    case 6:
      return ReadAs<unsigned int>(p, time, plain(3));
    case 7:
      return ReadAs<std::int64_t>(p, time, plain(4));
    case 8:
      return ReadAs<std::uint64_t>(p, time, plain(4));
    case 9:
      return ReadAs<float>(p, time, plain(5));
    case 10:
      return ReadAs<double>(p, time, plain(6));
    case 11:
      return ReadAs<std::u16string>(p, time, [&record](const std::u16string& text) {
        // Counts the terminating zero in two-byte units: three characters take (3 + 1) * 2 = 8
        // bytes.
        return PutBlock(record, text.c_str(), (text.size() + 1) * sizeof(char16_t));
      });
    case 12:
      return ReadAs<bool>(p, time, [&record](bool value) {
        // Stored as one byte that is 0 or 1, whatever size the compiler gives a bool.
        Put(record, 7, static_cast<std::uint8_t>(value ? 1 : 0));
        return 0;
      });
    case 13:
      return ReadAs<com::GUID>(p, time, [&record](const com::GUID& id) {
        // The plug-in gets the id as text, in the same form as the hashes of this suite.
        cvPluginID text{};
        GuidToPluginID(id, &text);
        Put(record, 9, text);
        return 0;
      });
    case 14:
      return ReadAs<YW::ArbData>(p, time, [&record](const YW::ArbData& bytes) {
        return PutBlock(record, bytes.data(), bytes.size());
      });
    case 15:
      return ReadAs<YW::KeyframePoint>(p, time, [&record](const YW::KeyframePoint& point) {
        // Two doubles with x first, 16 bytes in all.
        const double xy[2] = {point.x, point.y};
        record.kind = 8;
        std::memcpy(record.value, xy, sizeof xy);
        return 0;
      });
    default:
      return 0;
  }
}

std::int32_t GetParamValue(std::int32_t handle, std::int32_t index, std::int64_t time,
                           CvKeyframeValue* value) {
  return Guarded([&] {
    if (handle == 0 || !value || index < 0) return CV_SUITE_BAD_ARGUMENT;
    YW::KeyframedParameterRef parameter;
    if (const std::int32_t found = ParameterAt(handle, index, parameter); found != 0) return found;
    const std::int32_t type = ValueType(parameter);
    if (type == -1) return CV_SUITE_GENERAL_ERROR;
    // A type outside 1 to 15 is not an error: the call returns 0 and leaves the plug-in's record
    // untouched.
    if (type <= 0 || type > 15) return 0;
    // Written into a copy, so a failed read leaves the plug-in's record.
    CvKeyframeValue record = *value;
    const std::int32_t written = WriteValue(*parameter, type, time, record);
    // Running out of memory keeps its own code; any other negative result is reported as an
    // unknown id.
    if (written < 0) return written == CV_SUITE_OUT_OF_MEMORY ? written : CV_SUITE_UNKNOWN_ID;
    *value = record;
    return 0;
  });
}

// An empty keyframe record of a value type; null for none.
std::unique_ptr<YW::KeyframeBase> MakeKeyframe(std::int32_t type) {
  switch (type) {
    case 1:
      return std::make_unique<YW::Keyframe<char>>();
    case 2:
      return std::make_unique<YW::Keyframe<unsigned char>>();
    case 3:
      return std::make_unique<YW::Keyframe<short>>();
    case 4:
      return std::make_unique<YW::Keyframe<unsigned short>>();
    case 5:
      return std::make_unique<YW::Keyframe<int>>();
    case 6:
      return std::make_unique<YW::Keyframe<unsigned int>>();
    case 7:
      return std::make_unique<YW::Keyframe<std::int64_t>>();
    case 8:
      return std::make_unique<YW::Keyframe<std::uint64_t>>();
    case 9:
      return std::make_unique<YW::Keyframe<float>>();
    case 10:
      return std::make_unique<YW::Keyframe<double>>();
    case 11:
      return std::make_unique<YW::Keyframe<std::u16string>>();
    case 12:
      return std::make_unique<YW::Keyframe<bool>>();
    case 13:
      return std::make_unique<YW::Keyframe<com::GUID>>();
    case 14:
      return std::make_unique<YW::ArbKeyframe>();
    case 15:
      return std::make_unique<YW::PointKeyframe>();
    default:
      return nullptr;
  }
}

std::int32_t FindParamKeyframe(std::int32_t handle, std::int32_t index, std::int64_t time,
                               std::int64_t* keyTime, std::int32_t* keyMode) {
  return Guarded([&] {
    if (handle == 0 || !keyTime || !keyMode || index < 0) return CV_SUITE_BAD_ARGUMENT;
    YW::KeyframedParameterRef parameter;
    if (const std::int32_t found = ParameterAt(handle, index, parameter); found != 0) return found;
    const auto track = QueryAs<YW::IKeyframeTrack>(parameter.Get(), YW::kIID_IKeyframeTrack);
    // FindKeyframe answers with the time of a keyframe, which may differ from the time asked for.
    // That answer is what the read below uses and what the plug-in gets.
    const yulmediatypes::TickTime at = track ? track->FindKeyframe(time) : yulmediatypes::kTime_Invalid;
    // A parameter that is not a track and a track with no matching keyframe give the same answer.
    if (at == yulmediatypes::kTime_Invalid) return CV_SUITE_NO_KEYFRAME;
    // GetKeyframeAt needs a record of the track's own type even though the value is not used; only
    // the mode word is taken from it.
    const std::unique_ptr<YW::KeyframeBase> keyframe = MakeKeyframe(ValueType(parameter));
    if (!keyframe || parameter->GetKeyframeAt(at, nullptr, *keyframe) < 0) return CV_SUITE_NO_KEYFRAME;
    *keyTime = at;
    *keyMode = static_cast<std::int32_t>(keyframe->word1);
    return 0;
  });
}

std::int32_t TransformNodeTime(std::int32_t handle, std::int64_t time, std::int64_t* out) {
  return Guarded([&] {
    if (handle == 0 || !out) return CV_SUITE_BAD_ARGUMENT;
    const auto node = ResolveNode(handle);
    if (!node.object) return CV_SUITE_UNKNOWN_ID;
    const auto owner =
        QueryAs<IRenderableTimeTransformOwner>(node.object.Get(), kIID_IRenderableTimeTransformOwner);
    // A node with no transform of its own keeps the time, except that negative times become 0: -5
    // gives 0 and 7 gives 7. Times mapped by a transform below are not clamped.
    if (!owner) {
      *out = time < 0 ? 0 : time;
      return 0;
    }
    const YW::TimeTransformRef transform = owner->GetTimeTransform();
    if (!transform) throw KWB::NullInterfaceException();
    // Starts as the time passed in, so that value stands if MapTime writes nothing.
    yulmediatypes::TickTime mapped = time;
    transform->MapTime(&mapped, time, 0);
    *out = mapped;
    return 0;
  });
}

std::int32_t GetSequenceVideoProperties(std::int32_t timelineID, std::int32_t (*frameRect)[4],
                                        std::int32_t* aspectNumerator, std::int32_t* aspectDenominator,
                                        std::int64_t* ticksPerFrame, std::int32_t* fieldType) {
  return Guarded([&] {
    if (timelineID == 0 || !frameRect || !aspectNumerator || !aspectDenominator || !ticksPerFrame ||
        !fieldType)
      return CV_SUITE_BAD_ARGUMENT;
    const TimelineVideo video = ResolveTimelineVideo(timelineID);
    // The segments are fetched before any output is written, so an unknown timeline leaves all of
    // them as they were.
    if (!video.segments) return CV_SUITE_UNKNOWN_ID;
    // Goes out as left, top, right, bottom with its origin kept, while BuildNodeRequest reduces
    // the same bounds to a size at 0,0.
    const JQ::FrameRect bounds = video.segments->GetBounds();
    const yulmediatypes::PixelAspectRatio aspect = video.segments->GetPixelAspectRatio();
    (*frameRect)[0] = bounds.left;
    (*frameRect)[1] = bounds.top;
    (*frameRect)[2] = bounds.right;
    (*frameRect)[3] = bounds.bottom;
    *aspectNumerator = aspect.numerator;
    *aspectDenominator = aspect.denominator;
    *ticksPerFrame = video.rate.GetTicksPerFrame();
    *fieldType = JQToSDKFieldType(video.segments->GetFieldType());
    return 0;
  });
}

// Filled by position, so the order must match the fields of the suite struct. ReleaseHandle
// appears twice, once for segment lists and once for nodes, because both kinds of handle live in
// one registry.
constexpr CvVideoSegmentSuite kSuite{AcquireSegmentsFirst, AcquireSegmentsSecond, AcquireSegmentsThird,
                                     ReleaseHandle,        GetSegmentsHash,       GetSegmentCount,
                                     GetSegmentDetails,    AcquireNodeForSegment, ReleaseHandle,
                                     GetNodeInfo,          GetNodeInputCount,     AcquireInputNode,
                                     GetNodeOperatorCount, AcquireOperatorNode,   IterateNodeProperties,
                                     GetNodeProperty,      GetParamCount,         GetParamValue,
                                     FindParamKeyframe,    TransformNodeTime,     GetSequenceVideoProperties};

}  // namespace

// Fills its result step by step and returns what it has when a step fails. `timeline` tells a
// known id from an unknown one; the provider and the segments may each still be empty, so callers
// check the one they need.
TimelineVideo ResolveTimelineVideo(std::int32_t timelineID) {
  TimelineVideo video;
  const auto named = GetRefFromCallbackInstanceID(timelineID);
  const auto timeline = QueryAs<TimelineSuiteObject>(named.Get(), TimelineSuiteObject::kIID);
  if (!timeline) return video;
  video.timeline = true;
  const auto sequenceObject = timeline->GetSequence();
  const auto sequence = QueryAs<JQ::ISequence>(sequenceObject.Get(), JQ::kIID_ISequence);
  if (!sequence) {
    // A timeline of bare segments: their cutlists, frame and rate.
    video.provider = timeline->GetCutlistProvider();
    video.segments = QueryAs<JQ::IVideoSegments>(video.provider.Get(), JQ::kIID_IVideoSegments);
    video.rate = timeline->GetFrameRate();
    return video;
  }
  video.rate = sequence->GetVideoFrameRate();
  const KWB::InterfaceRef<KWB::KWBUnknown> renderable =
      sequence->GetRenderableForMediaType(yulcore::utility::Guid(JQ::kMediaType_Video));
  // The segments and the cutlist provider are two interfaces of the same renderable, queried
  // separately, so one can be present without the other.
  video.segments = QueryAs<JQ::IVideoSegments>(renderable.Get(), JQ::kIID_IVideoSegments);
  video.provider =
      QueryAs<YW::IRenderableCutlistProvider>(renderable.Get(), YW::kIID_IRenderableCutlistProvider);
  return video;
}

void GuidToPluginID(const com::GUID& guid, cvPluginID* out) {
  const std::string text = guid.ToString();  // braced
  // Cleared first, so that whatever the copy below does not reach is zero.
  std::memset(out->text, 0, sizeof out->text);
  // Starts one character in to skip the opening brace: a text that begins {5A2A4FE9- is stored
  // from the 5 on.
  std::memcpy(out->text, text.data() + 1, CV_PLUGIN_ID_CHARS - 1);
}

bool PluginIDToGuid(const cvPluginID& id, com::GUID& out) {
  // The plug-in's text may lack its terminating zero. The search stays within the array, and such
  // an id is refused instead of being read past its end.
  const void* end = std::memchr(id.text, '\0', sizeof id.text);
  if (!end) return false;
  const auto parsed =
      com::GUID::FromString(std::string_view(id.text, static_cast<const char*>(end) - id.text));
  if (!parsed) return false;
  // Written only when the text was parsed, so `out` keeps its value on failure.
  out = *parsed;
  return true;
}

const CvVideoSegmentSuite* GetVideoSegmentSuite() { return &kSuite; }

std::int32_t RegisterVideoSegmentSuite() {
  // The slot is started before the suite is registered, so a plug-in's first call already finds a
  // registry.
  Slot().Start();
  // One table serves versions 2 and 3. Only the result of the second registration is returned.
  SprigwellSupport::RegisterSuite(CV_VIDEO_SEGMENT_SUITE, 2, &kSuite);
  return SprigwellSupport::RegisterSuite(CV_VIDEO_SEGMENT_SUITE, 3, &kSuite);
}

// Calls still running hold the registry through their own shared pointer.
void ShutdownVideoSegmentSuite() { Slot().End(); }

// The pointer may be empty, so callers test it before use.
std::shared_ptr<SuiteObjectRegistry> AcquireVideoSegmentRegistry() { return Slot().Acquire(); }

}  // namespace QV
