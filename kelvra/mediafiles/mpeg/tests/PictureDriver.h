#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "mediafiles/mpeg/StartCodeScanner.h"
#include "mediafiles/mpeg/VideoDecoder.h"
#include "mediafiles/mpeg/VideoFrame.h"

// A small picture driver for tests and benchmarks: splits an elementary
// stream at start codes, feeds the decoder, keeps the two reference frames
// and hands pictures on in display order. The two field pictures of a frame
// are decoded into one frame.
class PictureDriver {
 public:
  using Sink = std::function<void(const qd::mpeg::VideoFrame&)>;

  PictureDriver(int lumaShift, int chromaExtraShift, Sink sink) : sink_(std::move(sink)) {
    decoder_.lumaShift = lumaShift;
    decoder_.cbShift = decoder_.crShift = chromaExtraShift;
    for (auto*& f : pool_) f = new qd::mpeg::VideoFrame;
  }
  ~PictureDriver() {
    for (auto* f : pool_) f->Release();
  }

  qd::mpeg::VideoDecoder& Decoder() { return decoder_; }

  void Feed(const std::uint8_t* es, std::size_t size) {
    std::size_t at = Next(es, size, 0);
    while (at < size) {
      // Nothing is carried over between calls, so each buffer must hold whole units; the last one
      // runs to the end of the buffer.
      const std::size_t end = Next(es, size, at + 4);
      Unit(es[at + 3], es + at + 4, end - at - 4);
      at = end;
    }
  }

  void Flush() {
    EndPicture();
    // EndPicture may just have parked a first field; with firstField_ now clear, the second call
    // delivers it as a frame.
    if (held_) {
      current_ = held_;
      held_ = nullptr;
      EndPicture();
    }
    if (newer_) sink_(*newer_);
    newer_ = older_ = nullptr;
  }

  int pictures = 0;

 private:
  static std::size_t Next(const std::uint8_t* b, std::size_t size, std::size_t from) {
    return qd::mpeg::FindStartCode(b, size, from);
  }

  void Unit(int code, const std::uint8_t* p, std::size_t n) {
    if (code >= 0x01 && code <= 0xAF) {
      if (!started_) return;
      // The frame is opened at the first slice, not at the picture header, because the coding
      // extension in between still sets the picture structure.
      if (!current_ && !StartPicture()) return;
      if (skipping_) return;
      int row = 0;
      if (decoder_.PictureCodingType() == 1)
        decoder_.DecodeIntraSlice(code, p, n, current_, &row);
      else
        decoder_.DecodePredictedSlice(code, p, n, older_, newer_, current_, &row);
      return;
    }
    EndPicture();
    switch (code) {
      case 0xB3:
        if (decoder_.ParseSequenceHeader(p, n) == 0) started_ = true;
        break;
      case 0xB5:
        decoder_.ParseExtension(p, n);
        break;
      case 0xB8:
        decoder_.ParseGroupOfPictures(p, n);
        break;
      case 0x00:
        decoder_.ReadPictureHeader(p, n);
        pictureHeader_ = true;
        break;
      default:
        break;
    }
  }

  bool StartPicture() {
    if (!pictureHeader_) return false;
    pictureHeader_ = false;
    const int type = decoder_.PictureCodingType();
    const bool field = decoder_.PictureStructure() != 3;
    if (held_ && field && decoder_.SecondField()) {
      current_ = held_;
      held_ = nullptr;
      return true;
    }
    if (held_) {  // a first field without its second
      current_ = held_;
      held_ = nullptr;
      // Must run before skipping_ changes below, since EndPicture still needs the value of the
      // held field.
      EndPicture();
    }
    firstField_ = field;
    skipping_ = (type == 2 && !newer_) || (type == 3 && (!older_ || !newer_)) || type < 1 || type > 3;
    // At most two frames are references and held_ is empty here, so one is free. Frames are
    // reused, so the sink must copy what it wants to keep.
    for (auto* f : pool_) {
      if (f != older_ && f != newer_ && f != held_) {
        current_ = f;
        break;
      }
    }
    current_->Allocate(decoder_.OutputWidth(), decoder_.OutputHeight(), decoder_.OutputChromaCode(),
                       decoder_.ColourPrimaries());
    current_->notValid = 0;
    current_->pictureCodingType = type;
    return true;
  }

  void EndPicture() {
    if (!current_) return;
    qd::mpeg::VideoFrame* done = current_;
    current_ = nullptr;
    if (firstField_) {
      firstField_ = false;
      held_ = done;
      return;
    }
    if (skipping_) return;
    ++pictures;
    if (done->pictureCodingType == 3) {
      sink_(*done);
    } else {
      // Decoding I0 P3 B1 B2 shows I0 when P3 ends, then B1 and B2, and P3 at the next reference
      // or Flush.
      if (newer_) sink_(*newer_);
      older_ = newer_;
      newer_ = done;
    }
  }

  qd::mpeg::VideoDecoder decoder_;
  Sink sink_;
  qd::mpeg::VideoFrame* pool_[4];
  qd::mpeg::VideoFrame* older_ = nullptr;
  qd::mpeg::VideoFrame* newer_ = nullptr;
  qd::mpeg::VideoFrame* current_ = nullptr;
  qd::mpeg::VideoFrame* held_ = nullptr;  // a first field waiting for its second
  bool firstField_ = false;
  bool started_ = false;
  bool pictureHeader_ = false;
  bool skipping_ = false;
};
