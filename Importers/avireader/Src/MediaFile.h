#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DVAudioDecoder.h"
#include "ImporterSDK.h"

namespace avireader {

struct DecodedPicture;

// Turns stored samples of an audio source into the host's float channels.
// The read function reads whole sample frames at a sample position.
class AudioConverter {
 public:
  // (first sample frame, frames wanted, destination, frames read) -> 0 or an error.
  using ReadFunction = std::function<std::int32_t(std::int64_t, std::int64_t, std::uint8_t*, std::int64_t*)>;

  void Configure(int sourceChannels, int bytesPerSample, int sampleType, std::int64_t total,
                 ReadFunction read);
  int SourceChannels() const { return channels_; }
  int BytesPerSample() const { return bytesPerSample_; }
  int SampleType() const { return sampleType_; }
  std::int64_t Total() const { return total_; }
  std::int64_t Position() const { return position_; }
  // Output channel i takes source channel map[i] (-1: silence); an empty
  // map delivers the source channels in order.
  void SetMap(std::vector<int> map) { map_ = std::move(map); }
  // 5.1 from an extensible channel mask: left, right, left and right
  // surround, centre, low frequency.
  void MapFromMask(std::uint32_t mask);

  // `count` frames from `position` (negative: where the last run ended)
  // into `outChannels` buffers; the frames past the end are silence. 1 for
  // a position past the end, else 0 or the read function's error.
  std::int32_t ImportAudio(std::int64_t position, float** buffers, int outChannels, std::int64_t count);

  // One stored sample as a float, by sample type.
  static float ToFloat(const std::uint8_t* p, int sampleType);

 private:
  int channels_ = 0;
  int bytesPerSample_ = 0;
  int sampleType_ = 3;
  std::int64_t total_ = 0;
  std::int64_t position_ = 0;
  ReadFunction read_;
  std::vector<std::uint8_t> raw_;
  std::vector<int> map_;
};

struct PixelAspect {
  std::int32_t numerator = 0;
  std::int32_t denominator = 0;
};

// What every media file of the plug-in answers, and the state and default
// behaviour for DV material: the frames' subcode timecode, recording date,
// display mode and pull-down, and the sound carried inside DV frames.
class MediaFile {
 public:
  virtual ~MediaFile() = default;

  virtual std::int32_t Open(const std::string& path, bool writable) = 0;
  virtual void Close() = 0;
  virtual bool GetTimeInfo(ImporterTimeInfoRecord* record);
  virtual bool HasVideo() const = 0;
  virtual bool HasAudio() const = 0;
  virtual std::int32_t GetWidth() const = 0;
  virtual std::int32_t GetHeight() const = 0;
  virtual std::uint32_t GetCompression() const = 0;
  virtual bool IsNativeFormat() const = 0;
  virtual std::int64_t GetFrameCount() const = 0;
  virtual std::int32_t GetFrameRate() const = 0;
  virtual std::int32_t GetFrameScale() const = 0;
  virtual std::int32_t GetFieldType(bool* progressiveHint) const = 0;
  virtual std::uint32_t GetFrameDataSize(std::int64_t frame) const = 0;
  // Frame `frame` as the file stores it.
  virtual std::int32_t ReadNativeFrame(std::int64_t frame, std::vector<std::uint8_t>* bytes) const = 0;
  virtual bool AudioInFrames() const = 0;
  // A frame of a codec other than DV and packed YUV, decoded: 0, 5 when the
  // file has no such video, 1 when it would not decode, or the reader's
  // error. The picture lives until the next call.
  virtual std::int32_t DecodeFrame(std::int64_t, DecodedPicture*) const { return 5; }
  virtual std::int32_t ImportAudio(std::int64_t position, float** buffers, int outChannels,
                                   std::int64_t count);
  // The sample frame after the last one ImportAudio delivered.
  std::int64_t NextAudioPosition() const { return converter_ ? converter_->Position() : 0; }
  // The pixel aspect the file stores; false when it stores none.
  virtual bool GetPixelAspect(std::int32_t*, std::int32_t*) const { return false; }

  bool IsDV() const { return isDV_; }
  bool IsNTSCDV() const { return pixelCode_ == kDvn2 || pixelCode_ == kDvn5; }
  std::uint32_t GetPixelCode() const { return pixelCode_; }
  bool IsWidescreen() const { return widescreen_; }
  bool HasPulldown() const { return hasPulldown_; }
  bool IsAdvancedPulldown() const { return advancedPulldown_; }
  std::int32_t GetPulldownCode() const;
  PixelAspect GetDefaultPixelAspect() const;

  std::int64_t GetAudioSampleCount();
  int GetAudioChannels();
  float GetAudioSampleRate();
  int GetAudioBytesPerSample();
  int GetAudioSampleType();

  // How channels of more than two go to the host: 1 one stream per
  // channel, 2 one per pair, 3 one 5.1 stream; 0 until decided.
  int GetAudioMode() const { return audioMode_; }
  void SetAudioMode(int mode, int stream);
  // Decides the mode once from the AAUX source pack of frame 0 (1 without one).
  void DetectAudioMode();

  // Reads frame 0 once and takes its pull-down, display mode and timecode.
  void AnalyseDV();
  // The recording date and time one DV frame's packs carry; false when it
  // carries none.
  static bool VoteRecordingDateTime(const std::uint8_t* frame, std::size_t size, int* day, int* month,
                                    int* year, int* hours, int* minutes, int* seconds);

  // The subcode timecode of one DV frame; -1 when no value wins the vote.
  static int VoteSubcodeTimecode(const std::uint8_t* frame, std::size_t size, bool relaxed, bool* dropFrame,
                                 int* hours, int* minutes, int* seconds, int* frames);

  static constexpr std::uint32_t kDvn2 = 0x326E7664, kDvp2 = 0x32707664, kDvn5 = 0x356E7664,
                                 kDvp5 = 0x35707664, kDvn1 = 0x316E7664, kDvp1 = 0x31707664,
                                 kDvn7 = 0x376E7664, kDvp7 = 0x37707664, kBadf = 0x66646162;

 protected:
  void BuildDVAudio();
  // The number of the first sample frame of DV frame `frame`'s sound.
  static std::int64_t DVFrameFirstSample(std::int64_t frame, bool ntsc, double rate);
  std::int32_t FillDVAudio(std::int64_t first, std::int64_t count, std::uint8_t* destination,
                           std::int64_t* read);

  std::uint32_t pixelCode_ = kBadf;
  // A picture other than DV: the pixel aspect its file stores, if any.
  PixelAspect storedAspect_;
  bool isDV_ = false;
  float sampleRate_ = 0;
  std::unique_ptr<AudioConverter> converter_;

  bool analysed_ = false;
  bool hasPulldown_ = false;
  bool advancedPulldown_ = false;
  int pulldownPhase_ = 0;
  bool widescreen_ = false;
  bool hasTimecode_ = false;
  int tcHours_ = 0, tcMinutes_ = 0, tcSeconds_ = 0, tcFrames_ = 0;
  bool tcDrop_ = false;
  int audioMode_ = 0;
  int audioStream_ = 0;
  // The channels go out by the mode's map (not by a channel mask).
  bool channelsSplit_ = false;

 private:
  std::unique_ptr<DVAudioDecoder> decoder_;
  std::int64_t nextExpected_ = -1;
  std::int64_t lastFrame_ = 0;
  int lastOffset_ = 0;
};

}  // namespace avireader
