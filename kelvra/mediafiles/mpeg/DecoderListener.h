#pragma once

#include <cstdint>

#include "capture/ctrl/VideoStreamReport.h"

namespace qd::mpeg {

class VideoFrame;

// What the picture driver of a video decoder reports, on the decoding
// thread. Every operation does nothing unless overridden.
class DecoderListener {
 public:
  virtual ~DecoderListener() = default;
  // A frame is ready for display, in display order.
  virtual void OnFrameReady(VideoFrame*) {}
  // A pool frame has been set up for the picture about to be decoded.
  virtual void OnFrameStart(VideoFrame*) {}
  // A slice has been decoded: `row` output lines from `firstRow`, with
  // `rowsPerMacroblock` (16 or 8) lines per macroblock row.
  virtual void OnRowsDecoded(VideoFrame*, int /*row*/, int /*firstRow*/, int /*rowsPerMacroblock*/) {}
  // Every slice of a picture is done.
  virtual void OnPictureDecoded(VideoFrame*) {}
  // The sequence at output size; sent before the first picture and on change.
  virtual void OnSequenceInfo(int /*width*/, int /*height*/, int /*chromaCode*/, int /*frameDuration*/,
                              float /*aspect*/, int /*reserved*/, int /*colourPrimaries*/) {}
  // A frame went back to the pool.
  virtual void OnFrameReleased(VideoFrame*) {}
  // Pictures dropped or concealed, a sequence refused or accepted again.
  virtual void OnStreamReport(const qd::ctrl::VideoStreamReport&) {}
};

}  // namespace qd::mpeg
