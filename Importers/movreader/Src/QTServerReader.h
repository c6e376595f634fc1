#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImporterSDK.h"
#include "Movlink32Client/Movlink32Importer.h"

// The QuickTime importer's reader of what the native reader declines
// (compressed video, several or hidden video tracks, visible text, media in
// other files, sound that is not plain PCM): the QuickTime server opens the
// movie and decodes; frames come back as BGRA pictures the host's CPix
// suites wrap, sound as planar float blocks read in order.
//
// Threads: the host's calling threads; the server serves one call at a time.
class QTServerReader {
 public:
  QTServerReader(ImporterStdParms* stdParms, std::int32_t importerId);
  QTServerReader(const QTServerReader&) = delete;
  QTServerReader& operator=(const QTServerReader&) = delete;

  // Opens the movie in the server: its result, 31 when it gives no importer.
  std::int32_t Open(const std::u16string& path);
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
  // reset); 36 when the sound ends before the request is full.
  std::int32_t ReadSequentialAudio(ImporterAudioRecord* request);

  // The movie as the server describes it (for pixel formats and sizes).
  Movlink32Client::VideoInformation Video();

 private:
  ImporterStdParms* stdParms_;
  std::int32_t importerId_;
  std::shared_ptr<Movlink32Client::IMovlink32Importer> importer_;
  // Sequential sound: one planar block, the frame it starts at, the next
  // frame to deliver.
  std::vector<float> audioBlock_;
  std::int64_t blockStart_ = 0, readPosition_ = 0;
};
