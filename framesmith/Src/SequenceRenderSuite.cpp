/*
 * Lets plug-ins create frame renderers, ask them for frames and release them, with integer ids
 * standing for the objects. The functions form one table, registered under two versions, and each
 * function in it runs its body inside Guarded. A plug-in's own renderer comes from its host
 * object, while a timeline renderer is made here over the timeline's sequence, and each kind has
 * its own release function. Render calls first turn the plug-in's parameter record into a Params,
 * then find the renderer, then pass the values on.
 */
#include "framesmith/Inc/SequenceRenderSuite.h"

#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Conversions.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/Sequence.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/PluginFramesmith.h"
#include "framesmith/Src/SuiteGuard.h"

// Whole frames of sequences for plug-ins, through plug-in frame renderers
// named by callback instance ids. The suite keeps nothing: every call looks
// its renderer up again. Exceptions (an id that names no renderer among
// them) end as CV_SUITE_EXCEPTION.

namespace QV {

namespace {

// The word the renderer's render calls take and do not read.
constexpr std::int32_t kUnusedWord = 2;

// The renderer an id names; throws KWB::NullInterfaceException for none.
PluginFramesmith& Renderer(std::uint32_t rendererID, std::shared_ptr<PluginFramesmith>& hold) {
  const auto named = GetRefFromCallbackInstanceID(static_cast<std::int32_t>(rendererID));
  const auto object = QueryAs<PluginFramesmithObject>(named.Get(), kIID_IPluginFramesmith);
  // An id that names nothing and an object with no renderer inside end the same way, so callers
  // need no null test.
  if (!object || !object->Get()) throw KWB::NullInterfaceException();
  // The returned reference is good only while the caller keeps `hold`. This shared pointer keeps
  // the renderer alive until the call ends, even when another thread releases the id meanwhile.
  hold = object->Get();
  return *hold;
}

// The plug-in's render parameters in the host's own types. It owns its format list, so nothing in
// it points into the plug-in's record after Convert.
struct Params {
  std::vector<yulmediatypes::PixelFormat> formats;
  std::int32_t width = 0;
  std::int32_t height = 0;
  yulmediatypes::PixelAspectRatio aspect{1, 1};
  yulmediatypes::RenderQuality quality = yulmediatypes::kRenderQuality_Full;
  yulmediatypes::RenderQuality deinterlaceQuality = yulmediatypes::kRenderQuality_Full;
  yulmediatypes::FieldType field = yulmediatypes::kFieldType_Progressive;
  bool deinterlace = false;
  bool compositeOnBlack = false;
};

// 0, CV_SUITE_BAD_ARGUMENT (no record, or formats missing), or
// CV_SUITE_BAD_PIXEL_FORMAT for too many formats.
std::int32_t Convert(const SequenceRenderParams* in, Params& out) {
  if (in == nullptr) return CV_SUITE_BAD_ARGUMENT;
  ConvertAndValidateForRenderSDKToJQQuality(in->renderQuality, out.quality);
  ConvertAndValidateForRenderSDKToJQQuality(in->deinterlaceQuality, out.deinterlaceQuality);
  // The upper limit is tested before the list pointer, so a count above it answers
  // CV_SUITE_BAD_PIXEL_FORMAT even when the list is null. A count of 0 passes with a null list and
  // leaves `formats` empty.
  if (in->pixelFormatCount > CV_SEQUENCE_RENDER_MAX_FORMATS) return CV_SUITE_BAD_PIXEL_FORMAT;
  if (in->pixelFormatCount < 0 || (in->pixelFormatCount > 0 && in->pixelFormats == nullptr)) {
    return CV_SUITE_BAD_ARGUMENT;
  }
  for (std::int32_t i = 0; i < in->pixelFormatCount; ++i) {
    out.formats.push_back(PQ::SDKToJQPixelFormat(in->pixelFormats[i]));
  }
  out.width = in->width;
  out.height = in->height;
  out.aspect = {in->pixelAspectNumerator, in->pixelAspectDenominator};
  out.field = SDKToJQFieldType(in->fieldType);
  // The record carries its flags as numbers, and every nonzero value counts as true.
  out.deinterlace = in->deinterlace != 0;
  out.compositeOnBlack = in->compositeOnBlack != 0;
  return 0;
}

// A plug-in's id is a callback instance id too. The answer is empty when the id names nothing or
// an object that is not a renderer host, and both callers test for that.
KWB::InterfaceRef<IPluginRendererHost> Host(std::int32_t pluginID) {
  const auto named = GetRefFromCallbackInstanceID(pluginID);
  return QueryAs<IPluginRendererHost>(named.Get(), kIID_IPluginRendererHost);
}

// An answer of 0 does not promise a renderer. The id is cleared first and stays 0 when the plug-in
// has no host or the host makes nothing, so a caller has to look at the id as well.
std::int32_t CreateSequenceRenderer(std::int32_t pluginID, std::uint32_t* rendererID,
                                    std::int64_t ticksPerFrame) {
  return Guarded([&] {
    if (!rendererID) return CV_SUITE_BAD_ARGUMENT;
    *rendererID = 0;
    const auto host = Host(pluginID);
    if (!host) return 0;
    KWB::InterfaceRef<KWB::KWBUnknown> renderer;
    host->CreateRenderer(renderer, yulmediatypes::FrameRate::Create(ticksPerFrame));
    if (renderer) *rendererID = static_cast<std::uint32_t>(CreateUniqueCallbackInstanceID(renderer));
    return 0;
  });
}

// Undoes CreateSequenceRenderer through the plug-in's host. An unknown plug-in id, an unknown
// renderer id or the id of some other kind of object changes nothing and still answers 0.
std::int32_t ReleaseSequenceRenderer(std::int32_t pluginID, std::uint32_t rendererID) {
  return Guarded([&] {
    const auto host = Host(pluginID);
    if (!host) return 0;
    const auto named = GetRefFromCallbackInstanceID(static_cast<std::int32_t>(rendererID));
    // Asking for the alias filters by kind, while the result has the KWBUnknown type that
    // ReleaseRenderer takes.
    const auto renderer = QueryAs<KWB::KWBUnknown>(named.Get(), kPluginFramesmithInterfaceAlias);
    if (!renderer) return 0;
    // The host lets go first and the id is unregistered after that. `named` and `renderer` hold
    // references of their own, so the object outlives both steps.
    host->ReleaseRenderer(renderer);
    RemoveIDFromInstanceIDMap(static_cast<std::int32_t>(rendererID));
    return 0;
  });
}

// Renders one frame within the call and hands it over as a new CPix. The result record is written
// only after everything has succeeded, so on an error it keeps what the plug-in had in it.
std::int32_t RenderSequenceFrame(std::uint32_t rendererID, std::int64_t time,
                                 const SequenceRenderParams* params, std::int32_t,
                                 PluginFrameResult* result) {
  return Guarded([&] {
    Params converted;
    // A nonzero code ends the call before the renderer id is looked at, so a bad record is what
    // gets reported when both are bad.
    if (const std::int32_t bad = Convert(params, converted); bad != 0) return bad;
    if (!result) return CV_SUITE_BAD_ARGUMENT;
    std::shared_ptr<PluginFramesmith> hold;
    PluginFramesmith& renderer = Renderer(rendererID, hold);
    YW::VideoFrameRef frame;
    // Stands when the renderer writes no count of its own: the picture then holds for one frame.
    std::int32_t holdFrames = 1;
    if (renderer.RenderVideoFrameSync(
            time, &converted.formats, converted.width, converted.height, converted.aspect, converted.quality,
            converted.field, converted.deinterlace, static_cast<std::int32_t>(converted.deinterlaceQuality),
            converted.compositeOnBlack, kUnusedWord, false, &frame, &holdFrames, 0) < 0) {
      return CV_SUITE_GENERAL_ERROR;
    }
    CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
    if (!pix || !*pix) return CV_SUITE_OUT_OF_MEMORY;
    result->result = 0;
    result->holdFrames = holdFrames;
    result->reserved = 0;
    result->pix = pix;
    return 0;
  });
}

// Starts a render and returns without a frame. `requestID` and `clientTag` go to the renderer just
// as they came.
std::int32_t QueueSequenceFrameRender(std::uint32_t rendererID, std::int64_t time, std::int32_t* requestID,
                                      const SequenceRenderParams* params, std::int32_t,
                                      std::int32_t clientTag) {
  return Guarded([&] {
    Params converted;
    if (const std::int32_t bad = Convert(params, converted); bad != 0) return bad;
    std::shared_ptr<PluginFramesmith> hold;
    PluginFramesmith& renderer = Renderer(rendererID, hold);
    // `converted` is local, so the pointer to its formats is good only until this function
    // returns. The renderer has to take a copy of the list if it needs it later.
    const std::int32_t answer = renderer.RenderVideoFrameAsync(
        time, clientTag, requestID, &converted.formats, converted.width, converted.height, converted.aspect,
        converted.quality, converted.field, converted.deinterlace,
        static_cast<std::int32_t>(converted.deinterlaceQuality), converted.compositeOnBlack, kUnusedWord);
    return answer < 0 ? CV_SUITE_GENERAL_ERROR : 0;
  });
}

// Callback and context go to the one renderer the id names, so a plug-in sets them separately for
// each renderer.
std::int32_t SetSequenceRenderCallback(std::uint32_t rendererID, PluginFrameCallback callback,
                                       void* context) {
  return Guarded([&] {
    std::shared_ptr<PluginFramesmith> hold;
    Renderer(rendererID, hold).SetCompletionCallback(callback, context);
    return 0;
  });
}

std::int32_t GetSequenceFrameHoldCount(std::uint32_t rendererID, std::int64_t time,
                                       std::int32_t* holdFrames) {
  return Guarded([&] {
    if (!holdFrames) return CV_SUITE_BAD_ARGUMENT;
    std::shared_ptr<PluginFramesmith> hold;
    Renderer(rendererID, hold).GetFrameHoldCount(time, holdFrames);
    return 0;
  });
}

std::int32_t ReservedSequenceCallA(std::uint32_t rendererID, std::int64_t time) {
  return Guarded([&] {
    std::shared_ptr<PluginFramesmith> hold;
    Renderer(rendererID, hold).ReservedOperationA(time);
    return 0;
  });
}

std::int32_t ReservedSequenceCallB(std::uint32_t rendererID, std::int64_t,
                                   const SequenceRenderParams* params) {
  return Guarded([&] {
    Params converted;
    if (const std::int32_t bad = Convert(params, converted); bad != 0) return bad;
    std::shared_ptr<PluginFramesmith> hold;
    Renderer(rendererID, hold);
    return 0;
  });
}

std::int32_t ReservedSequenceCallC(std::uint32_t rendererID) {
  return Guarded([&] {
    std::shared_ptr<PluginFramesmith> hold;
    Renderer(rendererID, hold).ReservedOperationC();
    return 0;
  });
}

std::int32_t ReservedSequenceQuery(std::uint32_t rendererID, std::int64_t time, std::int32_t* answer) {
  return Guarded([&] {
    if (!answer) return CV_SUITE_BAD_ARGUMENT;
    std::shared_ptr<PluginFramesmith> hold;
    // The renderer answers with a bool and the plug-in reads an integer, so the value passes
    // through a local. `*answer` keeps its old value when the id names no renderer.
    bool value = false;
    Renderer(rendererID, hold).ReservedQuery(time, &value);
    *answer = value ? 1 : 0;
    return 0;
  });
}

// A new timeline renderer over the timeline's sequence. `rate` zero: the
// sequence's video rate, and a sequence is required.
std::int32_t CreateTimeline(std::int32_t timelineID, const yulmediatypes::FrameRate* rate,
                            std::uint32_t* rendererID) {
  if (!rendererID) return CV_SUITE_BAD_ARGUMENT;
  const auto named = GetRefFromCallbackInstanceID(timelineID);
  const auto timeline = QueryAs<TimelineSuiteObject>(named.Get(), TimelineSuiteObject::kIID);
  if (!timeline) return CV_SUITE_BAD_ARGUMENT;
  const auto sequenceObject = timeline->GetSequence();
  const auto sequence = QueryAs<JQ::ISequence>(sequenceObject.Get(), JQ::kIID_ISequence);
  // Without a rate the sequence has to supply one. With a rate, a timeline that has no sequence is
  // accepted and SetSequence gets an empty reference.
  if (!rate && !sequence) return CV_SUITE_BAD_ARGUMENT;
  const yulmediatypes::FrameRate frameRate = rate ? *rate : sequence->GetVideoFrameRate();
  const auto object = PluginFramesmithObject::Create();
  object->Get()->SetSequence(sequence, frameRate, {});
  // The reference the release function drops stands for the id, beside
  // the id map's own.
  object->AddRef();
  // Records that the extra reference exists, which is how ReleaseTimelineRenderer tells this
  // renderer from one made by a host.
  object->SetTimelineReference();
  *rendererID = static_cast<std::uint32_t>(CreateUniqueCallbackInstanceID(
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KWB::KWBUnknown*>(object.Get()))));
  return 0;
}

std::int32_t CreateTimelineRenderer(std::int32_t timelineID, std::uint32_t* rendererID) {
  return Guarded([&] { return CreateTimeline(timelineID, nullptr, rendererID); });
}

std::int32_t CreateTimelineRendererWithFrameRate(std::int32_t timelineID, std::int64_t ticksPerFrame,
                                                 std::uint32_t* rendererID) {
  return Guarded([&] {
    // The rate goes by pointer because null means the sequence's own rate. It may live in this
    // function, since CreateTimeline copies it.
    const yulmediatypes::FrameRate rate = yulmediatypes::FrameRate::Create(ticksPerFrame);
    return CreateTimeline(timelineID, &rate, rendererID);
  });
}

std::int32_t ReleaseTimelineRenderer(std::uint32_t rendererID) {
  return Guarded([&] {
    const auto named = GetRefFromCallbackInstanceID(static_cast<std::int32_t>(rendererID));
    const auto object = QueryAs<PluginFramesmithObject>(named.Get(), kIID_IPluginFramesmith);
    // An id of something else (a timeline, a clip) stays: a plug-in's wrong
    // id must not unregister what other callers still name by it.
    if (named && !object) return 0;
    // Reached for a renderer and for an id that names nothing. `named` and `object` still hold the
    // renderer, so losing the map's reference here cannot destroy it before the next step.
    RemoveIDFromInstanceIDMap(static_cast<std::int32_t>(rendererID));
    // The creation's reference goes once, and only for a renderer made for
    // a timeline: a host's renderer handed here by mistake keeps its own.
    if (object && object->TakeTimelineReference()) object->Release();
    return 0;
  });
}

// Plug-ins call through this table by position, so the order has to match the fields of
// CvSequenceRenderSuite. ReservedSequenceCallC and ReleaseTimelineRenderer have the same
// signature, so swapping those two would still compile.
const CvSequenceRenderSuite kSequenceRenderSuite = {
    CreateSequenceRenderer,   ReleaseSequenceRenderer,   RenderSequenceFrame,
    QueueSequenceFrameRender, SetSequenceRenderCallback, GetSequenceFrameHoldCount,
    ReservedSequenceCallA,    ReservedSequenceCallB,     ReservedSequenceCallC,
    ReservedSequenceQuery,    CreateTimelineRenderer,    CreateTimelineRendererWithFrameRate,
    ReleaseTimelineRenderer};

}  // namespace

const CvSequenceRenderSuite* GetSequenceRenderSuite() { return &kSequenceRenderSuite; }

// Versions 2 and 3 share one table, so a change to it reaches plug-ins that ask for either.
std::int32_t RegisterSequenceRenderSuite() {
  SprigwellSupport::RegisterSuite(CV_SEQUENCE_RENDER_SUITE, 2, &kSequenceRenderSuite);
  return SprigwellSupport::RegisterSuite(CV_SEQUENCE_RENDER_SUITE, 3, &kSequenceRenderSuite);
}

}  // namespace QV
