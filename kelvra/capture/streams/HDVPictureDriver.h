#pragma once

#include <cstddef>
#include <cstdint>

#include "mediafiles/mpeg/DecoderListener.h"
#include "mediafiles/mpeg/VideoDecoder.h"
#include "mediafiles/mpeg/VideoFrame.h"

namespace qd::ctrl {

// Drives the MPEG-2 video decoder over the payloads of video PES packets:
// splits them at start codes, decides which pictures to decode, keeps the
// two reference frames and a small pool of frames, and reports frames to
// its listener in display order. The two field pictures of a frame are
// decoded into one frame, which the second completes.
class HDVPictureDriver {
 public:
  static constexpr int kPoolSize = 5;

  explicit HDVPictureDriver(qd::mpeg::DecoderListener* listener);
  ~HDVPictureDriver();

  HDVPictureDriver(const HDVPictureDriver&) = delete;
  HDVPictureDriver& operator=(const HDVPictureDriver&) = delete;

  // Walks one payload; `pictureTime` (90 kHz units) stamps its picture.
  void Walk(const std::uint8_t* payload, std::size_t size, std::int64_t pictureTime);
  // The source lost `pictures` pictures before the next payload (`cause` a
  // VideoStreamReport cause): they are reported, and the pictures after the
  // gap are no longer predicted from those before it.
  void SourceGap(std::uint32_t pictures, int cause);
  // Drops every frame and waits for the next sequence header.
  void Reset();

  qd::mpeg::VideoDecoder& Decoder() { return decoder_; }
  bool DecodingStarted() const { return started_; }
  // A sequence the decoder refuses is in force: nothing is decoded.
  bool Refused() const { return refused_; }
  // Pictures dropped and concealed since construction; losses before the
  // first picture is shown are the stream's start, not counted.
  std::uint32_t DroppedPictures() const { return dropped_; }
  // Sends the report of a run of losses still being counted (when the stream
  // stops, nothing follows that would end the run).
  void SendHeld();
  std::uint32_t ConcealedPictures() const { return concealed_; }

  bool skipP = false;
  bool skipB = false;

  // Display aspect for aspect_ratio_information (1.0 where it names none).
  static float AspectValue(int aspectRatioInformation);

 private:
  void SequenceHeader(const std::uint8_t* body, std::size_t size);
  void PictureHeader(const std::uint8_t* body, std::size_t size);
  // False when the walk must end (the frame holds no valid picture).
  bool Slice(int code, const std::uint8_t* body, std::size_t size);
  // Decides the picture whose header was read last (once).
  void Decide();
  qd::mpeg::VideoFrame* TakeFrame(int type);
  void Finish();
  // The frame being decoded is done: shown or kept as a reference.
  void Complete();
  void ReturnToPool(qd::mpeg::VideoFrame* frame);
  // Hands a frame to the listener for display.
  void Show(qd::mpeg::VideoFrame* frame);
  void AnnounceFormat();

  // Accounting of pictures that are not shown as the stream sent them.
  // Consecutive losses, whatever their causes, are told as one report with
  // their count and the count of each cause, and so are consecutive
  // patched-up pictures: `Hold` adds pictures to the held report, which goes
  // out when the next picture is shown (losses) or decodes cleanly (patched
  // pictures), another event comes, the driver resets or the run covers a
  // second of pictures.
  void Report(qd::ctrl::VideoStreamReport report);
  void Hold(qd::ctrl::VideoStreamReport::Event event, int cause, std::uint32_t pictures);
  void Drop(std::uint32_t pictures, int cause);
  void Refuse(const qd::mpeg::VideoDecoder::Refusal& refusal);
  void Accept();
  // Shows the newer reference if it is still waiting, and lets go of both.
  void FlushReferences();

  qd::mpeg::VideoDecoder decoder_;
  qd::mpeg::DecoderListener* listener_;
  bool started_ = false;
  std::int64_t pictureTime_ = 0;
  int colourCode_ = 2;
  bool pairing_ = false;
  bool decisionPending_ = false;  // a picture header awaits its decision
  bool announce_ = true;
  int lastWidth_ = 0;
  int lastHeight_ = 0;
  bool lastClosedGop_ = false;
  qd::mpeg::VideoFrame* current_ = nullptr;
  qd::mpeg::VideoFrame* newer_ = nullptr;
  qd::mpeg::VideoFrame* older_ = nullptr;
  qd::mpeg::VideoFrame* first_ = nullptr;
  qd::mpeg::VideoFrame* last_ = nullptr;
  qd::mpeg::VideoFrame* frames_[kPoolSize] = {};

  bool awaitingExtension_ = false;  // a sequence header was the last header
  bool brokenLink_ = false;         // until the group's first reference
  bool refused_ = false;
  qd::mpeg::VideoDecoder::Refusal refusal_;
  bool shown_ = false;  // a picture has been shown
  std::uint32_t dropped_ = 0;
  std::uint32_t concealed_ = 0;
  bool holding_ = false;
  qd::ctrl::VideoStreamReport held_;
};

}  // namespace qd::ctrl
