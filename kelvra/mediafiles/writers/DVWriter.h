#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mediafiles/dv/DVFrameInfo.h"
#include "mediafiles/writers/Writer.h"

namespace qd::mediaio {

// What every DV writer shares: the description of the current frame, the
// first-frame set-up, the per-frame accounting (pulldown removal, double
// frames) and the description of a started file.
class DVWriter : public Writer {
 public:
  DVWriter(const std::u16string& initialFileName, std::uint32_t queuedFrames, bool removePulldown,
           bool audioOff);

  std::int64_t GetFrameDuration() override;

 protected:
  // Parses the first frame of a file and restarts the time-code tracking.
  // False when the data is not a DV frame (nothing is set up).
  bool SetupFromFirstFrame(const std::uint8_t* data, std::size_t bytes);
  // Reads the frame's time code and description and returns the pictures to
  // write: 0 to drop the frame, -1 when it is not a DV frame. May move
  // `*data` to the second half of a double frame; on return `frame` describes
  // what is to be written (`frameBytes` never exceeds the sample).
  std::int32_t PrepareFrame(const std::uint8_t** data, std::size_t bytes, bool onePicture);
  // The description of a file about to start.
  void FillInfos(WriterCallback::infos_t& infos, const char16_t* containerName,
                 std::uint32_t audioChannels) const;
  // Reports the position after a sample was written.
  void ReportPosition(std::uint32_t queued);
  // The start and end time codes of the file, at 30 or 25 frames per second.
  void ResolveDVTimecodes();

  qd::dv::DVFrameInfo frame;
  std::uint8_t removePulldown;
  std::uint8_t audioOff;
};

}  // namespace qd::mediaio
