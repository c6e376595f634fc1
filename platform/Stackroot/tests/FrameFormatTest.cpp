// A frame format hashes to the same frame-cache key in every run, however the
// memory it was built in looked before.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "KWBFoundation/MixHash.h"
#include "Stackroot/FrameFormat.h"

namespace JQ {
namespace {

KWB::HashValue KeyOf(const FrameFormat& format) {
  KWB::HashValue key;
  key.AddByteCount(sizeof format);
  KWB::MixHash::MixInData(key, &format, sizeof format);
  return key;
}

void Fill(FrameFormat& format) {
  format.pixelFormat = {0x41524742, 0x10};
  format.rect = {0, 0, 720, 480};
  format.pixelAspectRatio = yulmediatypes::kPixelAspectRatio_DVNTSC;
  format.fieldType = yulmediatypes::kFieldType_LowerFirst;
  format.renderQuality = yulmediatypes::kRenderQuality_Full;
}

TEST(FrameFormat, EqualFormatsGiveOneKeyInEveryRun) {
  // Built in memory full of leftovers, default-constructed and value-initialised.
  alignas(FrameFormat) unsigned char dirty[2][sizeof(FrameFormat)];
  std::memset(dirty[0], 0xAB, sizeof dirty[0]);
  std::memset(dirty[1], 0x5C, sizeof dirty[1]);
  FrameFormat* a = new (dirty[0]) FrameFormat;
  FrameFormat* b = new (dirty[1]) FrameFormat{};
  const FrameFormat zero{};
  EXPECT_EQ(std::memcmp(a, &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(b, &zero, sizeof zero), 0);
  Fill(*a);
  Fill(*b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(KeyOf(*a), KeyOf(*b));

  // The key, frozen: the 40 bytes as python3's struct packs the fields
  // ('<2I4i2i2I'), mixed by python3-xxhash. A field moved, a padding byte or
  // a member left uninitialised changes it.
  const KWB::HashValue key = KeyOf(*a);
  EXPECT_EQ(key.words[0], 0x67ffce79u);
  EXPECT_EQ(key.words[1], 0x990f0219u);
  EXPECT_EQ(key.words[2], 0x391d1e99u);
  EXPECT_EQ(key.words[3], 40u);

  // Any field that differs gives another key.
  FrameFormat other = *a;
  other.renderQuality = yulmediatypes::kRenderQuality_Reduced;
  EXPECT_FALSE(KeyOf(other) == key);
  other = *a;
  other.rect.bottom = 486;
  EXPECT_FALSE(KeyOf(other) == key);
}

}  // namespace
}  // namespace JQ
