/*
 * Gives plug-ins a C function table for asking accelerated sequence frames. The table functions
 * run inside Guarded, turn kit arguments into the render library's types and answer with a
 * CV_SUITE code. Renderers sit behind handles in the registry that Slot() holds: creation
 * registers one, rendering and cancelling look it up, disposal gives it up. Frames come back later
 * through an SDKRenderFrameClient, which calls the callback named in the request. Registration
 * starts the registry, so it has to come before any renderer is created.
 */
#include "framesmith/Inc/AcceleratedRenderInvocationSuite.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "Pictline/CPix.h"
#include "Sprigwell/SprigwellSupport.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/VideoSegmentSuite.h"
#include "framesmith/Src/ClipStreamAccess.h"
#include "framesmith/Src/SuiteGuard.h"
#include "framesmith/Src/SuiteObjectRegistry.h"

namespace QV {
namespace {

// The one error code RenderFailed turns into -2 instead of -1.
constexpr std::int32_t kAborted = static_cast<std::int32_t>(0xA00F0007u);

// Allocated once and never deleted, so a call arriving while the process exits still finds a slot.
SuiteRegistrySlot& Slot() {
  static auto* slot = new SuiteRegistrySlot;
  return *slot;
}

// What the plug-in hears of one accepted request: its callback with the
// frame as a CPix valid during the call, or no frame and -1 (failed) or -2
// (cancelled or aborted).
class SDKRenderFrameClient final : public IRenderFrameClient {
 public:
  SDKRenderFrameClient(RendererCompletionCallback callback, void* context)
      : callback_(callback), context_(context) {}
  void RenderCompleted(std::int32_t, std::int32_t requestID, yulmediatypes::TickTime, YW::VideoFrameRef frame,
                       std::int32_t) override {
    if (callback_ == nullptr) return;
    // An empty frame still counts as completed: the callback gets a null pix with status 0.
    CPixHand pix = frame ? PQ::NewCPixFromVideoFrame(frame) : nullptr;
    callback_(context_, requestID, pix, 0);
    if (pix != nullptr) PQ::DisposeCPixFromVideoFrame(pix);
  }
  void RenderCancelled(std::int32_t, std::int32_t requestID, yulmediatypes::TickTime) override {
    if (callback_ != nullptr) callback_(context_, requestID, nullptr, -2);
  }
  void RenderFailed(std::int32_t, std::int32_t requestID, yulmediatypes::TickTime,
                    std::int32_t error) override {
    if (callback_ == nullptr) return;
    // The aborted code is negative itself, so it has to be tested before the sign: 0xA00F0007
    // gives -2, 0xA00F0001 gives -1, and a code of 0 or more gives 0 without a frame.
    const std::int32_t status = error == kAborted ? -2 : error < 0 ? -1 : 0;
    callback_(context_, requestID, nullptr, status);
  }

 private:
  RendererCompletionCallback callback_;
  void* context_;
};

// The renderer a handle names; empty when it names none (or the suite has
// ended).
KWB::InterfaceRef<IAcceleratedSequenceRenderer> RendererOf(std::int32_t handle) {
  // The shared pointer keeps the registry alive for this lookup even if the suite ends on another
  // thread meanwhile.
  const std::shared_ptr<SuiteObjectRegistry> registry = Slot().Acquire();
  if (!registry) return {};
  const KWB::InterfaceRef<KWB::KWBUnknown> object = registry->Lookup(handle);
  return QueryAs<IAcceleratedSequenceRenderer>(object.Get(), kIID_IAcceleratedSequenceRenderer);
}

// The way back from the kit's scale: 1 to 4 become 2 to 5, anything else becomes 1. Kit quality 4
// gives 5, which the renderer turns into 4 again for its own plug-in.
yulmediatypes::RenderQuality MediaQuality(std::int32_t kit) {
  return static_cast<yulmediatypes::RenderQuality>(kit >= 1 && kit <= 4 ? kit + 1 : 1);
}

std::int32_t GetCurrentAcceleratedRendererID(cvPluginID* id) {
  return Guarded([&] {
    if (id == nullptr) return CV_SUITE_BAD_ARGUMENT;
    GuidToPluginID(GetCurrentAcceleratedSequenceRendererID().Value(), id);
    return CV_SUITE_OK;
  });
}

// Resolves the timeline id to a sequence, makes a renderer for it and hands out a registry handle.
// The handle is written only on success.
std::int32_t CreateAcceleratedRenderer(const char* text, std::int32_t timelineID, std::int32_t mode,
                                       std::int32_t* handle) {
  return Guarded([&] {
    if (text == nullptr || handle == nullptr) return CV_SUITE_BAD_ARGUMENT;
    const std::shared_ptr<SuiteObjectRegistry> registry = Slot().Acquire();
    if (!registry) return CV_SUITE_UNKNOWN_ID;
    // The text is read within a braced id's 38 characters.
    const std::size_t length = strnlen(text, 39);
    com::GUID id;
    // The length stops counting at 39, so 39 means the text is longer than a braced id and is not
    // parsed. Text of a fitting length that is no Guid gives the zero id.
    if (length <= 38) id = com::GUID::FromString(std::string_view(text, length)).value_or(com::GUID{});
    KWB::InterfaceRef<JQ::ISequence> sequence;
    const KWB::InterfaceRef<KWB::KWBUnknown> object = GetRefFromCallbackInstanceID(timelineID);
    if (auto timeline = QueryAs<TimelineSuiteObject>(object.Get(), TimelineSuiteObject::kIID)) {
      const KWB::InterfaceRef<KWB::KWBUnknown> held = timeline->GetSequence();
      sequence = QueryAs<JQ::ISequence>(held.Get(), JQ::kIID_ISequence);
    }
    const KWB::InterfaceRef<IAcceleratedSequenceRenderer> renderer =
        CreateAcceleratedSequenceRenderer(yulcore::utility::Guid(id), sequence, mode == 1);
    // An unknown renderer id, a module that is not loaded, a timeline id without a sequence and a
    // sequence with no renderable segment all end here with the same answer.
    if (!renderer) return CV_SUITE_UNKNOWN_ID;
    *handle = registry->Register(KWB::InterfaceRef<KWB::KWBUnknown>(renderer.Get()));
    return CV_SUITE_OK;
  });
}

// Ends the handle, not necessarily the renderer: while frames are pending it holds references to
// itself and lives until the plug-in completes them.
std::int32_t DisposeAcceleratedRenderer(std::int32_t handle) {
  return Guarded([&] {
    if (handle == 0) return CV_SUITE_BAD_ARGUMENT;
    const std::shared_ptr<SuiteObjectRegistry> registry = Slot().Acquire();
    return registry && registry->Dispose(handle) ? CV_SUITE_OK : CV_SUITE_UNKNOWN_ID;
  });
}

std::int32_t RenderFrameAccelerated(std::int32_t handle, RendererFrameRequest* request) {
  return Guarded([&] {
    if (handle == 0 || request == nullptr) return CV_SUITE_BAD_ARGUMENT;
    const KWB::InterfaceRef<IAcceleratedSequenceRenderer> renderer = RendererOf(handle);
    if (!renderer) return CV_SUITE_UNKNOWN_ID;
    // A format the kit does not know leaves the list empty.
    std::vector<yulmediatypes::PixelFormat> formats;
    const std::uint32_t format = request->pixelFormat;
    ConvertSDKPixelFormatList(&format, 1, formats);
    auto client = std::make_shared<SDKRenderFrameClient>(request->callback, request->context);
    const RenderSize size{request->width, request->height};
    const yulmediatypes::PixelAspectRatio aspect{static_cast<std::int32_t>(request->pixelAspectNumerator),
                                                 static_cast<std::int32_t>(request->pixelAspectDenominator)};
    // The request's id is filled in only once the module has accepted the frame. A module may
    // complete inside this call, so the callback can run before request->requestID is set.
    const std::int32_t result = renderer->RenderFrameAsync(
        request->ticks, size, aspect, formats, MediaQuality(request->renderQuality),
        request->prefetchOnly != 0, client, 0, &request->requestID);
    return result >= 0 ? CV_SUITE_OK : CV_SUITE_GENERAL_ERROR;
  });
}

// On success the request's callback has already run with -2 by the time this returns. An id that
// is finished, cancelled or unknown answers CV_SUITE_GENERAL_ERROR.
std::int32_t CancelRenderFrameAccelerated(std::int32_t handle, std::int32_t requestID) {
  return Guarded([&] {
    if (handle == 0 || requestID == 0) return CV_SUITE_BAD_ARGUMENT;
    const KWB::InterfaceRef<IAcceleratedSequenceRenderer> renderer = RendererOf(handle);
    if (!renderer) return CV_SUITE_UNKNOWN_ID;
    return renderer->CancelRender(requestID) >= 0 ? CV_SUITE_OK : CV_SUITE_GENERAL_ERROR;
  });
}

// Filled by position, so the order here has to follow the members of the kit's struct.
constexpr CvAcceleratedRenderInvocationSuite kSuite{GetCurrentAcceleratedRendererID,
                                                    CreateAcceleratedRenderer, DisposeAcceleratedRenderer,
                                                    RenderFrameAccelerated, CancelRenderFrameAccelerated};

}  // namespace

const CvAcceleratedRenderInvocationSuite* GetAcceleratedRenderInvocationSuite() { return &kSuite; }

std::int32_t RegisterAcceleratedRenderInvocationSuite() {
  // The registry starts first, so a plug-in that picks up the table at once can already create
  // renderers.
  Slot().Start();
  return SprigwellSupport::RegisterSuite(CV_ACCELERATED_RENDER_INVOCATION_SUITE, 1, &kSuite);
}

void EndAcceleratedRenderInvocationSuite() { Slot().End(); }

}  // namespace QV
