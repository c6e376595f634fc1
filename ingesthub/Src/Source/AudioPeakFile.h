#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioBufferBase.h"
#include "Soundmill/AudioWaveformQueue.h"
#include "Tapewell/CountedObject.h"
#include "Tapewell/FileManager.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

// The peaks of one audio source in a ".pek" file: for every channel and
// every run of 256 samples the run's largest and smallest sample as signed
// 16-bit values. Runs are gathered block by block while the source is
// prepared, kept in memory and written in one pass at the end, when the
// file is marked complete. A complete file whose header matches the source
// is trusted the next time.
//
// File (little-endian): magic 0x67235411, version 5, channel count, sample
// rate (double), stream index, the source Guid's 36-character text, the
// complete flag, the data size; then the runs channel after channel, each
// packed as the maximum (low 16 bits) and the minimum (high 16 bits).
//
// Every operation takes the peak-file lock: the source's preparing thread
// adds runs while the waveform's thread reads them, and the media layer's
// file manager may ask from any thread for the file to be closed (it is
// only when the lock is free at that moment).
class INGESTHUB_API AudioPeakFile final
    : public YW::CountedObject<YW::IOpenFileOwner, YW::kIID_IOpenFileOwner> {
 public:
  static constexpr std::uint32_t kMagic = 0x67235411;
  static constexpr std::uint32_t kVersion = 5;
  static constexpr std::uint32_t kHeaderSize = 68;
  static constexpr std::uint32_t kSamplesPerRun = 256;

  // A new, uninitialised peak file with one reference.
  static KWB::InterfaceRef<AudioPeakFile> Create();

  // The file manager's request: CloseOpenFile (refuse when `flag` is set).
  std::int32_t RequestCloseFile(std::int32_t flag) override { return CloseOpenFile(flag != 0); }

  void Initialize(const std::u16string& path, std::uint32_t channelCount,
                  const yulmediatypes::FrameRate& rate, std::uint32_t streamIndex,
                  const yulcore::utility::Guid& sourceGuid);

  // Starts the file again for a source of `sampleCount` samples: the
  // header with the complete flag clear, the file sized for its data. The
  // failure of the open, or of the header or sizing (the file is then
  // deleted).
  std::int32_t BeginWrite(std::uint64_t sampleCount);
  // Folds a buffer's samples (one plane a channel, the peak file's channel
  // count) into the pending runs.
  void AddSamples(const KZ::AudioBufferBase& buffer);
  // Writes the pending runs and marks the file complete; the runs stay in
  // memory when the file cannot be opened.
  void Finish();
  void ResetPeaks();
  // Closes and removes the file, and drops what was gathered.
  void DeleteFile();

  // Reads the header; `requireComplete` also wants the complete flag set and
  // the file exactly as long as its data. With `registerFile` a good file
  // stays open (and registered with the file manager). Out values (any may
  // be null) are filled as far as they were read.
  bool ReadHeader(bool registerFile, bool requireComplete, std::uint32_t* channelCount,
                  yulmediatypes::FrameRate* rate, std::uint32_t* streamIndex,
                  yulcore::utility::Guid* sourceGuid);
  // A complete file of this source's channel count, rate, stream and Guid.
  bool IsValid(bool registerFile);
  // The header of the file at `path`, complete or not.
  static bool ReadPeakFileHeader(const std::u16string& path, std::uint32_t* channelCount,
                                 yulmediatypes::FrameRate* rate, std::uint32_t* streamIndex,
                                 yulcore::utility::Guid* sourceGuid);

  // `count` runs from run `first` of every channel: from memory while runs
  // are pending, else from the file; runs not there are 0.
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> GetPeaks(std::uint64_t first, std::uint32_t count);
  static float GetSamplesPerPeak() { return static_cast<float>(kSamplesPerRun); }
  // The size a finished file takes for `sampleCount` samples (room for one
  // run more than the whole runs).
  std::uint64_t GetFileOffsetForSample(std::uint64_t sampleCount);

  // Copies the file to `newPath` (replacing a file there) and, unless the
  // Guid is null, writes that Guid into the copy.
  std::int32_t CopyTo(const std::u16string& newPath, const yulcore::utility::Guid& newGuid);
  // Writes `guid` into the file's header; the object keeps its own Guid.
  std::int32_t SetSourceGuid(const yulcore::utility::Guid& guid);
  // 0 when it closed the file; -1 when asked to refuse or busy.
  std::int32_t CloseOpenFile(bool refuse);
  // 0, or -1 when the file was not open.
  std::int32_t CloseFile();

  const std::u16string& GetPath() const { return path_; }
  std::uint32_t GetRunsInFile();
  // Runs of channel 0 gathered and not yet written.
  std::uint64_t GetPendingRunCount();

  // A run's value packed as the file stores it: clamped to [-1, 1], times
  // 32767, rounded to the nearest (halves to even).
  static std::int16_t PackValue(float value);
  static std::uint32_t PackRun(float maximum, float minimum);

 private:
  friend class YW::CountedObject<YW::IOpenFileOwner, YW::kIID_IOpenFileOwner>;
  AudioPeakFile() = default;
  ~AudioPeakFile() override;

  std::int32_t OpenFile(bool forWriting, bool* justOpened);
  static std::int32_t WriteSourceGuid(KWB::File& file, const yulcore::utility::Guid& guid);
  void Register(bool justOpened);
  std::int32_t WriteHeader(std::uint32_t complete, const std::uint32_t* dataSize);

  std::u16string path_;
  KWB::File file_;
  yulmediatypes::FrameRate rate_ = yulmediatypes::kFrameRate_Zero;
  std::uint32_t streamIndex_ = 0;
  yulcore::utility::Guid sourceGuid_;
  std::uint32_t channelCount_ = 0;
  std::uint32_t runsInFile_ = 0;
  KWB::CriticalSection lock_;
  std::vector<std::vector<std::uint32_t>> pending_;
  std::vector<float> runningMax_;
  std::vector<float> runningMin_;
  std::uint32_t pendingCount_ = 0;
};

}  // namespace QV
