#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ImporterSDK.h"
#include "KWBFoundation/CriticalSection.h"
#include "Movlink32Client/Movlink32Importer.h"
#include "yulcore/Guid.h"

// The QuickTime importer's reader of what the native reader declines
// (compressed video, several or hidden video tracks, visible text, media in
// other files, sound that is not plain PCM): the QuickTime server opens the
// movie and decodes; frames come back as BGRA pictures the host's CPix
// suites wrap, sound as planar float blocks read in order.
//
// Threads: the host's calling threads; the server serves one call at a time
// and completes frame requests on its own thread, which puts the pictures
// into the host's frame cache. The lock covers the request map only and is
// never held while the server is called.
class QTServerReader {
 public:
  QTServerReader(ImporterStdParms* stdParms, std::int32_t importerId);
  QTServerReader(const QTServerReader&) = delete;
  QTServerReader& operator=(const QTServerReader&) = delete;

  // Opens the movie in the server: its result, 31 when it gives no importer.
  std::int32_t Open(const std::u16string& path);
  // Works on a movie the server opened already.
  void Adopt(std::shared_ptr<Movlink32Client::IMovlink32Importer> importer) {
    importer_ = std::move(importer);
  }
  std::int32_t Quiet();
  std::int32_t Reopen();

  // Fills the halves of the host's record the native reader declined.
  std::int32_t GetInfo(ImporterFileInfoRecord* info, bool describeAudio, bool describeVideo);
  std::int32_t GetTimeInfo(ImporterTimeInfoRecord* record);
  // One picture for GetSourceVideo, in the first 'Bgra' format asked (else
  // the first), as a CPix made with the host's suites.
  std::int32_t GetFrame(const ImporterSourceVideoRecord* request);
  std::int32_t GetRecordDateTime(ImporterRecordDateRecord* record);
  std::int32_t ResetSequentialAudio();
  // Fills the request's channels from the sound's start (or the last
  // reset), with silence past its end; 36 when nothing of it was left.
  std::int32_t ReadSequentialAudio(ImporterAudioRecord* request);

  // The movie as the server describes it (for pixel formats and sizes).
  Movlink32Client::VideoInformation Video();

  // The asynchronous importer's requests, laid out as GetSourceVideo's
  // record (only its first format counts). Requests for one frame at one
  // size are asked of the server once, counted, and put into the host's
  // frame cache when drawn; a completion holds `self` until it is done.
  std::int32_t RequestFrame(const ImporterSourceVideoRecord* request, std::shared_ptr<QTServerReader> self);
  std::int32_t CancelFrame(const ImporterSourceVideoRecord* request);
  // Withdraws every request and waits (at most 2 s) until no completion is
  // left to run; pictures being drawn then are not cached.
  std::int32_t Flush();
  // Requests not yet drawn or withdrawn.
  std::size_t OutstandingRequests();

 private:
  using RequestKey = std::pair<std::int32_t, std::array<std::uint8_t, 16>>;  // frame, size and kind
  struct Outstanding {
    std::int32_t count = 0;
    yulcore::utility::Guid serverId;
  };
  struct Asked {
    std::int32_t kind = 0, width = 0, height = 0;
    std::int64_t frame = 0, mediaTime = 0;
    RequestKey key;
  };
  Asked AskedFor(const ImporterSourceVideoRecord* request);
  // Server requests whose completion has not run, or been withdrawn, yet.
  struct InFlight {
    KWB::CriticalSection lock;
    std::condition_variable_any done;
    int count = 0;
  };
  // Carried by each completion: keeps the reader alive while the server
  // may call it, and is counted in flight until the completion is gone.
  class Ticket;
  void OnFrameReady(std::shared_ptr<Movlink32Client::VideoFrame> frame, long result, const RequestKey& key,
                    std::int64_t frameNumber);
  // The frame a host time falls on, truncated (a still: 0).
  std::int64_t FrameAt(std::int64_t ticks, const Movlink32Client::VideoInformation& video) const;
  // A server picture as a BGRA CPix made with the host's suites.
  std::int32_t MakeCPix(const Movlink32Client::VideoFrame& picture, struct CvCPixOpaque*** out);

  ImporterStdParms* stdParms_;
  std::int32_t importerId_;
  std::shared_ptr<Movlink32Client::IMovlink32Importer> importer_;
  // Sequential sound: one planar block, the frame it starts at, the next
  // frame to deliver.
  std::vector<float> audioBlock_;
  std::int64_t blockStart_ = 0, readPosition_ = 0;
  KWB::CriticalSection lock_;  // requests_
  std::map<RequestKey, Outstanding> requests_;
  std::shared_ptr<InFlight> inFlight_ = std::make_shared<InFlight>();
};
