/*
 * Gives the surface class its destructor, which adds no work.
 */
#include "mezzanine/ui/UISurface.h"

namespace qd::ui {

UISurface::~UISurface() = default;

}  // namespace qd::ui
