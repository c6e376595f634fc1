// Fuzz harness: the capture plug-in host, answering a plug-in whose every
// answer (device lists, choice lists, formats, rates, the buffers it asks for
// and fills on its capture thread, the states and time stamps it reports)
// comes from the input. The host lists the devices, opens each, negotiates
// settings, reads the formats and captures a few frames. A buffer the host
// hands out must hold what the plug-in asked for (the plug-in fills all of
// it), and the formats the host reports must be consistent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/ctrl/BufferManager.h"
#include "capture/device/CapturePluginProtocol.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceManagerWin32.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "picture/Bitmap.h"
#include "testing/FuzzCheck.h"

namespace {

using namespace trovan::device;

// The input, read from the front; zeros once it is used up.
class Answers {
 public:
  Answers(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Word() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::int64_t Wide() {
    return static_cast<std::int64_t>(Word()) | (static_cast<std::int64_t>(Word()) << 32);
  }
  std::u16string Text() {
    std::u16string text;
    for (int n = Byte() % 24; n > 0; --n) text.push_back(static_cast<char16_t>(Byte() | (Byte() << 8)));
    return text;
  }
  // The plug-in's result code: mostly success.
  std::int32_t Result() {
    const std::uint8_t b = Byte();
    return b < 200 ? 0 : (b < 230 ? -1 : static_cast<std::int32_t>(Word()));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

Answers* answers = nullptr;
HostCallTable host{};

void FillChoices(DeviceChoiceList* list) {
  for (int n = answers->Byte() % 12; n > 0; --n) list->values.push_back(answers->Word());
  list->current = answers->Word();
}

// A plug-in's capture thread, brought into the host's start call: a few
// frames, each asked for, filled whole, stamped and delivered or dropped.
void Capture() {
  for (int frame = answers->Byte() % 4; frame > 0; --frame) {
    // Up to 1 MB a buffer: more than any frame, not so much that the fuzzer
    // spends its time clearing memory.
    const std::uint32_t video = answers->Word() % (1u << 20);
    const std::uint32_t audio = answers->Word() % (1u << 16);
    if (host.acquireBuffers(host.device, video, audio) != 0) continue;
    if (void* memory = host.bufferData(host.device, 0)) std::memset(memory, 0x5A, video);
    if (void* memory = host.bufferData(host.device, 1)) std::memset(memory, 0xA5, audio);
    host.bufferData(host.device, answers->Word());
    if (answers->Byte() & 1) host.setTimeStamp(host.device, answers->Wide());
    if (answers->Byte() & 1) host.setState(host.device, answers->Word());
    if (answers->Byte() & 1) {
      host.deliverBuffers(host.device);
    } else {
      host.dropBuffers(host.device);
    }
  }
}

std::int32_t FuzzedEntry(std::int32_t code, std::intptr_t a1, std::intptr_t a2) {
  switch (code) {
    case kCodeListDevices: {
      auto* list = reinterpret_cast<std::vector<PluginDeviceEntry>*>(a2);
      for (int n = answers->Byte() % 4; n > 0; --n) {
        PluginDeviceEntry entry;
        entry.name = answers->Text();
        entry.identity = answers->Text();
        entry.kind = answers->Byte() % 8;
        list->push_back(entry);
      }
      break;
    }
    case kCodeOpenDevice:
      host = *reinterpret_cast<HostCallTable*>(a1);
      break;
    case kCodeChoices2:
    case kCodeChoices4:
    case kCodeChoicesFormat:
    case kCodeChoices16:
      FillChoices(reinterpret_cast<DeviceChoiceList*>(a2));
      break;
    case kCodeTimeSources: {
      auto* list = reinterpret_cast<DeviceNamedChoiceList*>(a2);
      // Names and values need not come in equal numbers.
      for (int n = answers->Byte() % 6; n > 0; --n) list->names.push_back(answers->Text());
      for (int n = answers->Byte() % 6; n > 0; --n) list->values.push_back(answers->Word());
      list->current = answers->Word();
      break;
    }
    case kCodeValue32:
    case kCodeFrameRate:
    case kCodePoll:
      *reinterpret_cast<std::uint32_t*>(a2) = answers->Word();
      break;
    case kCodeVideoFormat: {
      auto* format = reinterpret_cast<PluginVideoFormat*>(a2);
      format->width = answers->Word() % 4096;
      format->height = answers->Word() % 4096;
      const std::uint32_t aspect = answers->Word();
      std::memcpy(&format->aspect, &aspect, 4);
      format->flags = static_cast<std::uint16_t>(answers->Word());
      format->colour = answers->Word();
      break;
    }
    case kCodeAudioFormat: {
      auto* audio = reinterpret_cast<PluginAudioAnswer*>(a2);
      audio->sampleRate = answers->Word();
      audio->channels = answers->Word();
      break;
    }
    case kCodeStartCapture: {
      const std::int32_t result = answers->Result();
      if (result == 0) Capture();
      return result;
    }
    default:
      break;
  }
  return answers->Result();
}

class Manager : public DeviceManagerWin32 {
 public:
  Manager() {
    plugins_.push_back(PluginRecord{u"fuzzed.plugin", nullptr, &FuzzedEntry});
    initialised_ = true;
  }

 protected:
  ~Manager() override = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Answers given(data, size);
  answers = &given;
  host = HostCallTable{};
  auto* pool = new qd::ctrl::BufferManager();
  pool->ReserveRegions(1, 1);
  qd::ctrl::CallBackDelayer delayer;
  auto* manager = new Manager();
  manager->SetDelayer(&delayer, pool);
  for (std::uint32_t kind = 1; kind <= 5; ++kind) manager->EnableDeviceKind(kind);

  for (int scan = 0; scan < 2; ++scan) {
    manager->Rescan();
    for (const DeviceRecord& record : manager->GetDevices()) {
      Device* device = nullptr;
      if (manager->OpenDevice(record.id, &device) != 0 || device == nullptr) continue;
      DeviceSettings settings;
      const std::uint32_t mask = given.Word() & 0xFF;
      device->ApplySettings(&mask, &settings);
      qd::bitmap::bitmap_t format;
      if (device->GetVideoFormat(&format) == 0) {
        KELVRA_FUZZ_CHECK(format.rowBytes[0] >= 0 &&
                          static_cast<std::uint64_t>(format.rowBytes[0]) >=
                              static_cast<std::uint64_t>(format.width) * format.bytesPerPixel);
      }
      yulmediatypes::FrameRate rate(25, 1);
      device->GetFrameRate(&rate);
      std::int64_t ticks = 0;
      device->GetTicksPerFrame(&ticks);
      qd::audio::AudioFormat audio;
      device->GetAudioFormat(0, &audio);
      device->Poll();
      if (device->StartCapture() == 0) device->StopCapture();
      device->Shutdown();
      device->Release();
      host = HostCallTable{};
    }
    delayer.RunPending();
  }
  delayer.DiscardPending();
  manager->Release();
  pool->Release();
  answers = nullptr;
  return 0;
}
