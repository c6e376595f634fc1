#include "capture/streams/HDVPictureDriver.h"

#include "mediafiles/mpeg/FrameRateTable.h"
#include "mediafiles/mpeg/StartCodeScanner.h"

namespace qd::ctrl {

using qd::mpeg::VideoFrame;

namespace {

constexpr int kPictureI = 1;
constexpr int kPictureP = 2;
constexpr int kPictureB = 3;
constexpr int kFramePicture = 3;

}  // namespace

HDVPictureDriver::HDVPictureDriver(qd::mpeg::DecoderListener* listener) : listener_(listener) {
  for (VideoFrame*& frame : frames_) {
    frame = new VideoFrame;
    ReturnToPool(frame);
  }
}

HDVPictureDriver::~HDVPictureDriver() {
  for (VideoFrame* frame : frames_) frame->Release();
}

float HDVPictureDriver::AspectValue(int aspectRatioInformation) {
  switch (aspectRatioInformation) {
    case 2:
      return 1.3333334f;
    case 3:
      return 1.7777778f;
    case 4:
      return 2.21f;
    default:
      return 1.0f;
  }
}

void HDVPictureDriver::ReturnToPool(VideoFrame* frame) {
  if (frame == nullptr) return;
  frame->previous = nullptr;
  frame->next = first_;
  if (first_ != nullptr) first_->previous = frame;
  first_ = frame;
  if (last_ == nullptr) last_ = frame;
  listener_->OnFrameReleased(frame);
}

void HDVPictureDriver::Reset() {
  SendHeld();
  if (current_ != nullptr && current_ != newer_ && current_ != older_) ReturnToPool(current_);
  if (newer_ != nullptr) ReturnToPool(newer_);
  if (older_ != nullptr && older_ != newer_) ReturnToPool(older_);
  current_ = newer_ = older_ = nullptr;
  for (VideoFrame* frame : frames_) {
    frame->notValid = 1;
    frame->decoded = 0;
    frame->displayed = 0;
  }
  pictureTime_ = 0;
  started_ = false;
  announce_ = true;
  pairing_ = false;
  decisionPending_ = false;
}

void HDVPictureDriver::Walk(const std::uint8_t* payload, std::size_t size, std::int64_t pictureTime) {
  if (payload == nullptr || size < 4) return;
  pictureTime_ = pictureTime;
  bool picture = false;
  std::size_t at = qd::mpeg::FindStartCode(payload, size, 0);
  while (at < size) {
    const std::size_t end = qd::mpeg::FindStartCode(payload, size, at + 4);
    const int code = payload[at + 3];
    const std::uint8_t* body = payload + at + 4;
    const std::size_t bytes = end - at - 4 > size ? 0 : end - at - 4;
    at = end;
    if (awaitingExtension_ && code != qd::mpeg::kSequenceHeaderCode) {
      // MPEG-2 follows every sequence header with a sequence extension;
      // without one the stream is MPEG-1.
      awaitingExtension_ = false;
      if (code == qd::mpeg::kExtensionCode && bytes >= 1 && (body[0] >> 4) == 1) {
        if (decoder_.ParseExtension(body, bytes) != 0)
          Refuse(decoder_.LastRefusal());
        else
          Accept();
        continue;
      }
      Refuse({qd::ctrl::VideoStreamReport::kMpeg1, decoder_.HorizontalSize(), decoder_.VerticalSize(), 1});
    }
    if (refused_ && code != qd::mpeg::kSequenceHeaderCode) continue;
    if (!started_ && code != qd::mpeg::kSequenceHeaderCode) continue;
    if (code >= qd::mpeg::kFirstSliceCode && code <= qd::mpeg::kLastSliceCode) {
      Decide();
      if (!Slice(code, body, bytes)) break;
      continue;
    }
    switch (code) {
      case qd::mpeg::kSequenceHeaderCode:
        SequenceHeader(body, bytes);
        break;
      case qd::mpeg::kExtensionCode:
        decoder_.ParseExtension(body, bytes);
        // The picture coding extension tells a field picture from a frame.
        if (bytes >= 1 && (body[0] >> 4) == 8) Decide();
        break;
      case qd::mpeg::kGroupStartCode:
        decoder_.ParseGroupOfPictures(body, bytes);
        lastClosedGop_ = decoder_.ClosedGop() != 0;
        brokenLink_ = brokenLink_ || decoder_.BrokenLink() != 0;
        if (lastClosedGop_ && older_ != nullptr) {
          if (older_ != newer_) ReturnToPool(older_);
          older_ = nullptr;
        }
        break;
      case qd::mpeg::kPictureStartCode:
        // A payload may hold more than one picture (both fields of a frame).
        if (picture) {
          Decide();
          Finish();
        }
        PictureHeader(body, bytes);
        picture = true;
        break;
      default:  // sequence end and anything else
        break;
    }
  }
  if (picture) {
    Decide();
    Finish();
  }
}

void HDVPictureDriver::SequenceHeader(const std::uint8_t* body, std::size_t size) {
  pairing_ = false;
  if (decoder_.ParseSequenceHeader(body, size) != 0) {
    Refuse(decoder_.LastRefusal());
    return;
  }
  awaitingExtension_ = true;
  if (started_ && decoder_.HorizontalSize() == lastWidth_ && decoder_.VerticalSize() == lastHeight_) return;
  // A picture begun at the old size is cut short by the change: it is
  // neither shown nor kept as a reference, and is counted as lost.
  if (current_ != nullptr && current_ != newer_ && current_ != older_) {
    ReturnToPool(current_);
    current_ = nullptr;
    Drop(1, qd::ctrl::VideoStreamReport::kDamagedData);
  } else if (decisionPending_) {
    // A picture header whose picture the new size cuts off.
    decisionPending_ = false;
    Drop(1, qd::ctrl::VideoStreamReport::kDamagedData);
  }
  current_ = nullptr;
  started_ = true;
  FlushReferences();
  lastWidth_ = decoder_.HorizontalSize();
  lastHeight_ = decoder_.VerticalSize();
  announce_ = true;
}

void HDVPictureDriver::AnnounceFormat() {
  int chroma = decoder_.ChromaFormat();
  if (decoder_.lumaShift == 1 && decoder_.cbShift == 0) chroma = 3;
  listener_->OnSequenceInfo(
      decoder_.OutputWidth(), decoder_.OutputHeight(), chroma,
      qd::mpeg::FrameDuration90k(decoder_.FrameRateCode(), decoder_.FrameRateExtensionN(),
                                 decoder_.FrameRateExtensionD()),
      AspectValue(decoder_.AspectRatioInformation()), 0, colourCode_);
  announce_ = false;
}

void HDVPictureDriver::PictureHeader(const std::uint8_t* body, std::size_t size) {
  decoder_.ReadPictureHeader(body, size);
  if (decoder_.ColourPrimaries() != colourCode_) {
    colourCode_ = decoder_.ColourPrimaries();
    announce_ = true;
  }
  if (announce_) AnnounceFormat();
  // Decided once its structure is known: at its picture coding extension,
  // else at its first slice or its end.
  decisionPending_ = true;
}

void HDVPictureDriver::Decide() {
  if (!decisionPending_) return;
  decisionPending_ = false;
  if (decoder_.PictureStructure() != kFramePicture && pairing_) {
    // The second field of a pair: its slices go into the frame its first
    // field took, if it took one, and complete it.
    pairing_ = false;
    return;
  }
  // A first field whose second never came is complete as it is.
  if (current_ != nullptr) Complete();
  // The first field of a pair takes the frame for both.
  pairing_ = decoder_.PictureStructure() != kFramePicture;
  const int type = decoder_.PictureCodingType();
  current_ = nullptr;
  if ((type == kPictureB && skipB) || (type == kPictureP && skipP)) return;

  // A picture whose references are lost would show garbage: it is dropped.
  // B pictures of a closed group need no older reference.
  bool take = true;
  if (type == kPictureP) {
    take = newer_ != nullptr;
  } else if (type == kPictureB) {
    take = newer_ != nullptr && (older_ != nullptr || lastClosedGop_);
  } else if (type != kPictureI) {
    take = false;
  }
  if (!take) {
    Drop(1, qd::ctrl::VideoStreamReport::kMissingReference);
    return;
  }
  // Frames are taken at the size last announced.
  if (announce_) AnnounceFormat();
  current_ = TakeFrame(type);
  if (current_ == nullptr) {
    Drop(1, qd::ctrl::VideoStreamReport::kOutOfMemory);
    return;
  }
  current_->notValid = 0;
  decoder_.BeginPicture();
}

VideoFrame* HDVPictureDriver::TakeFrame(int type) {
  VideoFrame* frame = nullptr;
  if (type != kPictureB) {
    for (VideoFrame* f = first_; f != nullptr; f = f->next) {
      if (f->time == pictureTime_) {
        frame = f;
        break;
      }
    }
  }
  if (frame == nullptr) frame = last_;
  if (frame == nullptr) return nullptr;
  // Out of the pool.
  if (frame->previous != nullptr) frame->previous->next = frame->next;
  if (frame->next != nullptr) frame->next->previous = frame->previous;
  if (first_ == frame) first_ = frame->next;
  if (last_ == frame) last_ = frame->previous;
  frame->next = frame->previous = nullptr;

  // A frame held for this time stamp is decoded into again only while it has
  // the sequence's geometry: a spliced stream repeats time stamps across a
  // change of picture size.
  const bool reuse = type != kPictureB && frame->time == pictureTime_ && !frame->notValid &&
                     frame->bitmap.width == static_cast<std::uint32_t>(decoder_.OutputWidth()) &&
                     frame->bitmap.height == static_cast<std::uint32_t>(decoder_.OutputHeight()) &&
                     frame->chromaCode == decoder_.OutputChromaCode();
  if (!reuse) {
    if (!frame->Allocate(static_cast<std::uint32_t>(decoder_.OutputWidth()),
                         static_cast<std::uint32_t>(decoder_.OutputHeight()), decoder_.OutputChromaCode(),
                         colourCode_)) {
      ReturnToPool(frame);
      return nullptr;
    }
    frame->frameDuration = qd::mpeg::FrameDuration90k(
        decoder_.FrameRateCode(), decoder_.FrameRateExtensionN(), decoder_.FrameRateExtensionD());
    frame->notValid = 0;
    frame->decoded = 0;
    frame->time = pictureTime_;
  }
  frame->displayed = 0;
  frame->repeatFirstField = static_cast<std::uint8_t>(decoder_.RepeatFirstField());
  frame->topFieldFirst = static_cast<std::uint8_t>(decoder_.TopFieldFirst());
  frame->progressiveFrame = static_cast<std::uint8_t>(decoder_.ProgressiveFrame());
  frame->pictureStructure = decoder_.PictureStructure();
  frame->bitmap.displayAspect = AspectValue(decoder_.AspectRatioInformation());
  frame->frameRateCode = decoder_.FrameRateCode();
  frame->temporalReference = decoder_.TemporalReference();
  frame->pictureCodingType = type;
  listener_->OnFrameStart(frame);
  return frame;
}

bool HDVPictureDriver::Slice(int code, const std::uint8_t* body, std::size_t size) {
  if (current_ == nullptr) return true;
  if (current_->notValid) return false;
  int row = 0;
  // The picture's own type: the second field of an I frame may be a P field.
  if (decoder_.PictureCodingType() == kPictureI) {
    decoder_.DecodeIntraSlice(code, body, size, current_, &row, false);
  } else {
    decoder_.DecodePredictedSlice(code, body, size, older_, newer_, current_, &row);
  }
  // A field's macroblock row spans 32 lines of the frame.
  const int lines = decoder_.PictureStructure() == kFramePicture ? 16 : 32;
  listener_->OnRowsDecoded(current_, row, row, lines >> decoder_.lumaShift);
  return true;
}

void HDVPictureDriver::Finish() {
  if (current_ == nullptr) return;
  current_->decoded = 1;
  // A first field keeps its frame for the field that completes it.
  if (pairing_) {
    listener_->OnPictureDecoded(current_);
    return;
  }
  Complete();
}

void HDVPictureDriver::Complete() {
  pairing_ = false;
  // A picture that predicts from a reference the driver does not hold (a
  // forward-predicted B picture of a closed group with no older picture) is
  // lost: it is never shown or predicted from what is at hand. A lost
  // reference picture takes the pictures predicted from it along.
  if (decoder_.ReferenceMissing()) {
    const bool reference = current_->pictureCodingType != kPictureB;
    ReturnToPool(current_);
    current_ = nullptr;
    if (reference) FlushReferences();
    Drop(1, qd::ctrl::VideoStreamReport::kMissingReference);
    return;
  }
  // What no slice wrote (lost or damaged slices) is filled in from the
  // nearest reference, and the picture is reported as patched up.
  const VideoFrame* reference = newer_ != nullptr ? newer_ : older_;
  if (decoder_.ConcealMissing(current_, reference) > 0) {
    listener_->OnRowsDecoded(current_, 0, 0, static_cast<int>(current_->bitmap.height));
    ++concealed_;
    Hold(qd::ctrl::VideoStreamReport::kPicturesConcealed, qd::ctrl::VideoStreamReport::kDamagedData, 1);
  } else if (holding_ && held_.event == qd::ctrl::VideoStreamReport::kPicturesConcealed) {
    SendHeld();  // a clean picture ends a run of patched-up ones
  }
  listener_->OnPictureDecoded(current_);

  VideoFrame* show;
  const bool bPicture = current_->pictureCodingType == kPictureB;
  if (bPicture) {
    show = current_;
  } else {
    VideoFrame* previousOlder = older_;
    older_ = newer_;
    newer_ = current_;
    show = older_;
    if (previousOlder != nullptr && previousOlder != older_ && previousOlder != newer_)
      ReturnToPool(previousOlder);
  }
  current_ = nullptr;
  if (show != nullptr && !show->displayed) Show(show);
  if (bPicture) ReturnToPool(show);
  if (brokenLink_ && !bPicture) {
    // After a broken link (an edit) the pictures before the group's first
    // reference are no reference for those after it: its B pictures would
    // show the other side of the edit, and are dropped.
    brokenLink_ = false;
    if (older_ != nullptr && older_ != newer_) ReturnToPool(older_);
    older_ = nullptr;
  }
}

void HDVPictureDriver::FlushReferences() {
  if (newer_ != nullptr && newer_->decoded && !newer_->displayed) Show(newer_);
  if (older_ != nullptr && older_ != newer_) ReturnToPool(older_);
  if (newer_ != nullptr) ReturnToPool(newer_);
  older_ = newer_ = nullptr;
}

void HDVPictureDriver::Show(VideoFrame* frame) {
  // Pictures are dropped in decoding order, but a crew sees them missing in
  // display order: the B pictures after an I picture that was decoded but
  // not yet shown belong to the gap before it. So a run of drops ends only
  // when a picture is shown.
  if (holding_ && held_.event == qd::ctrl::VideoStreamReport::kPicturesDropped) SendHeld();
  listener_->OnFrameReady(frame);
  frame->displayed = 1;
  shown_ = true;
}

void HDVPictureDriver::SourceGap(std::uint32_t pictures, int cause) {
  if (current_ != nullptr && current_ != newer_ && current_ != older_) ReturnToPool(current_);
  current_ = nullptr;
  pairing_ = decisionPending_ = false;
  FlushReferences();
  Drop(pictures, cause);
}

void HDVPictureDriver::Report(qd::ctrl::VideoStreamReport report) {
  SendHeld();
  report.droppedTotal = dropped_;
  report.concealedTotal = concealed_;
  listener_->OnStreamReport(report);
}

void HDVPictureDriver::Hold(qd::ctrl::VideoStreamReport::Event event, int cause, std::uint32_t pictures) {
  if (holding_ && held_.event != event) SendHeld();
  if (!holding_) {
    held_ = {};
    held_.event = event;
    held_.cause = static_cast<qd::ctrl::VideoStreamReport::Cause>(cause);
    holding_ = true;
  }
  held_.count += pictures;
  if (cause > 0 && cause < qd::ctrl::VideoStreamReport::kCauseCount) held_.countByCause[cause] += pictures;
  // The totals as of the run's last picture, not of whatever ends the run.
  held_.droppedTotal = dropped_;
  held_.concealedTotal = concealed_;
  // A run that goes on is still told once it covers a second of pictures
  // (at the stream's rate; 60 pictures before a rate is known).
  std::int64_t duration = qd::mpeg::FrameDuration90k(decoder_.FrameRateCode(), decoder_.FrameRateExtensionN(),
                                                     decoder_.FrameRateExtensionD());
  if (duration <= 0) duration = 1500;
  if (static_cast<std::int64_t>(held_.count) * duration >= 90000) SendHeld();
}

void HDVPictureDriver::SendHeld() {
  if (!holding_) return;
  holding_ = false;
  listener_->OnStreamReport(held_);
}

void HDVPictureDriver::Drop(std::uint32_t pictures, int cause) {
  // Until the first picture is shown, pictures without their references or
  // before the first complete one are the stream's start, not a loss.
  if (pictures == 0) return;
  if (!shown_ && (cause == qd::ctrl::VideoStreamReport::kMissingReference ||
                  cause == qd::ctrl::VideoStreamReport::kSourceGap))
    return;
  dropped_ += pictures;
  Hold(qd::ctrl::VideoStreamReport::kPicturesDropped, cause, pictures);
}

void HDVPictureDriver::Refuse(const qd::mpeg::VideoDecoder::Refusal& refusal) {
  awaitingExtension_ = false;
  // Every group repeats the sequence header: a refusal is told once.
  const bool told = refused_ && refusal.cause == refusal_.cause && refusal.width == refusal_.width &&
                    refusal.height == refusal_.height && refusal.chromaFormat == refusal_.chromaFormat;
  if (current_ != nullptr && current_ != newer_ && current_ != older_) ReturnToPool(current_);
  current_ = nullptr;
  pairing_ = decisionPending_ = false;
  FlushReferences();
  started_ = false;
  announce_ = true;
  refused_ = true;
  refusal_ = refusal;
  if (told) return;
  qd::ctrl::VideoStreamReport report;
  report.event = qd::ctrl::VideoStreamReport::kSequenceRefused;
  report.cause = static_cast<qd::ctrl::VideoStreamReport::Cause>(refusal.cause);
  report.width = refusal.width;
  report.height = refusal.height;
  report.chromaFormat = refusal.chromaFormat;
  Report(report);
}

void HDVPictureDriver::Accept() {
  if (!refused_) return;
  refused_ = false;
  refusal_ = {};
  qd::ctrl::VideoStreamReport report;
  report.event = qd::ctrl::VideoStreamReport::kSequenceAccepted;
  Report(report);
}

}  // namespace qd::ctrl
