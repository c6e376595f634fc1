#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/VideoFrameMemoryAccess.h"
#include "Tapewell/VideoFrame.h"

// The plug-in kit's pixel buffer: one object shared by the host, its suites
// and the plug-ins. A CPix is reached through its handle (a pointer to the
// CPix pointer) and holds a reference to what its pixels belong to, a video
// frame or raw frame memory. Handles are owned by whoever receives one and
// given back with cpixDispose; a handle this library did not hand out, or
// one already given back, is ignored there (and answers nothing elsewhere).
struct CPix;
using CPixHand = CPix**;

// A pixel world: the view of a CPix's pixels a plug-in draws through.
struct PixelWorld;
using PWorldHand = PixelWorld*;

// A new CPix over a zeroed BGRA picture of `bounds`; null for an empty or
// too large rectangle.
CPixHand cpixNew(const YW::Rect* bounds);
void cpixDispose(CPixHand pix);
// The first pixel, the bytes from row to row, the bounds; null, 0 and an
// empty rectangle for a handle that is not live.
std::uint8_t* cpixGetPixels(CPixHand pix);
std::int32_t cpixGetRowbytes(CPixHand pix);
void cpixGetBounds(CPixHand pix, YW::Rect* bounds);

// A pixel world over the pixels of `pix` (which it keeps alive); null for a
// handle that is not live or has no pixels. Given back with pwDispose.
PWorldHand pwNew(CPixHand pix);
void pwDispose(PWorldHand world);
std::uint8_t* pwGetPixels(PWorldHand world);
std::int32_t pwGetRowbytes(PWorldHand world);

namespace PQ {

// A CPix over a frame's pixels; null for an empty frame or one without
// the buffer and layout faces.
CPixHand NewCPixFromVideoFrame(const YW::VideoFrameRef& frame);
// The same for a caller done with its reference: the CPix takes it over
// (and `frame` is left empty) instead of adding one of its own, which
// saves an atomic increment here and a decrement in the caller. On a null
// answer the reference is let go.
CPixHand NewCPixFromVideoFrame(YW::VideoFrameRef&& frame);
// A CPix over raw frame memory, all of it one row; null for empty memory.
CPixHand NewCPixFromVideoMemoryAccess(const KWB::InterfaceRef<IVideoFrameMemoryAccess>& memory);
// The frame of a handle; empty when it holds raw memory or is not live.
YW::VideoFrameRef GetVideoFrameFromCPix(CPixHand pix);
// The object behind a handle (a frame or raw memory), for callers that ask
// it for their own interface; empty when the handle is not live.
KWB::InterfaceRef<KWB::KWBUnknown> GetCPixHandFrameMapping(CPixHand pix);
// The same as cpixDispose.
void DisposeCPixFromVideoFrame(CPixHand pix);

}  // namespace PQ
