#include "mediafiles/iconcache/IconM2TGrabber.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "com/Result.h"
#include "framework/os/OpenFile.h"
#include "mediafiles/mpeg/PESPacket.h"
#include "mediafiles/mpeg/VideoFrame.h"
#include "picture/BitmapScale.h"
#include "picture/PictureHalving.h"
#include "picture/PixelFormat.h"

namespace qd::iconCache {

namespace {

constexpr std::uint32_t kChunk = 1394 * 188;  // transport packets read at a time

// Converts and makes sure the record owns the result (a conversion into a
// new block leaves it unowned).
bool ConvertOwned(bitmap::bitmap_t& b, std::uint32_t code) {
  const std::uint8_t* before = b.planes[0];
  if (!b.ConvertFormat(code)) return false;
  if (b.planes[0] != before && !b.Owned())
    b.flags = static_cast<std::uint16_t>(b.flags & ~bitmap::bitmap_t::kNotOwned);
  return true;
}

}  // namespace

void IconM2TGrabber::Stream::OnPictureDecoded(qd::mpeg::VideoFrame* frame) {
  if (frame->pictureCodingType == 1) EndFrame();
}

IconM2TGrabber::IconM2TGrabber(bitmap::bitmap_t* out) : out_(out) {}

IconM2TGrabber::~IconM2TGrabber() { stream_.RemoveDestination(this); }

std::int32_t IconM2TGrabber::Grab(const std::u16string& path) {
  done_ = false;
  firstPts_ = -1;
  qd::os::File* file = qd::os::OpenFile(path.c_str(), qd::os::kOpenReadOnly);
  if (file == nullptr) return com::E_FAIL;
  if (file->IsOpen() < 0) {
    file->Release();
    return com::E_FAIL;
  }
  std::vector<std::uint8_t> buffer(kChunk);
  std::int64_t remaining = file->GetSize();
  stream_.AddDestination(this);
  // Intra pictures only, decoded at half size: the icon is 64 pixels wide,
  // and the reduced decode costs a quarter of the full one.
  stream_.SetDecodeOptions(true, false, true, true);
  while (!done_ && remaining > 0) {
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, kChunk));
    const std::int32_t got = file->Read(buffer.data(), want, nullptr);
    if (got != want) break;
    remaining -= got;
    Parse(buffer.data(), static_cast<std::size_t>(got));
  }
  stream_.RemoveDestination(this);
  file->Release();
  return com::S_OK;
}

int IconM2TGrabber::OnVideoPacket(StreamEntry&, const qd::mpeg::PESPacket& packet) {
  if (done_) return 0;
  std::uint64_t pts = 0;
  std::int64_t time = 0;
  if (qd::mpeg::ReadPesTimestamp(packet, &pts)) {
    if (firstPts_ < 0) firstPts_ = static_cast<std::int64_t>(pts);
    time = static_cast<std::int64_t>(pts) - firstPts_;
  }
  stream_.Decode(packet.payload, packet.payloadSize, time);
  return 0;
}

void IconM2TGrabber::EndFrame(qd::ctrl::VideoSample* sample) {
  if (done_ || sample == nullptr || !sample->picture.HasPixels() || sample->picture.width == 0) return;
  const bitmap::bitmap_t& frame = sample->picture;
  const std::uint32_t h =
      static_cast<std::uint32_t>(static_cast<double>(kWidth) / frame.width * frame.height);
  // The frame is halved once as it is (a cheap exact mean of its 4:2:2
  // rows), converted to 32-bit and halved again while at least twice the
  // icon's size remains; the area scaling at the end then works on a small
  // picture.
  bitmap::bitmap_t copy;
  if (frame.width / 2 >= 2 * kWidth && frame.height / 2 >= 2 * kHeight) {
    copy.width = frame.width / 2;
    copy.height = frame.height;
    copy.fourcc = frame.fourcc;
    copy.bytesPerPixel = frame.bytesPerPixel;
    copy.SetStride(16);
    if (!copy.Allocate(0)) return;
    bitmap::HalveWidth(&copy, &frame);
    bitmap::HalveHeight(&copy, &copy);  // each row from two below it: in place
  } else {
    copy.Assign(frame);
  }
  if (!ConvertOwned(copy, h >= kHeight ? 21 : 22)) return;
  while (copy.width / 2 >= 2 * kWidth && copy.height / 2 >= 2 * kHeight) {
    bitmap::bitmap_t half;
    half.width = copy.width / 2;
    half.height = copy.height / 2;
    half.fourcc = copy.fourcc;
    half.bytesPerPixel = copy.bytesPerPixel;
    half.SetStride(16);
    if (!half.Allocate(0)) break;
    bitmap::HalveBoth(&half, &copy);
    copy = std::move(half);
  }
  if (h >= kHeight) {
    bitmap::ScaleTo(copy, kWidth, kHeight);
    *out_ = std::move(copy);
  } else {
    bitmap::ScaleTo(copy, kWidth, h);
    bitmap::bitmap_t boxed;
    boxed.width = kWidth;
    boxed.height = kHeight;
    boxed.fourcc = 22;
    boxed.bytesPerPixel = 4;
    boxed.displayAspect = frame.displayAspect;
    boxed.SetStride(16);
    if (!boxed.Allocate(0)) return;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      auto* row =
          reinterpret_cast<std::uint32_t*>(boxed.planes[0] + static_cast<std::size_t>(y) * boxed.rowBytes[0]);
      std::fill_n(row, kWidth, 0xFF000000u);
    }
    const std::uint32_t top = (kHeight - h) / 2;
    for (std::uint32_t y = 0; y < h; ++y)
      std::memcpy(boxed.planes[0] + static_cast<std::size_t>(top + y) * boxed.rowBytes[0],
                  copy.planes[0] + static_cast<std::size_t>(y) * copy.rowBytes[0], 4 * kWidth);
    *out_ = std::move(boxed);
  }
  done_ = true;
}

}  // namespace qd::iconCache
