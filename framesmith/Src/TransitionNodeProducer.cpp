/*
 * Renders a transition between two input nodes by handing their frames to a transition instance.
 * SetInputs creates a producer for each usable input and records its motion at both field times;
 * SetSuppliedFrames can replace the producers' frames with ready ones. Render fetches both frames,
 * applies motion, brings them to one size and pixel format, and lets the instance draw into a new
 * frame. SetTransition must come before Render, which uses the instance without a null test.
 */
#include "framesmith/Inc/TransitionNodeProducer.h"

#include <cstddef>

#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/IntrinsicParameterProvider.h"
#include "framesmith/Inc/MotionCompositing.h"
#include "framesmith/Inc/RenderableSource.h"
#include "yulcore/Contract.h"
#include "yulcore/Guid.h"

namespace QV {

namespace {

constexpr const char* kTransitionSource = "RenderableNodeTransitionImpl";
constexpr std::int32_t kRenderFailed = static_cast<std::int32_t>(0xA00F0001u);
// The motion part of a record: everything before the blend mode.
constexpr std::size_t kMotionBytes = offsetof(IntrinsicParameters, blendMode);

// `t` minus `offset`, held at the ends of the time line.
yulmediatypes::TickTime Minus(yulmediatypes::TickTime t, yulmediatypes::TickTime offset) {
  yulmediatypes::TickTime out = 0;
  // An overflow can only go past the end that the offset's sign points to. INT64_MAX minus -5
  // would pass the top and stays INT64_MAX; a positive offset is held one above kTime_Invalid, so
  // a clamped time is not mistaken for the invalid one.
  if (__builtin_sub_overflow(t, offset, &out))
    return offset < 0 ? INT64_MAX : yulmediatypes::kTime_Invalid + 1;
  return out;
}
YW::TickTimeRange Shifted(const YW::TickTimeRange& times, yulmediatypes::TickTime offset) {
  return {Minus(times.first, offset), Minus(times.second, offset)};
}

// The motion fields of `from` into `to`; the blend fields of `to` stay.
void CopyMotion(const IntrinsicParameters& from, IntrinsicParameters& to) {
  // The whole record is assigned at once, so the blend fields are saved first and written back
  // after. Clearing padding2 keeps whatever `from` held there from being carried over.
  const std::uint32_t mode = to.blendMode;
  const float opacity = to.blendOpacity;
  to = from;
  to.blendMode = mode;
  to.blendOpacity = opacity;
  to.padding2 = 0;
}

void MixGuid(KWB::HashValue& hash, const com::GUID& guid) { MixHashBytes(hash, &guid, sizeof(guid)); }

// `frame` at the request's size and aspect in `format`.
YW::VideoFrameRef ToOutput(const YW::VideoFrameRef& frame, const RenderParams& params,
                           const yulmediatypes::PixelFormat& format) {
  RenderParams own = params;
  own.pixelFormat = format;
  // The size and aspect are settled before the pixel format is converted. The result is empty if
  // the first step fails.
  YW::VideoFrameRef conformed = ConformFrame(frame, own);
  if (!conformed) return {};
  return ConvertFramePixelFormat(own, conformed, format, {format});
}

}  // namespace

KWB::InterfaceRef<TransitionNodeProducer> TransitionNodeProducer::Create() {
  return KWB::InterfaceRef<TransitionNodeProducer>(new TransitionNodeProducer());
}

std::int32_t TransitionNodeProducer::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t TransitionNodeProducer::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == kIID_IRenderableNodeProducer || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<IRenderableNodeProducer*>(this);
    // The caller gets a counted reference and has to release it; for an unknown interface the
    // pointer is set to null.
    AddRef();
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

void TransitionNodeProducer::SetInputs(const std::vector<NodeInput>& inputs, const YW::TickTimeRange& times,
                                       const RenderParams& params) {
  if (inputs.size() != 2)
    yulcore::debug::ThrowInputContractViolation("inInputs.size() == 2", kTransitionSource, __LINE__);
  for (std::size_t i = 0; i < 2; ++i) {
    Input& input = mInputs[i];
    // Resetting first drops the earlier producer, offset and motion. An input skipped below then
    // has no producer, and Render shows black for it unless frames are supplied.
    input = Input();
    if (!inputs[i].node) continue;
    void* provider = nullptr;
    inputs[i].node->QueryInterface(kIID_IRenderableNodeProducerProvider, &provider);
    if (provider == nullptr) continue;
    input.provider = KWB::InterfaceRef<IRenderableNodeProducerProvider>(
        static_cast<IRenderableNodeProducerProvider*>(provider));
    // QueryInterface handed over a counted reference and the InterfaceRef holds its own, so the
    // raw one is given up here.
    static_cast<IRenderableNodeProducerProvider*>(provider)->Release();
    input.offset = inputs[i].offset;
    // The producer works in the input's own time, which is the transition's time minus the offset:
    // with an offset of 30, times {100, 105} become {70, 75}. GetFrameHash and RenderInput apply
    // the same shift and must stay in step with it.
    input.provider->CreateProducer(input.producer, Shifted(times, input.offset), params);
    void* intrinsic = nullptr;
    inputs[i].node->QueryInterface(kIID_IRenderableNodeIntrinsicParameterProvider, &intrinsic);
    if (intrinsic == nullptr) continue;
    KWB::InterfaceRef<IRenderableNodeIntrinsicParameterProvider> parameters(
        static_cast<IRenderableNodeIntrinsicParameterProvider*>(intrinsic));
    static_cast<IRenderableNodeIntrinsicParameterProvider*>(intrinsic)->Release();
    const YW::TickTimeRange shifted = Shifted(times, input.offset);
    // motion[0] belongs to the first field time and motion[1] to the second. If the parameters
    // cannot be read for an instant, that entry keeps the defaults set by the reset above.
    const yulmediatypes::TickTime instants[2] = {shifted.first, shifted.second};
    for (int k = 0; k < 2; ++k) {
      IntrinsicParameters scratch;
      if (parameters->GetIntrinsicParameters(instants[k], scratch) >= 0) CopyMotion(scratch, input.motion[k]);
    }
  }
}

void TransitionNodeProducer::SetSuppliedFrames(const YW::VideoFrameRef& first,
                                               const YW::VideoFrameRef& second) {
  // From here on the producers are not asked for frames, though motion from SetInputs still
  // applies to the supplied ones. A later SetInputs call does not turn this off.
  mUseSuppliedFrames = true;
  mSuppliedFrames[0] = first;
  mSuppliedFrames[1] = second;
}

void TransitionNodeProducer::SetTransition(const KWB::InterfaceRef<JQ::ITransitionInstance>& instance,
                                           const JQ::TransitionParameters& parameters,
                                           yulmediatypes::TickTime start, yulmediatypes::TickTime end) {
  mTransitionInstance = instance;
  mTransitionParameters = parameters;
  mStart = start;
  mEnd = end;
}

com::GUID TransitionNodeProducer::GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) {
  KWB::HashValue hash = SeedHash("TransitionNodeProducer");
  if (mUseSuppliedFrames) {
    // Supplied frames have no hash to build on, so a fresh unique value makes each call's hash
    // differ and keeps one result from being taken for another.
    MixGuid(hash, yulcore::utility::Guid::CreateUnique().Value());
  } else {
    for (const Input& input : mInputs) {
      if (!input.producer) {
        // A missing input still adds an entry. Without it, a lone input in the first place would
        // mix the same data as that input in the second.
        MixGuid(hash, com::GUID{});
        continue;
      }
      // The input's hash is taken for the shifted times that RenderInput will ask for, and the
      // motion is added because it is applied after the producer has rendered.
      MixGuid(hash, input.producer->GetFrameHash(Shifted(times, input.offset), params));
      MixHashBytes(hash, &input.motion[0], kMotionBytes);
      MixHashBytes(hash, &input.motion[1], kMotionBytes);
    }
  }
  MixHashBytes(hash, &params.pixelAspectRatio, sizeof(params.pixelAspectRatio));
  MixHashBytes(hash, &params.width, sizeof(params.width));
  MixHashBytes(hash, &params.height, sizeof(params.height));
  MixGuid(hash, mNodeID);
  MixHashBytes(hash, &times.first, sizeof(times.first));
  MixHashBytes(hash, &times.second, sizeof(times.second));
  // Widened to a fixed 32-bit value, so the number of bytes hashed does not depend on the type
  // behind the quality setting.
  const auto quality = static_cast<std::uint32_t>(params.quality);
  MixHashBytes(hash, &quality, sizeof(quality));
  MixHashBytes(hash, &params.deinterlaceQuality, sizeof(params.deinterlaceQuality));
  MixHashBytes(hash, &params.pixelFormat.fourCC, sizeof(params.pixelFormat.fourCC));
  MixHashBytes(hash, &params.pixelFormat.properties, sizeof(params.pixelFormat.properties));
  return hash.AsGuid();
}

YW::VideoFrameRef TransitionNodeProducer::RenderInput(const Input& input, const YW::VideoFrameRef& supplied,
                                                      const YW::TickTimeRange& times,
                                                      const RenderParams& params) const {
  YW::VideoFrameRef frame;
  if (mUseSuppliedFrames) {
    frame = supplied;
  } else if (input.producer) {
    // The result code is not looked at; a frame left null is what tells Render that this input has
    // nothing to show.
    input.producer->Render(Shifted(times, input.offset), params, frame);
  }
  if (frame) frame = ApplyMotion(frame, input.motion[0], input.motion[1], params);
  return frame;
}

std::int32_t TransitionNodeProducer::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                            YW::VideoFrameRef& frame) {
  // Cleared at the start and set only after the instance succeeds, so a failed render leaves the
  // caller with an empty frame.
  frame = {};
  YW::VideoFrameRef first = RenderInput(mInputs[0], mSuppliedFrames[0], times, params);
  YW::VideoFrameRef second = RenderInput(mInputs[1], mSuppliedFrames[1], times, params);

  // One pixel format for both, among those the instance draws in.
  const std::vector<yulmediatypes::PixelFormat> formats = mTransitionInstance->GetSupportedPixelFormats();
  // A missing frame takes part with the invalid format, which leaves the choice to the requested
  // format, the instance's list and the quality.
  auto choose = [&](const YW::VideoFrameRef& f) {
    return SelectOutputPixelFormat(params.pixelFormat,
                                   f ? f->GetPixelFormat() : yulmediatypes::kPixelFormat_Invalid, formats,
                                   params.quality, false);
  };
  const yulmediatypes::PixelFormat f1 = choose(first), f2 = choose(second);
  // Both inputs must reach the instance in one format. If the separate choices differ, a second
  // selection is made between just those two.
  const yulmediatypes::PixelFormat format =
      f1 == f2 ? f1
               : SelectOutputPixelFormat(params.pixelFormat, yulmediatypes::kPixelFormat_Invalid, {f1, f2},
                                         params.quality, false);
  // Made only if an input is missing, in the format chosen above, so it matches the other input.
  // With both missing, the two inputs share this one frame.
  YW::VideoFrameRef black;
  if (!first || !second) {
    RenderParams own = params;
    own.pixelFormat = format;
    black = GetBlackFrame(own);
  }
  first = first ? ToOutput(first, params, format) : black;
  second = second ? ToOutput(second, params, format) : black;

  const yulmediatypes::TickTime e = Earlier(times);
  const auto position = static_cast<std::uint32_t>(yulmediatypes::ToFrame64(e, params.frameRate));
  // The length is the transition's duration in frames of the request's rate: two seconds at 25
  // frames per second give 50. The position is likewise a frame number at that rate, taken from
  // the earlier of the two field times.
  const auto length =
      static_cast<std::uint32_t>(yulmediatypes::ToFrame64(Minus(mEnd, mStart), params.frameRate));
  YW::VideoFrameRef out;
  // The output has the request's size and aspect but takes its pixel format from the converted
  // first input, not directly from the request.
  if (PQ::CreateVideoFrame(out, first->GetPixelFormat(), static_cast<std::int32_t>(params.width),
                           static_cast<std::int32_t>(params.height), params.pixelAspectRatio, false,
                           false) < 0 ||
      !out)
    return kRenderFailed;
  out->SetFieldType(static_cast<yulmediatypes::FieldType>(YW::TickTimeRange::Direction(times)));
  // Sub-tree renderers of the inputs are not offered to the instance yet.
  const KWB::InterfaceRef<KWB::KWBUnknown> firstSubtree, secondSubtree;
  const std::int32_t result = mTransitionInstance->RenderTransition(
      mTransitionParameters, first, second, out, firstSubtree, secondSubtree, position, length, mStart,
      params.frameRate, params.quality);
  // Any result of zero or more counts as success, and the instance's code is returned unchanged
  // either way.
  if (result >= 0) frame = out;
  return result;
}

}  // namespace QV
