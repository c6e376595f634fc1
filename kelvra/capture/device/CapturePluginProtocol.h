#pragma once

// The calling protocol between the program and its capture device plug-ins:
// the one export, its codes, and every record that crosses it. Host and
// plug-ins include this same header and are built by the same compiler, so
// the containers passed by pointer (vectors and wide strings) have the same
// layout on both sides. Pointer and handle fields are pointer-sized; the
// offsets below pin every record's layout on this platform (x86-64 with the
// GNU C++ library: a vector is 24 bytes, a wide string 32).

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace trovan::device {

// The export every plug-in module provides:
//   extern "C" std::int32_t EntryPoint(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2);
// 0 means success.
using EntryPointFunction = std::int32_t (*)(std::int32_t code, std::intptr_t argument1,
                                            std::intptr_t argument2);
inline constexpr const char* kEntryPointName = "EntryPoint";
inline constexpr const char* kPluginExtension = ".plugin";

// Codes the host sends.
enum PluginCode : std::int32_t {
  kCodeInitialise = 1,       // 0, 0
  kCodeTypeCode = 2,         // 0, PluginTypeCode* (zeroed)
  kCodeVersion = 3,          // 0, std::uint32_t* (zeroed)
  kCodeCallbacks = 4,        // PluginCallbackTable*, 0
  kCodeListDevices = 6,      // 0, std::vector<PluginDeviceEntry>* (empty)
  kCodeOpenDevice = 7,       // HostCallTable*, 0
  kCodeReset = 8,            // 0, 0
  kCodeIdentity = 9,         // const std::u16string* (the device's identity), 0
  kCodeClose = 10,           // 0, 0
  kCodePrepareCapture = 11,  // 0, 0
  kCodeChoices2 = 12,        // DeviceSettings* (a copy), DeviceChoiceList*
  kCodeChoices4 = 13,        // DeviceSettings*, DeviceChoiceList*
  kCodeChoicesFormat = 14,   // DeviceSettings*, DeviceChoiceList* (video format index)
  kCodeChoices16 = 15,       // DeviceSettings*, DeviceChoiceList*
  kCodeValue32 = 16,         // 0, std::uint32_t* (requested value or 1; answer -1 = none)
  kCodeTimeSources = 17,     // DeviceSettings*, DeviceNamedChoiceList*
  kCodeSet = 18,             // DeviceSetRequest*, 0
  kCodeStartCapture = 19,    // 0, 0
  kCodeStopCapture = 20,     // 0, 0
  kCodeFrameRate = 22,       // 0, std::uint32_t* (preset to -1; answer 0 to 7)
  kCodeVideoFormat = 23,     // 0, PluginVideoFormat* (zeroed)
  kCodeAudioFormat = 24,     // PluginAudioRequest*, PluginAudioAnswer*
  kCodePoll = 25,            // 0, std::uint32_t* (set to 0)
};

// The answer to code 2: 'ugin' in word 0 and 'KVPl' in word 1 (first
// character in the highest byte), together "KVPlugin".
struct PluginTypeCode {
  std::uint32_t low;
  std::uint32_t high;
};
inline constexpr std::uint32_t kTypeCodeLow = 0x7567696E;   // 'ugin'
inline constexpr std::uint32_t kTypeCodeHigh = 0x4B56506C;  // 'KVPl'
static_assert(sizeof(PluginTypeCode) == 8);
static_assert(offsetof(PluginTypeCode, high) == 4);

// The lowest plug-in version (answer to code 3) the host accepts.
inline constexpr std::uint32_t kMinimumPluginVersion = 0x05000360;

// Handed over with code 4: three plain functions of one argument, which the
// host leaves without effect.
using PluginCallback = void (*)(std::uintptr_t value);
struct PluginCallbackTable {
  PluginCallback callback[3];
};
static_assert(sizeof(PluginCallbackTable) == 3 * sizeof(void*));

// One device a plug-in lists for code 6.
struct PluginDeviceEntry {
  std::u16string name;      // display name
  std::u16string identity;  // recognises the same device across rescans
  std::uint32_t kind = 0;   // 1 raw, 2 to 4 DV, 5 HDV
};

static_assert(std::is_standard_layout_v<PluginDeviceEntry>);
static_assert(offsetof(PluginDeviceEntry, identity) == 32);
static_assert(offsetof(PluginDeviceEntry, kind) == 64);
static_assert(sizeof(PluginDeviceEntry) == 72);

// Device kinds.
inline constexpr std::uint32_t kKindRaw = 1;
inline constexpr std::uint32_t kKindDV = 2;
inline constexpr std::uint32_t kKindDVLast = 4;
inline constexpr std::uint32_t kKindHDV = 5;

// The host calls a plug-in makes from its capture thread for an open device.
// Every function takes the device word as its first argument.
using HostNoOp = std::int32_t (*)(void* device);
using HostSetState = std::int32_t (*)(void* device, std::uint32_t state);
using HostAcquireBuffers = std::int32_t (*)(void* device, std::uint32_t videoBytes, std::uint32_t audioBytes);
using HostDropBuffers = std::int32_t (*)(void* device);
using HostBufferData = void* (*)(void* device, std::uint32_t which);  // 0 video, 1 audio
using HostDeliverBuffers = std::int32_t (*)(void* device);
// The device time stamp (ticks of 1/254016000000 s) of the frame being filled;
// answers the video buffer, or null.
using HostSetTimeStamp = void* (*)(void* device, std::int64_t stamp);

// Handed over with code 7. The device word is written before the code is sent.
struct HostCallTable {
  HostNoOp noOp0 = nullptr;
  HostNoOp noOp1 = nullptr;
  HostSetState setState = nullptr;
  HostAcquireBuffers acquireBuffers = nullptr;
  HostDropBuffers dropBuffers = nullptr;
  HostBufferData bufferData = nullptr;
  HostDeliverBuffers deliverBuffers = nullptr;
  HostSetTimeStamp setTimeStamp = nullptr;
  void* device = nullptr;
};
static_assert(std::is_standard_layout_v<HostCallTable>);
static_assert(offsetof(HostCallTable, setState) == 2 * sizeof(void*));
static_assert(offsetof(HostCallTable, acquireBuffers) == 3 * sizeof(void*));
static_assert(offsetof(HostCallTable, dropBuffers) == 4 * sizeof(void*));
static_assert(offsetof(HostCallTable, bufferData) == 5 * sizeof(void*));
static_assert(offsetof(HostCallTable, deliverBuffers) == 6 * sizeof(void*));
static_assert(offsetof(HostCallTable, setTimeStamp) == 7 * sizeof(void*));
static_assert(offsetof(HostCallTable, device) == 8 * sizeof(void*));
static_assert(sizeof(HostCallTable) == 9 * sizeof(void*));

// Device states a plug-in reports through the state call, and those the host
// reports itself for the time stamps.
inline constexpr std::uint32_t kStateClosed = 1;
inline constexpr std::uint32_t kStateStampsExtrapolated = 4;
inline constexpr std::uint32_t kStateStampsFromDevice = 8;

// Settings negotiated with a device. The mask bits 2, 4, 8, 16 each name a
// group of offered choices; 32 a single value; 64 the time source; 128 the
// encoding of raw frames.
struct DeviceChoiceGroup {
  std::vector<std::uint32_t> choices;  // last offered
  std::uint32_t value = 0xFFFFFFFF;    // chosen (-1 = none)
};

struct DeviceSettings {
  std::uint32_t word = 0;                       // carried along, not read by the host
  DeviceChoiceGroup groups[4];                  // mask bits 2, 4, 8 (video format index), 16
  std::uint32_t value32 = 0xFFFFFFFF;           // mask bit 32 (-1 = none requested)
  std::vector<std::u16string> timeSourceNames;  // mask bit 64
  std::vector<std::uint32_t> timeSourceValues;
  std::uint32_t timeSource = 0xFFFFFFFF;
  std::uint32_t rawEncode = 0xFFFFFFFF;  // mask bit 128: non-zero encodes raw frames
};

static_assert(std::is_standard_layout_v<DeviceChoiceGroup>);
static_assert(offsetof(DeviceChoiceGroup, value) == 24);
static_assert(sizeof(DeviceChoiceGroup) == 32);
static_assert(std::is_standard_layout_v<DeviceSettings>);
static_assert(offsetof(DeviceSettings, groups) == 8);
static_assert(offsetof(DeviceSettings, value32) == 136);
static_assert(offsetof(DeviceSettings, timeSourceNames) == 144);
static_assert(offsetof(DeviceSettings, timeSourceValues) == 168);
static_assert(offsetof(DeviceSettings, timeSource) == 192);
static_assert(offsetof(DeviceSettings, rawEncode) == 196);
static_assert(sizeof(DeviceSettings) == 200);

inline constexpr std::uint32_t kMaskApply = 1;
inline constexpr std::uint32_t kMaskGroup2 = 2;
inline constexpr std::uint32_t kMaskGroup4 = 4;
inline constexpr std::uint32_t kMaskVideoFormat = 8;
inline constexpr std::uint32_t kMaskGroup16 = 16;
inline constexpr std::uint32_t kMaskValue32 = 32;
inline constexpr std::uint32_t kMaskTimeSource = 64;
inline constexpr std::uint32_t kMaskRawEncode = 128;

// The answer to codes 12 to 15.
struct DeviceChoiceList {
  std::vector<std::uint32_t> values;
  std::uint32_t current = 0xFFFFFFFF;
};

static_assert(std::is_standard_layout_v<DeviceChoiceList>);
static_assert(offsetof(DeviceChoiceList, current) == 24);
static_assert(sizeof(DeviceChoiceList) == 32);

// The answer to code 17.
struct DeviceNamedChoiceList {
  std::vector<std::u16string> names;
  std::vector<std::uint32_t> values;
  std::uint32_t current = 0xFFFFFFFF;
};

static_assert(std::is_standard_layout_v<DeviceNamedChoiceList>);
static_assert(offsetof(DeviceNamedChoiceList, values) == 24);
static_assert(offsetof(DeviceNamedChoiceList, current) == 48);
static_assert(sizeof(DeviceNamedChoiceList) == 56);

// Code 18: the mask, then the values for mask bits 2, 4, 8, 16, 32, 64, 128.
struct DeviceSetRequest {
  std::uint32_t mask = 0;
  std::uint32_t values[7] = {};
};
static_assert(sizeof(DeviceSetRequest) == 32);
static_assert(offsetof(DeviceSetRequest, values) == 4);

// Index into DeviceSetRequest::values for a single mask bit.
constexpr int SetRequestSlot(std::uint32_t bit) {
  int slot = 0;
  for (std::uint32_t b = 2; b < bit; b <<= 1) ++slot;
  return slot;
}

// The answer to code 23.
struct PluginVideoFormat {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t reserved;  // not read by the host
  std::uint16_t reserved16;
  float aspect;  // display aspect (4/3, 16/9 or width over height)
  std::uint16_t flags;
  std::uint32_t colour;  // 1: Rec. 709 packed 4:2:2 ("U709"), else "YUY2"
};
static_assert(sizeof(PluginVideoFormat) == 28);
static_assert(offsetof(PluginVideoFormat, reserved16) == 12);
static_assert(offsetof(PluginVideoFormat, aspect) == 16);
static_assert(offsetof(PluginVideoFormat, flags) == 20);
static_assert(offsetof(PluginVideoFormat, colour) == 24);

// Code 24: which audio stream (0), and the host's own audio format record
// (not written by the plug-in).
struct PluginAudioRequest {
  std::uint32_t stream;
  void* hostFormat;
};
static_assert(offsetof(PluginAudioRequest, hostFormat) == sizeof(void*));
static_assert(sizeof(PluginAudioRequest) == 2 * sizeof(void*));

struct PluginAudioAnswer {
  std::uint32_t sampleRate;
  std::uint32_t channels;
};
static_assert(sizeof(PluginAudioAnswer) == 8);
static_assert(offsetof(PluginAudioAnswer, channels) == 4);

// Frame-rate codes of code 22.
enum PluginFrameRate : std::uint32_t {
  kRate23976 = 0,
  kRate24 = 1,
  kRate25 = 2,
  kRate2997 = 3,
  kRate30 = 4,
  kRate50 = 5,
  kRate5994 = 6,
  kRate60 = 7,
};

}  // namespace trovan::device
