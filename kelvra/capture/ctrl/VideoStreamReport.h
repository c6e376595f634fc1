#pragma once

#include <cstdint>
#include <string>

namespace qd::ctrl {

// What a video stream tells its destinations about pictures it could not
// show as the camera sent them: pictures lost or patched up, a sequence its
// decoder refuses, a stream of the program it leaves aside. The monitor shows
// it and a recording's log keeps it, so a crew never takes a gap or a
// patched picture for what the camera saw.
struct VideoStreamReport {
  enum Event : std::int32_t {
    kPicturesDropped = 1,    // `count` pictures were not shown
    kPicturesConcealed = 2,  // `count` pictures were shown with damaged parts filled in
    kSequenceRefused = 3,    // nothing is shown until a sequence the decoder accepts
    kSequenceAccepted = 4,   // decoding goes on after a refused sequence
    kStreamIgnored = 5,      // another video stream of the program is not decoded
  };
  enum Cause : std::int32_t {
    kCauseNone = 0,
    kSourceGap = 1,          // transport packets were lost on the way
    kPictureTooLarge = 2,    // a picture larger than its stream's level allows
    kMissingReference = 3,   // a picture it is predicted from was lost
    kDamagedData = 4,        // the coded picture is damaged
    kChromaFormat = 5,       // 4:2:2 or 4:4:4 video
    kMpeg1 = 6,              // MPEG-1 video (no sequence extension)
    kPictureSize = 7,        // larger than 1920 x 1152
    kSequenceDamaged = 8,    // a sequence header or extension that cannot be read
    kSecondVideoStream = 9,  // the program lists more than one video stream
    kOutOfMemory = 10,       // no memory was free for the picture
    kCauseCount = 11,
  };

  Event event = kPicturesDropped;
  Cause cause = kCauseNone;  // of a run of pictures, why the first was lost
  std::uint32_t count = 0;   // pictures of this event
  // How many of `count` went for each cause. One loss takes those predicted
  // from the lost picture along, so a run that starts with lost packets goes
  // on with pictures lost for want of their reference; it is still one run.
  std::uint32_t countByCause[kCauseCount] = {};
  // Pictures dropped and concealed since the stream started, this event
  // included.
  std::uint32_t droppedTotal = 0;
  std::uint32_t concealedTotal = 0;
  // The refused sequence (0 where not known), or the ignored stream's PID.
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t chromaFormat = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  std::int32_t pid = 0;

  // One sentence for the monitor or a log, e.g. "3 pictures dropped:
  // transport packets were lost." or, for a run of more than one cause, "6
  // pictures dropped: transport packets were lost (1), a picture they are
  // predicted from was lost (5)."
  std::u16string Describe() const;
};

}  // namespace qd::ctrl
