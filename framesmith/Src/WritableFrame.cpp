/*
 * Conforms a frame to the render parameters and returns one meant for writing.
 */
#include "framesmith/Inc/WritableFrame.h"

#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/CutlistRenderer.h"

namespace QV {

YW::VideoFrameRef MakeWritableFrame(const YW::VideoFrameRef& frame, const RenderParams& params) {
  if (!frame) throw KWB::NullInterfaceException();
  YW::VideoFrameRef conformed = ConformFrame(frame, params);
  if (!conformed) return {};
  // A new pointer is taken as writable already; only the caller's own frame goes on.
  if (conformed.Get() != frame.Get()) return conformed;
  return PQ::MakeWriteableVideoFrame(conformed, params.quality);
}

}  // namespace QV
