/*
 * Turns a report into one English sentence for a monitor or log. Describe words the event first,
 * then adds either a single reason or a list of causes with their counts, both worded by Reason,
 * and converts the finished text to UTF-16 at the end.
 */
#include "capture/ctrl/VideoStreamReport.h"

#include "yulcore/Utf16.h"

namespace qd::ctrl {

namespace {

const char* Reason(VideoStreamReport::Cause cause) {
  switch (cause) {
    case VideoStreamReport::kSourceGap:
      return "transport packets were lost";
    case VideoStreamReport::kPictureTooLarge:
      return "a picture is larger than its stream's level allows";
    case VideoStreamReport::kMissingReference:
      return "a picture they are predicted from was lost";
    case VideoStreamReport::kDamagedData:
      return "the coded pictures are damaged";
    case VideoStreamReport::kChromaFormat:
      return "4:2:2 and 4:4:4 video is not decoded";
    case VideoStreamReport::kMpeg1:
      return "MPEG-1 video is not decoded";
    case VideoStreamReport::kPictureSize:
      return "pictures larger than 1920 x 1152 are not decoded";
    case VideoStreamReport::kSequenceDamaged:
      return "the sequence header cannot be read";
    case VideoStreamReport::kSecondVideoStream:
      return "only the first video stream of the program is decoded";
    case VideoStreamReport::kOutOfMemory:
      return "no memory was free for them";
    case VideoStreamReport::kCauseNone:
    case VideoStreamReport::kCauseCount:
      break;
  }
  return "";
}

}  // namespace

std::u16string VideoStreamReport::Describe() const {
  std::string text;
  const std::string reason = Reason(cause);
  const std::string pictures = std::to_string(count) + (count == 1 ? " picture" : " pictures");
  switch (event) {
    case kPicturesDropped:
      text = pictures + " dropped";
      break;
    case kPicturesConcealed:
      text = pictures + " shown with damaged parts filled in";
      break;
    case kSequenceRefused:
      text = "Video not shown";
      // The size is added only when both sides are known, as 0 stands for unknown.
      if (width > 0 && height > 0)
        text += " (" + std::to_string(width) + " x " + std::to_string(height) + ")";
      break;
    case kSequenceAccepted:
      // Returns early, since neither a count nor a cause belongs to this message.
      return u"Video shown again.";
    case kStreamIgnored:
      text = "Video stream on PID " + std::to_string(pid) + " not decoded";
      break;
  }
  // The run's first cause leads; the others follow in their order.
  std::string causes;
  int named = 0;
  // Adds one cause with its count and skips those with no pictures; named also tells whether a
  // comma is needed.
  auto name = [&](int c) {
    const std::uint32_t n = countByCause[c];
    if (n == 0 || *Reason(static_cast<Cause>(c)) == 0) return;
    causes += (named++ == 0 ? "" : ", ") + std::string(Reason(static_cast<Cause>(c))) + " (" +
              std::to_string(n) + ")";
  };
  // The range check keeps the index inside countByCause.
  if (cause > kCauseNone && cause < kCauseCount) name(cause);
  for (int c = kCauseNone + 1; c < kCauseCount; ++c)
    if (c != cause) name(c);
  // Six pictures split 1 and 5 name two causes, so the list is used. Three pictures all lost to
  // one cause need no list, and the plain reason follows. A refused sequence without counts names
  // none and also takes the plain reason, after its size if known.
  if (named > 1 || (named == 1 && countByCause[cause] != count))
    text += ": " + causes;
  else if (!reason.empty())
    text += ": " + reason;
  return yulcore::ToUTF16(text + ".");
}

}  // namespace qd::ctrl
