#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ImporterFrame/AsyncFileFrameReader.h"
#include "ImporterFrame/CDVFrame.h"
#include "ImporterFrame/HostSuite.h"
#include "ImporterSDK.h"
#include "Movscan/Movie.h"

// What a movie's timecode track says.
struct QTTimecodeRecord {
  std::uint8_t dropFrame = 0;
  std::uint32_t timeScale = 0;
  std::uint32_t frameDuration = 0;
  std::uint8_t framesPerSecond = 0;
  std::int32_t startFrame = 0;
  std::string reelName;  // UTF-8
};

// The fast path of the QuickTime importer: movies whose video is DV or
// uncompressed and whose sound is plain PCM, read straight from the file.
// Whatever it cannot read is flagged by GetInfo for the QuickTime server.
//
// Threads: the host's calling threads. The file is opened, read and closed
// under the reader's lock; each read has its own result, so two host threads
// reading at once never see each other's.
class QTNativeReader {
 public:
  QTNativeReader(ImporterStdParms* stdParms, std::int32_t importerId);
  QTNativeReader(const QTNativeReader&) = delete;
  QTNativeReader& operator=(const QTNativeReader&) = delete;
  ~QTNativeReader();

  std::int32_t Open(const std::u16string& path, std::uint32_t fileType);
  // Fills the host's record for the stream it names and says which halves
  // the QuickTime server must serve.
  std::int32_t GetInfo(ImporterFileInfoRecord* info, bool* videoNeedsServer, bool* audioNeedsServer);

  // One frame's bytes as stored (DV, '2vuy', 'v210') or turned into BGRA
  // ('raw '), in `DeliveredPixelFormat`.
  std::int32_t ReadFrame(std::int64_t frameNumber, std::vector<std::uint8_t>* bytes);
  // One frame as a host pixel buffer in `DeliveredPixelFormat`, made with
  // the host's CPix suites; the caller owns `*outCPix`. 99 when the suites
  // are missing, 4 when the buffer cannot be made, 2 when the stored frame
  // does not fit it.
  std::int32_t GetFrame(std::int64_t frameNumber, struct CvCPixOpaque*** outCPix);
  // The asynchronous importer's requests, laid out as GetSourceVideo's
  // record: the frame is read in the background (DV in pages of 1 MiB the
  // host's raw-page cache shares, other codecs frame by frame) and put into
  // the host's frame cache, from which GetCachedFrame answers.
  std::int32_t RequestFrame(const ImporterSourceVideoRecord* request);
  // Waits until every requested frame is delivered.
  std::int32_t WaitIdle();
  // The requested frame from the host's frame cache, in the format it is
  // delivered in; the cache's (negative) answer when it does not hold it.
  std::int32_t GetCachedFrame(ImporterSourceVideoRecord* record);
  // The frame a host time in ticks falls on (a still image: 0).
  std::int64_t FrameForTicks(std::int64_t ticks) const;
  std::int32_t ReadAudio(ImporterAudioRecord* request);
  std::int32_t GetRecordDateTime(ImporterRecordDateRecord* record) const;
  std::int32_t GetTimeInfo(ImporterTimeInfoRecord* record) const;
  // A user-data block of the movie, its known words in the host's order.
  std::int32_t GetMetaData(ImporterMetaDataRecord* record) const;
  // Each video sample's duration (bit 31: a key frame) and size, written
  // within the record's buffer; the byte count of the whole list.
  std::int32_t GetDataRate(ImporterAnalysisRecord* record) const;
  // The movie's details text for the clip's properties, into the record's
  // text buffer.
  std::int32_t GetAnalysisText(ImporterAnalysisRecord* record);
  // Whether GetInfo described the video.
  bool HasVideo() const { return pixelFormat_ != 0; }
  // Releases the file (and ends the background reads); the next read opens
  // it again.
  void Quiet();

  // Host pixel-format code (bytes in memory order, as a little-endian word)
  // delivered for a codec at a picture height.
  static std::uint32_t PixelFormatForCodec(std::uint32_t codec, std::int32_t height);

  std::uint32_t DeliveredPixelFormat() const { return pixelFormat_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::uint32_t Codec() const { return codec_; }
  std::uint32_t TimeScale() const { return timeScale_; }
  std::uint32_t FrameDuration() const { return frameDuration_; }
  std::int64_t FrameCount() const;
  std::int32_t PixelAspectNum() const { return aspectNum_; }
  std::int32_t PixelAspectDen() const { return aspectDen_; }
  const QTTimecodeRecord* Timecode() const { return timecode_.get(); }
  const ImporterFrame::DVInformationRecord* DVInformation() const { return dv_.get(); }

 private:
  bool OpenHandleLocked();
  // The stored sample of a frame: 0, or the answer for a frame that cannot
  // be read.
  std::int32_t SampleOf(std::int64_t frameNumber, const QT::Sample** sample) const;
  // The background reader, made on the first request after Open or Quiet.
  std::shared_ptr<Importer::AsyncFileFrameReader> FrameReaderLocked(std::int32_t* result);
  // A frame read in the background: into the host's frame cache.
  static void FrameReady(CvCPixHandle pix, std::int32_t frame, void* context);
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  std::int32_t DescribeVideo(unsigned char* info, bool* needsServer);
  std::int32_t DescribeAudio(unsigned char* info, std::int32_t streamIndex, bool* needsServer);
  void ReadDVInformation();
  void ReadTimecodeTrack();
  void ComputePixelAspect();
  std::size_t PictureBytes() const;

  ImporterStdParms* stdParms_;
  std::int32_t importerId_;
  std::string path_;  // UTF-8
  std::unique_ptr<QT::Movie> movie_;
  const QT::Track* video_ = nullptr;
  const QT::Track* timecodeTrack_ = nullptr;
  std::vector<const QT::Track*> audioTracks_;

  // Video.
  std::vector<std::uint64_t> sampleTimes_;  // media time of each sample, sorted
  std::uint32_t timeScale_ = 0, frameDuration_ = 0;
  std::int64_t duration_ = 0;
  std::int32_t width_ = 0, height_ = 0;
  std::uint16_t depth_ = 0;
  std::uint32_t codec_ = 0, pixelFormat_ = 0;
  bool still_ = false;
  std::int32_t aspectNum_ = 1, aspectDen_ = 1;
  bool aspectGiven_ = false;  // the movie names its aspect
  std::shared_ptr<ImporterFrame::DVInformationRecord> dv_;
  std::shared_ptr<QTTimecodeRecord> timecode_;

  // Audio of the stream the last GetInfo described.
  const QT::Track* audio_ = nullptr;
  std::uint32_t audioFormat_ = 0;
  int audioChannels_ = 0, bytesPerFrame_ = 0;
  std::uint64_t totalFrames_ = 0;
  std::vector<int> channelMap_;

  std::mutex lock_;  // the file handle
  int fd_ = -1;
  std::u16string path16_;
  std::mutex frameReaderLock_;  // frameReader_
  std::shared_ptr<Importer::AsyncFileFrameReader> frameReader_;
  // The suites background frames are handed over with: taken before the
  // first background reader is made, kept until this reader goes.
  std::unique_ptr<ImporterFrame::HostSuite<CvCPixCacheSuite2>> frameCache_;
  std::unique_ptr<ImporterFrame::HostSuite<CvCPixSuite>> framePix_;
};
