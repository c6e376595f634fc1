#include "capture/encoder/EncoderRequest.h"

#include "capture/encoder/Encoder.h"

namespace trovan::encoder {

namespace {

// The program needs nothing done once a frame is encoded.
void NothingDone(EncoderRequest*) {}

bool IsEncoderStopped(Encoder* encoder) { return encoder->IsStopped(); }

}  // namespace

EncoderRequest::EncoderRequest(std::shared_ptr<Encoder> encoder, Buffer* source, Buffer* destination)
    : done_(&NothingDone),
      stopped_(&IsEncoderStopped),
      source_(source),
      audio_(source != nullptr ? source->AttachedAudio() : nullptr),
      destination_(destination),
      encoder_(encoder.get()),
      keep_(std::move(encoder)) {}

EncoderRequest::~EncoderRequest() {
  if (encoder_ != nullptr) ReturnAll();
}

void EncoderRequest::ForgetBuffers() { source_ = audio_ = destination_ = nullptr; }

void EncoderRequest::ReturnAll() {
  encoder_->ReturnBuffer(source_);
  // The frame's audio came with it from the device, a use of its own.
  encoder_->ReturnBuffer(audio_);
  encoder_->ReturnBuffer(destination_);
}

void EncoderRequest::Execute() {
  if (encoder_ == nullptr) return;
  if (stopped_(encoder_)) {
    ReturnAll();
    return;
  }
  if (done_ == nullptr || source_ == nullptr || destination_ == nullptr) {
    ReturnAll();
    return;
  }
  const std::int32_t status = encoder_->Encode(source_, destination_);
  if (status != 0) {
    // Shown, but never recorded: the recording learns that a frame is
    // missing instead of receiving a buffer of stale bytes.
    encoder_->DeliverEncoded(source_, nullptr);
    encoder_->ReportFailedFrame();
    done_(this);
    ReturnAll();
    return;
  }
  if (Buffer* audio = source_->AttachedAudio()) destination_->AttachAudio(audio);
  encoder_->DeliverEncoded(source_, destination_);
  encoder_->ReturnBuffer(source_);
  encoder_->ReturnBuffer(audio_);
  done_(this);
  encoder_->ReturnBuffer(destination_);
}

}  // namespace trovan::encoder
