#pragma once

#include <vector>

#include "com/Guid.h"
#include "mediafiles/imageio/ImageIOClassFactory.h"

namespace qd::imageio {

// A still-image codec is one row: its class, what makes an instance, and a
// name for messages. The manager offers the codecs in table order (which is
// the order in which it tries them on unknown data); the class registry
// learns each one through the same row.
struct ImageIOCodecEntry {
  com::CLSID classId;
  ImageIOClassFactory::Creator create;
  const char* name;
};

// The built-in codecs, then those added with AddImageIOCodec, in order.
std::vector<ImageIOCodecEntry> ImageIOCodecs();

// Adds a codec after the built-in ones (a test's, or one the program adds
// before the manager first starts). Registers its class factory at once, as
// RegisterImageIOClasses does for the built-in ones; a class already listed
// is not added again. Not for use while a manager exists.
void AddImageIOCodec(const ImageIOCodecEntry& entry);

// Registers the factory of one row (once per class).
void RegisterImageIOCodecFactory(const ImageIOCodecEntry& entry);

}  // namespace qd::imageio
