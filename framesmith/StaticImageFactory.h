#pragma once

// The still-image factory lives with the render service's headers.
#include "framesmith/Inc/StaticImageFactory.h"
