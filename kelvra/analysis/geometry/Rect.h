#pragma once

// The rectangle of the framework: analysis, drawing and the application's
// settings share the one type.
#include "framework/math/Rect.h"
