// Fuzz harness: the XMP packet of a clip (as a project stores it, or as a
// media file or its sidecar brings it) made into the clip's properties: its
// texts and numbers, its creation date, its in and out points and the
// comment markers of its "Alerts" track. What the packet gives must obey the
// clip's own rules (points inside the clip and in order, markers one frame
// long), and the packet the clip writes from them must give the same clip
// again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/testkit/ClipTestSupport.h"
#include "testing/FuzzCheck.h"
#include "yulmediatypes/TickTime.h"

namespace {

using kelvra::ui::CClipInfo;
using kelvra::ui::CClipInfoPtr;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kFrame = kSecond / 25;
constexpr std::int64_t kDuration = 10 * kSecond;

struct Marker {
  std::int64_t start, end;
  std::u16string text;
  bool operator==(const Marker&) const = default;
};

std::vector<Marker> Markers(const CClipInfo& clip) {
  std::vector<Marker> out;
  const auto& notes = clip.UserDefects();
  for (std::int32_t i = 0; i < notes.Count(); ++i) {
    qd::ctrl::AnalyzerDefect d;
    KELVRA_FUZZ_CHECK(notes.Read(i, d));
    std::u16string text;
    clip.FindUserDefectAt(d.start, text);
    out.push_back({d.start, d.end, text});
  }
  return out;
}

CClipInfoPtr ClipFromPacket(cliptest::TestHost& host, const std::string& packet) {
  CClipInfoPtr clip = cliptest::MakeClip(&host);
  clip->SetFrameDuration(kFrame);
  clip->SetDuration(kDuration);
  clip->SetStartTime(3600 * kSecond);
  KELVRA_FUZZ_CHECK(clip->InitializeXMP(nullptr, packet, true) == 0);
  clip->ReadUserDefectsFromXMP();
  return clip;
}

// The rules a clip keeps whatever its packet said.
void CheckRules(const CClipInfo& clip) {
  const std::int64_t in = clip.GetVideoInPoint(), out = clip.GetVideoOutPoint();
  const std::int64_t invalid = yulmediatypes::kTime_Invalid;
  if (in != invalid) KELVRA_FUZZ_CHECK(in >= 0 && in < kDuration);
  if (out != invalid) KELVRA_FUZZ_CHECK(out >= 0 && out < kDuration);
  if (in != invalid && out != invalid) KELVRA_FUZZ_CHECK(in <= out);
  for (const Marker& m : Markers(clip)) KELVRA_FUZZ_CHECK(m.end == m.start + kFrame);
  // Dates the date library cannot hold have no distance; none throws.
  CClipInfo::SecondsFromNow(clip.GetCreationTime());
  clip.GetInPointTimecode();
  clip.GetOutPointTimecode();
  clip.GetDurationTimecode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static cliptest::TestHost host;
  const cliptest::FreshUndo fresh;
  const std::string packet(reinterpret_cast<const char*>(data), size);
  const CClipInfoPtr clip = ClipFromPacket(host, packet);
  CheckRules(*clip);

  clip->StoreXMPBlob(false);
  const std::string written = clip->GetXMPPacketForSave();
  const CClipInfoPtr again = ClipFromPacket(host, written);
  CheckRules(*again);
  KELVRA_FUZZ_CHECK(again->GetClipName() == clip->GetClipName());
  KELVRA_FUZZ_CHECK(again->GetScene() == clip->GetScene());
  KELVRA_FUZZ_CHECK(again->GetTake() == clip->GetTake());
  KELVRA_FUZZ_CHECK(again->GetNote() == clip->GetNote());
  KELVRA_FUZZ_CHECK(again->GetDeviceName() == clip->GetDeviceName());
  KELVRA_FUZZ_CHECK(again->GetShotSize() == clip->GetShotSize());
  KELVRA_FUZZ_CHECK(again->GetProjectName() == clip->GetProjectName());
  KELVRA_FUZZ_CHECK(again->GetGoodFlag() == clip->GetGoodFlag());
  KELVRA_FUZZ_CHECK(again->GetRating() == clip->GetRating());
  KELVRA_FUZZ_CHECK(again->GetVideoInPoint() == clip->GetVideoInPoint());
  KELVRA_FUZZ_CHECK(again->GetVideoOutPoint() == clip->GetVideoOutPoint());
  const XMP_DateTime a = clip->GetCreationTime(), b = again->GetCreationTime();
  KELVRA_FUZZ_CHECK(kelvra::ui::EncodeXMPDateTime(a) == kelvra::ui::EncodeXMPDateTime(b));
  KELVRA_FUZZ_CHECK(Markers(*again) == Markers(*clip));
  host.posted.clear();
  host.indexed.clear();
  return 0;
}
