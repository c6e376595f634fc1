#pragma once

#include <cstddef>
#include <cstdint>

#include "com/Guid.h"
#include "winmm/WaveFormat.h"

// The Windows calls and records the kernel-streaming audio output uses:
// events and waits, SetupAPI device-interface enumeration with aliases,
// opening a device path, DeviceIoControl for KS properties and stream
// writes, and KsCreatePin. The filters behind them are our own (see
// KsFilters.h).
namespace ks {

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using HANDLE = void*;
using HDEVINFO = void*;
using GUID = com::GUID;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// ---------------------------------------------------------------- errors
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_NO_MATCH = 1169;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_NO_SUCH_DEVICE_INTERFACE_ALIAS = 0xE000020B;

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD error);

// ---------------------------------------------------------------- events
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// An event, auto-reset unless `manualReset`. A time-out of a wait reads the
// process clock.
HANDLE CreateEventW(void* attributes, BOOL manualReset, BOOL initialState, const char16_t* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Closes an event, a filter or a pin handle.
BOOL CloseHandle(HANDLE handle);
// Waits for any one of `count` events (all together is not supported);
// WAIT_OBJECT_0 + index of the first signalled, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

struct OVERLAPPED {
  std::uintptr_t Internal = 0;      // completion status
  std::uintptr_t InternalHigh = 0;  // bytes moved
  DWORD Offset = 0;
  DWORD OffsetHigh = 0;
  // Set when the request completes. The lowest bit may be set (no
  // completion-port packet); it is masked off.
  HANDLE hEvent = nullptr;
};

// ---------------------------------------------------------------- SetupAPI
inline constexpr DWORD DIGCF_PRESENT = 0x2;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
inline constexpr DWORD SPINT_ACTIVE = 0x1;
inline constexpr DWORD SPINT_DEFAULT = 0x2;
inline constexpr DWORD SPINT_REMOVED = 0x4;
inline HDEVINFO const INVALID_DEVINFO = reinterpret_cast<HDEVINFO>(~std::uintptr_t{0});

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
  GUID InterfaceClassGuid;
  DWORD Flags = 0;
  std::uintptr_t Reserved = 0;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  char16_t DevicePath[1];
};

// The present interfaces of category `classGuid`.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const char16_t* enumerator, void* parent, DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void* deviceInfo, const GUID* interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data);
// The interface's device path; with too small a record ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                      DWORD* requiredSize, void* deviceInfo);
// The same device's interface in category `aliasClass`, with its flags.
BOOL SetupDiGetDeviceInterfaceAlias(HDEVINFO set, const SP_DEVICE_INTERFACE_DATA* data,
                                    const GUID* aliasClass, SP_DEVICE_INTERFACE_DATA* alias);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// ---------------------------------------------------------------- files and I/O
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Opens a filter by its device path.
HANDLE CreateFileW(const char16_t* path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);

inline constexpr DWORD IOCTL_KS_PROPERTY = 0x002F0003;
inline constexpr DWORD IOCTL_KS_WRITE_STREAM = 0x002F8013;

// IOCTL_KS_PROPERTY (in: a KSPROPERTY or KSP_PIN; out: the value) completes
// at once; IOCTL_KS_WRITE_STREAM (out: a KSSTREAM_HEADER) answers FALSE with
// ERROR_IO_PENDING and signals the overlapped event when the packet has
// played (or was cancelled by a stop).
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped);

// ---------------------------------------------------------------- KS records
struct KSIDENTIFIER {
  GUID Set;
  ULONG Id = 0;
  ULONG Flags = 0;
};
using KSPROPERTY = KSIDENTIFIER;
using KSPIN_INTERFACE = KSIDENTIFIER;
using KSPIN_MEDIUM = KSIDENTIFIER;
static_assert(sizeof(KSIDENTIFIER) == 24);

inline constexpr ULONG KSPROPERTY_TYPE_GET = 1;
inline constexpr ULONG KSPROPERTY_TYPE_SET = 2;

struct KSP_PIN {
  KSPROPERTY Property;
  ULONG PinId = 0;
  ULONG Reserved = 0;
};

struct KSMULTIPLE_ITEM {
  ULONG Size = 0;  // bytes, this header included
  ULONG Count = 0;
};

struct KSDATAFORMAT {
  ULONG FormatSize = 0;
  ULONG Flags = 0;
  ULONG SampleSize = 0;
  ULONG Reserved = 0;
  GUID MajorFormat;
  GUID SubFormat;
  GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
static_assert(sizeof(KSDATAFORMAT) == 64);

struct KSDATARANGE_AUDIO {
  KSDATARANGE DataRange;
  ULONG MaximumChannels = 0;
  ULONG MinimumBitsPerSample = 0;
  ULONG MaximumBitsPerSample = 0;
  ULONG MinimumSampleFrequency = 0;
  ULONG MaximumSampleFrequency = 0;
};

struct KSPRIORITY {
  ULONG PriorityClass = 0;
  ULONG PrioritySubClass = 0;
};

// Followed by a KSDATAFORMAT and the wave format behind it.
struct KSPIN_CONNECT {
  KSPIN_INTERFACE Interface;
  KSPIN_MEDIUM Medium;
  ULONG PinId = 0;
  HANDLE PinToHandle = nullptr;
  KSPRIORITY Priority;
};

using winmm::WAVE_FORMAT_EXTENSIBLE;
using winmm::WAVE_FORMAT_PCM;
using winmm::WAVEFORMATEX;

#pragma pack(push, 1)
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  std::uint16_t wValidBitsPerSample = 0;
  std::uint32_t dwChannelMask = 0;
  GUID SubFormat;
};
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);
#pragma pack(pop)

struct KSTIME {
  std::int64_t Time = 0;
  ULONG Numerator = 0;
  ULONG Denominator = 0;
};

struct KSSTREAM_HEADER {
  ULONG Size = 0;
  ULONG TypeSpecificFlags = 0;
  KSTIME PresentationTime;
  std::int64_t Duration = 0;
  ULONG FrameExtent = 0;
  ULONG DataUsed = 0;
  void* Data = nullptr;
  ULONG OptionsFlags = 0;
};

// Pin properties (KSPROPSETID_Pin) and the connection state.
inline constexpr ULONG KSPROPERTY_PIN_CINSTANCES = 0;
inline constexpr ULONG KSPROPERTY_PIN_CTYPES = 1;
inline constexpr ULONG KSPROPERTY_PIN_DATAFLOW = 2;
inline constexpr ULONG KSPROPERTY_PIN_DATARANGES = 3;
inline constexpr ULONG KSPROPERTY_PIN_INTERFACES = 5;
inline constexpr ULONG KSPROPERTY_PIN_MEDIUMS = 6;
inline constexpr ULONG KSPROPERTY_PIN_COMMUNICATION = 7;
inline constexpr ULONG KSPROPERTY_PIN_GLOBALCINSTANCES = 8;
inline constexpr ULONG KSPROPERTY_PIN_CATEGORY = 11;
inline constexpr ULONG KSPROPERTY_PIN_NAME = 12;
inline constexpr ULONG KSPROPERTY_CONNECTION_STATE = 0;

struct KSPIN_CINSTANCES {
  ULONG PossibleCount = 0;
  ULONG CurrentCount = 0;
};

inline constexpr ULONG KSPIN_DATAFLOW_IN = 1;
inline constexpr ULONG KSPIN_DATAFLOW_OUT = 2;
inline constexpr ULONG KSPIN_COMMUNICATION_NONE = 0;
inline constexpr ULONG KSPIN_COMMUNICATION_SINK = 1;
inline constexpr ULONG KSPIN_COMMUNICATION_SOURCE = 2;
inline constexpr ULONG KSPIN_COMMUNICATION_BOTH = 3;
inline constexpr ULONG KSPIN_COMMUNICATION_BRIDGE = 4;

inline constexpr ULONG KSSTATE_STOP = 0;
inline constexpr ULONG KSSTATE_ACQUIRE = 1;
inline constexpr ULONG KSSTATE_PAUSE = 2;
inline constexpr ULONG KSSTATE_RUN = 3;

// The pin-creation call of ksuser; 0 or a Windows error.
DWORD KsCreatePin(HANDLE filter, const KSPIN_CONNECT* connect, DWORD access, HANDLE* pin);

// ---------------------------------------------------------------- ids
inline constexpr GUID KSCATEGORY_AUDIO{
    0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_RENDER{
    0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_CAPTURE{
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSPROPSETID_Pin{
    0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Connection{
    0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSINTERFACESETID_Standard{
    0x1A8766A0, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSMEDIUMSETID_Standard{
    0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO{
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX{
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// The wildcards of major format, sub-format and specifier.
inline constexpr GUID KSDATAFORMAT_TYPE_WILDCARD{};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_WILDCARD{};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WILDCARD{};

}  // namespace ks
