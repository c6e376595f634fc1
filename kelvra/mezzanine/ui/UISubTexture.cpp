/*
 * Ties a rectangle to its texture, whose reference it holds from construction until it is
 * destroyed.
 */
#include "mezzanine/ui/UISubTexture.h"

#include "mezzanine/ui/UITexture.h"

namespace qd::ui {

UISubTexture::UISubTexture(UITexture* t, const float r[4]) : qd::RefCounted(1), texture(t) {
  texture->AddRef();
  for (int k = 0; k < 4; ++k) rect[k] = r[k];
}

UISubTexture::~UISubTexture() { texture->Release(); }

}  // namespace qd::ui
