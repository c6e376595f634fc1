#pragma once

#include "Source/UI/FieldMonitor/PeakStripMark.h"

namespace kelvra::mezzanine {

// What the audio peak strip tells about its comment markers: the pointer
// came over one or left it, or the user double-clicked one. The transport
// controls answer (hover text in the status line, a new marker). Called on
// the UI thread.
class CommentMarkerHandler {
 public:
  virtual ~CommentMarkerHandler() = default;
  virtual void OnCommentMarkerHover(const PeakStripMark* mark) = 0;
  virtual void OnCommentMarkerHoverEnd() = 0;
  virtual void OnCommentMarkerActivate(const PeakStripMark* mark) = 0;
};

}  // namespace kelvra::mezzanine
