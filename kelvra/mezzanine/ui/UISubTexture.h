#pragma once

#include "framework/property/RefCounted.h"

namespace qd::ui {

class UITexture;

// A rectangle of a texture (texture pixels), holding one reference to it.
class UISubTexture : public qd::RefCounted {
 public:
  UISubTexture(UITexture* texture, const float rect[4]);
  ~UISubTexture() override;

  UITexture* texture;
  float rect[4];
};

}  // namespace qd::ui
