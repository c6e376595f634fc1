#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace framesmith_test {

// ffmpeg's frames of a 24-frame 320 x 240 testsrc2 at 23.976 in raw BGRA,
// after `filters`. The frames are BGRA before the filters, so telecined
// fields are copied whole (4:2:0 chroma would mix the two fields of a frame).
inline std::vector<std::uint8_t> FfmpegFilmFrames(const std::string& name, const std::string& filters) {
  const std::string path = kelvra::testkit::TempPath(name + ".bgra");
  int status = 0;
  kelvra::testkit::RunTool("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=24000/1001 -vf " +
                               kelvra::testkit::Quote("trim=end_frame=24,format=bgra" + filters) +
                               " -pix_fmt bgra -f rawvideo -y " + kelvra::testkit::Quote(path),
                           &status);
  EXPECT_EQ(status, 0);
  return kelvra::testkit::ReadBytes(path);
}

}  // namespace framesmith_test
