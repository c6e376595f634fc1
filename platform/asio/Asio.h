#pragma once

#include <cstdint>

// The host side of the ASIO driver interface, as far as the program uses
// it: the driver list, loading a driver by name and the calls on the loaded
// driver. Drivers of this platform are our own (see AsioDriver.h).

using ASIOBool = std::int32_t;
using ASIOError = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;
using ASIOSamples = std::int64_t;    // frames since the driver started
using ASIOTimeStamp = std::int64_t;  // nanoseconds of the process clock

inline constexpr ASIOBool ASIOFalse = 0;
inline constexpr ASIOBool ASIOTrue = 1;

inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_SUCCESS = 0x3f4847a0;
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

// Sample types of a channel's buffers.
inline constexpr ASIOSampleType ASIOSTInt16MSB = 0;
inline constexpr ASIOSampleType ASIOSTInt24MSB = 1;
inline constexpr ASIOSampleType ASIOSTInt32MSB = 2;
inline constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
inline constexpr ASIOSampleType ASIOSTFloat64MSB = 4;
inline constexpr ASIOSampleType ASIOSTInt16LSB = 16;
inline constexpr ASIOSampleType ASIOSTInt24LSB = 17;
inline constexpr ASIOSampleType ASIOSTInt32LSB = 18;
inline constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
inline constexpr ASIOSampleType ASIOSTFloat64LSB = 20;

// Bytes one sample of `type` takes (2, 3, 4 or 8); 0 for an unknown type.
int ASIOSampleBytes(ASIOSampleType type);

// Selectors of the host's message callback.
inline constexpr std::int32_t kAsioSelectorSupported = 1;
inline constexpr std::int32_t kAsioEngineVersion = 2;
inline constexpr std::int32_t kAsioResetRequest = 3;
inline constexpr std::int32_t kAsioBufferSizeChange = 4;
inline constexpr std::int32_t kAsioResyncRequest = 5;
inline constexpr std::int32_t kAsioLatenciesChanged = 6;
inline constexpr std::int32_t kAsioSupportsTimeInfo = 7;
inline constexpr std::int32_t kAsioSupportsTimeCode = 8;
inline constexpr std::int32_t kAsioMMCCommand = 9;
inline constexpr std::int32_t kAsioSupportsInputMonitor = 10;

struct ASIODriverInfo {
  std::int32_t asioVersion = 0;    // in: the host's interface version
  std::int32_t driverVersion = 0;  // out
  char name[32] = {};              // out
  char errorMessage[124] = {};     // out
  void* sysRef = nullptr;          // in: the application's main window
};

struct ASIOChannelInfo {
  std::int32_t channel = 0;  // in
  ASIOBool isInput = 0;      // in
  ASIOBool isActive = 0;     // out
  std::int32_t channelGroup = 0;
  ASIOSampleType type = 0;
  char name[32] = {};
};

struct ASIOBufferInfo {
  ASIOBool isInput = 0;         // in
  std::int32_t channelNum = 0;  // in
  void* buffers[2] = {};        // out: the two halves the driver switches between
};

inline constexpr std::uint32_t kSystemTimeValid = 1;
inline constexpr std::uint32_t kSamplePositionValid = 2;

struct AsioTimeInfo {
  double speed = 1.0;
  ASIOTimeStamp systemTime = 0;
  ASIOSamples samplePosition = 0;
  ASIOSampleRate sampleRate = 0;
  std::uint32_t flags = 0;
};

struct ASIOTime {
  AsioTimeInfo timeInfo;
};

struct ASIOCallbacks {
  void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate rate);
  std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message, double* opt);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t doubleBufferIndex, ASIOBool directProcess);
};

// The installed drivers; one of them can be loaded at a time.
class AsioDrivers {
 public:
  AsioDrivers();
  ~AsioDrivers();
  std::int32_t asioGetNumDev();
  // Copies up to `maxDrivers` names (31 characters and a zero each) into
  // `names`; the number copied.
  std::int32_t getDriverNames(char** names, std::int32_t maxDrivers);
  // Loads the named driver, unloading the current one; false when there is
  // no driver of that name.
  bool loadDriver(const char* name);
  void removeCurrentDriver();
};

// The list the host makes once; null until then.
extern AsioDrivers* asioDrivers;

// Calls on the loaded driver; ASE_NotPresent when none is loaded.
ASIOError ASIOInit(ASIODriverInfo* info);
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels);
ASIOError ASIOGetLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency);
ASIOError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                            std::int32_t* granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate);
ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* time);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOOutputReady();
