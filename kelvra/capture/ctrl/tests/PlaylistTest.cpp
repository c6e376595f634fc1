// The ramp playlist: where a running item plays after some elapsed time,
// and what its play record says.
#include <gtest/gtest.h>

#include "capture/ctrl/Playlist.h"

namespace qd::ctrl {
namespace {

TEST(RampPlaylistTest, ThePositionHoldsAtTheLimitAndTheRecordCountsDownPastIt) {
  const struct {
    std::int64_t start, limit;
    double rate;
    std::int64_t elapsed, position, recordPosition, remaining;
  } cases[] = {
      {1000, 100, 1.0, 150, 1100, 1150, -50},  // held at the limit; the record runs on
      {1000, 100, 1.0, 40, 1040, 1040, 60},
      {1000, 0, 0.0, 500, 1000, 1000, -500},  // a positioning: the frame at the start
      {0, 100, 2.0, 50, 100, 100, 50},
      {0, 100, 0.5, 3, 1, 1, 97},  // products truncate toward zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.limit << " " << c.rate << " " << c.elapsed);
    auto* ramp = new RampPlaylist(c.start, c.limit, c.rate);
    EXPECT_EQ(ramp->GetLimit(), c.limit);
    EXPECT_EQ(ramp->GetPosition(c.elapsed), c.position);
    PlayRecord record;
    ramp->GetState(c.elapsed, &record);
    EXPECT_EQ(record.position, c.recordPosition);
    EXPECT_EQ(record.end, c.remaining);
    EXPECT_EQ(record.rate, c.rate);
    ramp->Release();
  }
  auto* ramp = new RampPlaylist(5, 100, 1.0);
  testing::internal::CaptureStdout();
  ramp->Print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ramp(5, 1.000000, 100)");
  ramp->Release();
}

}  // namespace
}  // namespace qd::ctrl
