#include "mezzanine/ui/UISurfaceBase.h"

#include "mezzanine/ui/UISurfaceManager.h"

namespace qd::ui {

UISurfaceBase::UISurfaceBase(float w, float h) : parent(this) {
  width = width2 = w;
  height = height2 = h;
  clip[2] = absClip[2] = w;
  clip[3] = absClip[3] = h;
  transform.SetUniformScale(1);
  manager = GetSurfaceManager(6);
  if (manager) manager->AddSurface(this);
}

UISurfaceBase::UISurfaceBase(UISurfaceBase* p) : parent(p) {
  absOriginX = p->absOriginX;
  absOriginY = p->absOriginY;
  width = width2 = p->width;
  height = height2 = p->height;
  for (int k = 0; k < 4; ++k) absClip[k] = p->absClip[k];
  absolute = p->absolute;
  manager = p->manager;
  parentOpacity = opacity = p->opacity;
  clip[0] = p->clip[0] - p->originX, clip[1] = p->clip[1] - p->originY;
  clip[2] = p->clip[2] - p->originX, clip[3] = p->clip[3] - p->originY;
  transform.SetUniformScale(1);
}

UISurfaceBase::~UISurfaceBase() { Unregister(); }

void UISurfaceBase::Unregister() {
  if (IsTopLevel() && manager) manager->RemoveSurface(this);
}

void UISurfaceBase::SetSize(float w, float h) {
  width = width2 = w;
  height = height2 = h;
  clip[0] = clip[1] = absClip[0] = absClip[1] = 0;
  clip[2] = absClip[2] = w;
  clip[3] = absClip[3] = h;
  if (IsTopLevel() && manager) manager->SurfaceChanged(this);
}

}  // namespace qd::ui
