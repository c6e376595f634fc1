#include "capture/ctrl/BufferManager.h"
#include "framework/os/Memory.h"

namespace qd::ctrl {

BufferManager::Buffer::Buffer(std::uint32_t size, Client* owner)
    : RefCounted(1), size_(size), owner_(owner) {}

BufferManager::Buffer::~Buffer() {
  if (audio_ != nullptr) audio_->Release();
  if (sample_ != nullptr) sample_->Release();
  // Only memory that came straight from the system can still be here: pool
  // memory always goes back through the owner.
  if (memory_ != nullptr && region_ == nullptr) qd::os::VirtualRelease(memory_);
}

void BufferManager::Buffer::TakeMemoryOf(Buffer* donor) {
  memory_ = donor->memory_;
  capacity_ = donor->capacity_;
  region_ = donor->region_;
  donor->memory_ = nullptr;
  donor->capacity_ = 0;
  donor->region_ = nullptr;
}

void BufferManager::Buffer::AttachAudio(Buffer* audio) {
  if (audio != nullptr) audio->AddRef();
  if (audio_ != nullptr) audio_->Release();
  audio_ = audio;
}

void BufferManager::Buffer::AttachSample(qd::RefCounted* sample) {
  if (sample_ != nullptr) sample_->Release();
  sample_ = sample;
}

std::int32_t BufferManager::Buffer::Use() {
  if (useCount_.fetch_add(1) != 0) return 0;
  if (owner_ != nullptr) {
    if (owner_->AcquireMemory(this) == 0) return 0;
  } else {
    if (memory_ == nullptr) memory_ = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(size_));
    if (memory_ != nullptr) {
      capacity_ = size_;
      return 0;
    }
  }
  useCount_.fetch_sub(1);
  return -1;
}

void BufferManager::Buffer::Unuse() {
  if (useCount_.fetch_sub(1) != 1) return;
  if (sample_ != nullptr) {
    qd::RefCounted* sample = sample_;
    sample_ = nullptr;
    sample->Release();
  }
  // The frame's sound goes with the frame: a buffer taken again for another
  // frame must not carry it (nor, taken as that sound's own buffer, hold the
  // buffer that holds it).
  if (audio_ != nullptr) {
    Buffer* audio = audio_;
    audio_ = nullptr;
    audio->Release();
  }
  if (owner_ != nullptr) {
    owner_->ReturnBuffer(this);
    return;
  }
  if (region_ != nullptr) {
    // Pool memory of a client that went away while this buffer was in use:
    // it cannot go back to a client, and it must never go to the system.
    memory_ = nullptr;
    region_ = nullptr;
    capacity_ = 0;
    Release();  // the reference the client's in-use list handed over
    return;
  }
  qd::os::VirtualRelease(memory_);
  memory_ = nullptr;
  capacity_ = 0;
  Release();
}

}  // namespace qd::ctrl
