/*
 * Declares the Layer II decoder, which uses the base class's reader, buffers and synthesis.
 */
#pragma once

#include "mediafiles/mpeg/AudioLayer.h"

namespace qd::mpeg {

class AudioLayer2 : public AudioLayer {
 public:
  using AudioLayer::AudioLayer;
  int DecodeFrame(float* out1, float* out2) override;
  int GetLayer() const override { return 1; }
};

}  // namespace qd::mpeg
