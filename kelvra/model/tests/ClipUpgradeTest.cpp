/*
 * Checks how clips take over property sets of the previous format. A test fills a raw property set
 * with old names and times in seconds, and building a clip on it runs the upgrade. The test then
 * looks at both the clip's getters and the set, since converted properties have to disappear from
 * it. The last test does the same for a whole bin, where the clips also need distinct identities
 * to become separate database rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "base/ByteOrder.h"
#include "framework/property/TypeIds.h"
#include "model/CClipBin.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

using namespace cliptest;
using qd::property::IPropertySet;

void SetSeconds(IPropertySet* set, const char* name, double seconds) {
  set->SetProp(qd::property::kTypeFloat64, 0, QDGetAtom(name), &seconds, 8);
}

// The size is in bytes without a terminator: "Shot 1.avi" has 10 units and is stored as 20 bytes.
void SetText(IPropertySet* set, const char* name, const std::u16string& text) {
  set->SetProp(qd::property::kTypeWcString, 0, QDGetAtom(name), text.data(),
               static_cast<std::int32_t>(2 * text.size()));
}

bool Has(IPropertySet* set, const char* name) {
  std::int32_t position = 0, count = 0;
  return set->FindProp(QDGetAtom(name), &position, &count) == 0;
}

// A previous-format record: times as 64-bit float seconds.
void AppendOldRecord(IPropertySet* set, const char* name, std::int32_t index, std::uint32_t type,
                     double start, double end, const std::u16string& text) {
  // The zeros fill the gap after the type and terminate the text. The 264 bytes from offset 32 on
  // hold up to 131 units and a terminator, and longer text would run off the array.
  std::uint8_t bytes[296] = {};
  base::bytes::PutLE32(bytes, type);
  // memcpy takes the bit pattern of each double, and PutLE64 then fixes the byte order whatever
  // the machine's own is.
  std::uint64_t bits;
  std::memcpy(&bits, &start, 8);
  base::bytes::PutLE64(bytes + 8, bits);
  std::memcpy(&bits, &end, 8);
  base::bytes::PutLE64(bytes + 16, bits);
  const double intensity = 0.25;
  std::memcpy(&bits, &intensity, 8);
  base::bytes::PutLE64(bytes + 24, bits);
  for (std::size_t i = 0; i < text.size(); ++i) base::bytes::PutLE16(bytes + 32 + 2 * i, text[i]);
  // Records of one name are told apart by their index, and the upgrade has to keep that order.
  set->SetProp(qd::property::kTypeData, index, QDGetAtom(name), bytes, 296);
}

TEST(ClipUpgrade, PreviousFormatTimesAndAlerts) {
  IPropertySet* set = qd::property::CreatePropertySet();
  // The other times can be converted only with a frame duration present. 0.04 s become 10160640000
  // ticks.
  SetSeconds(set, "FrameDuration", 0.04);
  SetSeconds(set, "Duration", 10.0);
  SetSeconds(set, "StartTime", 3600.5);
  SetSeconds(set, "BaseTimeCode", 2.0);
  set->SetProp(qd::property::kTypeFloat64, 0, QDGetAtom("FrameRate"), "\0\0\0\0\0\0\0\0", 8);
  for (int i = 0; i < 5; ++i)
    AppendOldRecord(set, "Defects", i, static_cast<std::uint32_t>(i), i + 1.01, i + 2.0, u"");
  AppendOldRecord(set, "UserDefects", 0, 12, 1.0, 1.04, u"note \u00e9");
  // The clip is built on the test's own set, so the upgrade is finished here and its traces can be
  // read from the set.
  const CClipInfoPtr clip = MakeClip(nullptr, set);
  EXPECT_EQ(clip->GetFrameDuration(), 10160640000);
  // 250 frames and one more: 2540160000000 + 10160640000.
  EXPECT_EQ(clip->GetDuration(), 2550320640000) << "10 s aligned to a frame, plus one frame";
  // 3600.5 s are 90012.5 frames. The half frame survives, so unlike the duration the start time is
  // not aligned to a frame.
  EXPECT_EQ(clip->GetStartTime(), 914584608000000);
  // An upgraded base timecode is 2 s in ticks, whereas one loaded from a clip row is in whole
  // seconds.
  EXPECT_EQ(clip->GetBaseTimeCode(), 508032000000) << "ticks";
  for (const char* gone :
       {"FrameDuration", "Duration", "StartTime", "BaseTimeCode", "FrameRate", "Defects", "UserDefects"})
    EXPECT_FALSE(Has(set, gone)) << gone;
  ASSERT_EQ(clip->Defects().Count(), 5);
  for (int i = 0; i < 5; ++i) {
    qd::ctrl::AnalyzerDefect d;
    ASSERT_TRUE(clip->Defects().Read(i, d));
    EXPECT_EQ(d.type, static_cast<std::uint32_t>(i)) << "same order";
    // 1.01 s are 25.25 frames, which become frame 25.
    EXPECT_EQ(d.start, (i + 1) * 254016000000) << "1.01 s lands on the frame at 1 s";
    EXPECT_EQ(d.intensity, 0.25);
  }
  std::u16string text;
  // The lookup goes by start tick, here exactly 1 s.
  ASSERT_TRUE(clip->FindUserDefectAt(254016000000, text));
  EXPECT_EQ(text, u"note \u00e9");
  set->Release();
}

TEST(ClipUpgrade, NamesAndWhatIsLeftAlone) {
  struct Case {
    const char16_t* extension;
    const char16_t* clipName;
  };
  // The extension is removed from the clip name only when its case matches as well: ".AVI" does
  // not match "Shot 1.avi", so the whole name stays.
  for (const Case& c : {Case{u".avi", u"Shot 1"}, Case{u".AVI", u"Shot 1.avi"}}) {
    IPropertySet* set = qd::property::CreatePropertySet();
    SetText(set, "Name", u"Shot 1.avi");
    SetText(set, "Extension", c.extension);
    SetSeconds(set, "StartTime", 5.0);  // without FrameDuration: left alone
    const CClipInfoPtr clip = MakeClip(nullptr, set);
    EXPECT_EQ(clip->GetFileName(), u"Shot 1.avi");
    EXPECT_EQ(clip->GetClipName(), c.clipName);
    EXPECT_FALSE(Has(set, "Name"));
    EXPECT_TRUE(Has(set, "StartTime"));
    // The old start time stays in the set under its old name and does not reach the clip.
    EXPECT_EQ(clip->GetStartTime(), 0);
    set->Release();
  }
  // A new clip is unchanged by the upgrade: its set holds the table alone.
  const CClipInfoPtr clip = MakeClip();
  // A property left behind or added by the upgrade would change this count.
  EXPECT_EQ(clip->GetPropertySet()->GetPropCount(), 50);
}

}  // namespace

namespace {

// A bin of the previous format whose clip sets have no identity, or one
// another clip of the bin has: each converted clip is a database row of its
// own, and a clip's own identity is kept.
TEST(ClipUpgrade, ConvertedClipsOfABinHaveIdentitiesOfTheirOwn) {
  FreshUndo fresh;
  TestHost host;
  IPropertySet* bin = qd::property::CreatePropertySet();
  // The first clip owns {KEPT} and the third repeats it. The other two get no GUID property at
  // all.
  const std::u16string identities[] = {u"{KEPT}", u"", u"{KEPT}", u""};
  for (std::int32_t i = 0; i < 4; ++i) {
    IPropertySet* clip = qd::property::CreatePropertySet();
    if (!identities[i].empty()) SetText(clip, "GUID", identities[i]);
    bin->SetProp(qd::property::kTypePropertySet, i, QDGetAtom("Clip", true), &clip,
                 qd::property::kPointerValueSize);
    // The local reference is given up once the clip's set is in the bin's set. The bin's set is
    // released in the same way after the CClipBin is built.
    clip->Release();
  }
  const std::string folder = kelvra::testkit::TempPath("converted");
  kelvra::ui::CClipBin converted(bin, yulcore::ToUTF16(folder), u"{PROJECT}");
  bin->Release();
  ASSERT_EQ(converted.GetClipCount(), 4);
  std::set<std::u16string> seen;
  for (std::int32_t i = 0; i < 4; ++i) {
    // Read from the row struct and not from the property, because this is the value that has to be
    // unique in the database.
    const std::u16string guid = converted.GetClipAt(i)->GetClipsTblStruct().clip_guid;
    EXPECT_FALSE(guid.empty()) << i;
    // insert reports false for a value already in the set, so a repeated identity fails here.
    EXPECT_TRUE(seen.insert(guid).second) << i;
  }
  // Of two clips with the same identity, the first in order keeps it.
  EXPECT_EQ(converted.GetClipAt(0)->GetGUID(), u"{KEPT}");
}

}  // namespace
