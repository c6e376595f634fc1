#pragma once

#include <cstdint>
#include <memory>

#include "KWBFoundation/ThreadedQueueRequest.h"
#include "capture/ctrl/BufferManager.h"

namespace trovan::encoder {

class Encoder;

// {65FE39D9-26D5-4FA6-9044-B2B1F9012AEC}
inline constexpr com::GUID kIID_EncoderRequest{
    0x65FE39D9, 0x26D5, 0x4FA6, {0x90, 0x44, 0xB2, 0xB1, 0xF9, 0x01, 0x2A, 0xEC}};

// One frame to encode, run on the encoder's worker. Every buffer it holds is
// given back exactly once: by the run, or (when the queue dropped the
// request unrun) by its destructor.
class EncoderRequest : public KWB::ThreadedQueueRequest {
 public:
  using Buffer = qd::ctrl::BufferManager::Buffer;
  using StoppedTest = bool (*)(Encoder* encoder);
  using DoneCallback = void (*)(EncoderRequest* request);

  // Takes over the reference and use of `source`, of its attached audio
  // buffer and of `destination`.
  EncoderRequest(std::shared_ptr<Encoder> encoder, Buffer* source, Buffer* destination);
  ~EncoderRequest() override;

  void Execute() override;
  // For the queuing side, when the request could not be queued: the buffers
  // stay the caller's and are not given back.
  void ForgetBuffers();

 protected:
  bool AnswersInterface(const com::GUID& iid) const override { return iid == kIID_EncoderRequest; }

 private:
  void ReturnAll();

  DoneCallback done_;
  StoppedTest stopped_;
  Buffer* source_;
  Buffer* audio_;
  Buffer* destination_;
  Encoder* encoder_;
  std::shared_ptr<Encoder> keep_;
};

}  // namespace trovan::encoder
