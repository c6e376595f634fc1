#pragma once

#include <memory>
#include <mutex>

#include "AcmAudio.h"
#include "ChunkCatalogue.h"
#include "MediaFile.h"
#include "VfWFileReader.h"
#include "VideoDecoder.h"

namespace avireader {

// The media file of an AVI file: the reader's streams classified into a
// pixel-format code, the stored audio behind a converter, and the answers
// the importer instance asks for.
class AVI_MediaFile : public MediaFile {
 public:
  explicit AVI_MediaFile(int maxChannels = 6) : maxChannels_(maxChannels) {}
  ~AVI_MediaFile() override;

  std::int32_t Open(const std::string& path, bool writable) override;
  void Close() override;
  bool HasVideo() const override { return reader_ && reader_->HasVideo(); }
  bool HasAudio() const override { return reader_ && (reader_->HasAudio() || audioInFrames_); }
  std::int32_t GetWidth() const override { return width_; }
  std::int32_t GetHeight() const override { return height_; }
  std::uint32_t GetCompression() const override;
  bool IsNativeFormat() const override;
  std::int64_t GetFrameCount() const override;
  std::int32_t GetFrameRate() const override;
  std::int32_t GetFrameScale() const override;
  std::int32_t GetFieldType(bool* progressiveHint) const override;
  std::uint32_t GetFrameDataSize(std::int64_t frame) const override;
  std::int32_t ReadNativeFrame(std::int64_t frame, std::vector<std::uint8_t>* bytes) const override;
  std::int32_t DecodeFrame(std::int64_t frame, DecodedPicture* picture) const override;
  const VideoDecoder* GetVideoDecoder() const { return decoder_.get(); }
  bool AudioInFrames() const override { return audioInFrames_; }
  // The file's time chunks, else the DV frames' own timecode.
  bool GetTimeInfo(ImporterTimeInfoRecord* record) override;
  // A private chunk by id: 0, or 16 when the file has no such chunk. `*size`
  // is the buffer's bytes on entry and the chunk's on return; a chunk larger
  // than the buffer is not copied.
  std::int32_t GetMetaData(std::uint32_t id, void* buffer, std::uint32_t* size) const;
  // The pixel aspect stored in the file; false when it stores none.
  bool GetPixelAspect(std::int32_t* numerator, std::int32_t* denominator) const override;
  bool GetPullUp(std::int32_t* first, std::int32_t* second) const {
    return catalogue_.GetPullUp(first, second);
  }

  // Chunks written back into the file, each through a descriptor opened for
  // writing for the one call; the catalogue is scanned again after every
  // write, so the next question sees what was written. Results are the
  // chunk writer's (0, or negative), or -2 when the file does not open for
  // writing.
  //
  // The time data record of the chunk writer (Reelkit::kTimeDataBytes), then
  // the DV defaults.
  std::int32_t AddTimeData(const std::uint8_t* timeData);
  // Once per open file, for DV: the pull-up record and the pixel aspect.
  std::int32_t WriteDefaultDVMetadata();
  std::int32_t SetMetaData(std::uint32_t id, const void* data, std::uint32_t size);
  // The write's result cut to 16 bits.
  std::int16_t SetPixelAspect(std::int32_t numerator, std::int32_t denominator);

  // The sound as ReadAudio gives it: the stored wave format, or 16-bit PCM
  // for the sound inside DV frames; empty without sound.
  std::vector<std::uint8_t> GetAudioFormat();
  // `count` sample frames from `first` as stored (the sound inside DV frames
  // as 16-bit stereo) into `buffer`; 0 or the reader's error.
  std::int32_t ReadAudio(std::int64_t first, std::int64_t count, std::uint8_t* buffer);
  // The video's bitmap information header: the stored one, or one naming DV
  // for the interleaved stream of a type-1 file.
  std::vector<std::uint8_t> GetBitmapInfo() const;
  // The key frame whose data frame `frame` shows.
  std::int64_t ResolveDataFrame(std::int64_t frame) const;

  // The asynchronous media file of the importer: the file opened as Open
  // opens it (read-only), with the background frame reader beside it,
  // whose finished frames go into the host's frame cache under
  // (`instanceId`, `streamIndex`, frame number). 0, or Open's or the
  // reader's error.
  std::int32_t OpenAsync(const std::string& path, const CvBasicSuite* suites, std::int32_t instanceId,
                         std::int32_t streamIndex);
  // The host's suites, acquired through `suites` before Open: the file's
  // blocks then live in the host's cache under `instanceId`.
  void SetHostSuites(const CvBasicSuite* suites, std::int32_t instanceId, std::int32_t streamIndex);
  // The calls of the asynchronous importer, safe beside Close on another
  // thread; after Close the first of them opens the file again. A frame the host's cache holds
  // in the file's own format is not read again; otherwise its read is
  // queued and 0 answered whatever the queueing said. 0 also without a
  // file.
  std::int32_t PrefetchFrame(std::int64_t frame);
  // The host's cached frame for the first of `formats` it holds: its
  // answer (negative when none), `*out` the frame.
  std::int32_t GetCachedFrame(std::int64_t frame, std::int32_t count, const ImporterFrameFormat* formats,
                              CvCPixHandle* out);
  // The frame whose bytes show `frame` (its key frame for an empty chunk)
  // and the size of `frame`'s own chunk; false without a file.
  bool ResolveDataFrame(std::int64_t frame, std::uint32_t* dataSize, std::int64_t* dataFrame);
  // Opens the asynchronous media file again when Close closed it: false
  // when it does not open.
  bool ReopenAsync();
  // The video's rate and scale as the asynchronous importer reads them.
  void GetAsyncRate(std::int32_t* rate, std::int32_t* scale) const;
  // The file's own pixel format and size.
  ImporterFrameFormat NativeFormat() const {
    std::lock_guard hold(asyncLock_);
    return {width_, height_, pixelCode_};
  }
  // Gives back a frame GetCachedFrame handed out.
  void ReleaseFrame(CvCPixHandle pix) const {
    if (pix != nullptr && pix_ != nullptr) pix_->Dispose(pix);
  }

  // The details text into the host's record.
  void WriteAnalysisText(ImporterAnalysisRecord* record) const;
  // The data-rate list: one 8-byte entry a frame {frame duration, bit 31
  // set for a key frame; size}, as many as the buffer holds; the bytes of the
  // whole list go into the record.
  void GetDataRateAnalysis(ImporterAnalysisRecord* record) const;

  bool IsV210() const { return isV210_; }
  bool IsYUY2() const { return isYUY2_; }
  bool IsYUY3() const { return isYUY3_; }
  bool IsUYVY() const { return isUYVY_; }
  const VfWFileReader* Reader() const { return reader_.get(); }

 private:
  std::int32_t OpenAudio(bool rateNormalised);
  // Runs `write` on a descriptor open for writing, then scans again.
  template <class Write>
  std::int32_t WriteChunks(Write&& write);

  // Under the lock: the asynchronous media file opened (again).
  std::int32_t OpenAsyncLocked();
  // Under the lock: whether the file is open for the asynchronous
  // importer, opened again first when it was closed.
  bool AsyncReady();
  // The background reader's finished frame into the host's frame cache.
  static void FrameReadCompleted(CvCPixHandle pix, std::int32_t frame, void* owner);

  std::string path_;
  bool pullUpWritten_ = false;
  bool aspectWritten_ = false;

  int maxChannels_;
  std::unique_ptr<VfWFileReader> reader_;
  // Frames of other codecs; decoding moves its state.
  mutable std::unique_ptr<VideoDecoder> decoder_;
  ChunkCatalogue catalogue_;
  // Compressed sound's conversion to 16-bit PCM.
  std::unique_ptr<AcmAudio> acm_;
  std::int32_t width_ = 0, height_ = 0;
  bool isV210_ = false, isYUY2_ = false, isYUY3_ = false, isUYVY_ = false;
  bool interleavedDV_ = false;
  bool audioInFrames_ = false;

  // The asynchronous importer's threads and Close meet here: Close holds
  // it while the reader goes, the importer's calls while they use it.
  // Frame completions never take it (Close waits for them under it).
  mutable std::mutex asyncLock_;
  std::string asyncPath_;  // set for the asynchronous media file
  const CvBasicSuite* suites_ = nullptr;
  const CvCPixCacheSuite2* cache_ = nullptr;
  const CvCPixCreator2Suite* creator_ = nullptr;
  const CvCPixSuite* pix_ = nullptr;
  const CvCPix2Suite* pix2_ = nullptr;
  std::int32_t instanceId_ = 0;
  std::int32_t streamIndex_ = 0;
};

}  // namespace avireader
