#pragma once

// Imported sources make no peak files while one lives, as in the program
// (whose media layer turns them off); tests that run the importer without the
// back end's media cache use it. The setting before it comes back after it.

#include "Source/ConformedAudioSourceFile.h"

namespace ingesthub_test {

struct PeakFilesOff {
  explicit PeakFilesOff(bool off = true) : before(QV::GetSuppressPeakFileGeneration()) {
    if (off) QV::SuppressPeakFileGeneration(true);
  }
  ~PeakFilesOff() { QV::SuppressPeakFileGeneration(before); }
  PeakFilesOff(const PeakFilesOff&) = delete;
  PeakFilesOff& operator=(const PeakFilesOff&) = delete;

  bool before;
};

}  // namespace ingesthub_test
