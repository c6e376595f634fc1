#pragma once

namespace kelvra::mezzanine {

// Where a scope's trace goes on its graticule picture, given by the scope
// panel for each scope type: the picture (a resource path such as
// "res://?PNG/Scope_Wf_YUV_Y.png"), the trace texture's place in scale
// units and the scale's place in picture pixels.
struct GraticuleDescriptor {
  const char16_t* imagePath = nullptr;
  float traceX = 0;       // scale units from the trace texture's left edge to the scale origin
  float traceY = 0;       // the same vertically
  float traceWidth = 0;   // width of the trace texture in scale units
  float traceHeight = 0;  // its height
  float unitsX = 0;       // scale units covered by scaleWidth
  float unitsY = 0;       // scale units covered by scaleHeight
  float scaleLeft = 0;    // left of the scale in picture pixels
  float scaleTop = 0;
  float imageWidth = 0;  // the picture's size
  float imageHeight = 0;
  float scaleWidth = 0;  // the scale's size in picture pixels
  float scaleHeight = 0;
};

}  // namespace kelvra::mezzanine
