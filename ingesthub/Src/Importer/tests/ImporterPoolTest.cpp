/*
 * Checks how the importer pool matches, hands out and forgets objects, with scripted fake objects
 * in place of real importers. A helper adds each fake under a path with the settings it settled
 * on, the settings asked for, an option and a byte. The tests then look objects up and compare
 * both the object found and the in-out arguments. The tests use different paths, so the entries of
 * one do not disturb the counts of the other.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeImporterObject.h"
#include "Importer/ImporterPool.h"

namespace {

using ingesthub_testing::FakeImporterObject;
using ingesthub_testing::FakeImporterScript;

YW::BinaryData Bytes(const char* text) {
  return *text == 0 ? YW::BinaryData() : YW::BinaryData(text, static_cast<std::int32_t>(std::strlen(text)));
}

// A pooled object of `path`, made with `requested` and settled on `current`.
KWB::InterfaceRef<QV::IImporterObject> Pool(QV::ImporterPool& pool,
                                            const std::shared_ptr<FakeImporterScript>& script,
                                            const std::u16string& path, const char* current,
                                            const char* requested, std::uint8_t byte) {
  auto object = FakeImporterObject::Make(script);
  object->SetMediaPath(path);
  pool.Add(KWB::InterfaceRef<KWB::KWBUnknown>(object.Get()), Bytes(current), Bytes(requested),
           {{u"byte", std::u16string(1, char16_t(u'0' + byte))}}, byte);
  return object;
}

TEST(ImporterPool, FindsByTheSettingsAnObjectSettledOnOrWasAskedFor) {
  auto pool = QV::ImporterPool::Instance();
  auto script = std::make_shared<FakeImporterScript>();
  // These references must outlive the lookups, because the pool keeps no object alive.
  const auto settledFromNothing = Pool(*pool, script, u"/p/a.mov", "D", "", 1);
  const auto settledFromR = Pool(*pool, script, u"/p/b.mov", "D", "R", 2);

  struct Case {
    std::u16string path;
    const char* asked;
    QV::IImporterObject* found;
    const char* dataAfter;
  };
  const Case cases[] = {
      {u"/p/a.mov", "D", settledFromNothing.Get(), "D"},
      {u"/p/a.mov", "", nullptr, ""},  // made from no settings, but settled on D
      {u"/p/b.mov", "D", settledFromR.Get(), "D"},
      {u"/p/b.mov", "R", settledFromR.Get(), "D"},  // the caller gets the settled settings
      {u"/p/b.mov", "X", nullptr, "X"},
      {u"/p/c.mov", "D", nullptr, "D"},
  };
  for (const Case& c : cases) {
    YW::BinaryData data = Bytes(c.asked);
    QV::ImporterOptions options{{u"caller", u"own"}};
    // Neither entry was added with 9, so a 9 after the call shows that a miss left the byte alone,
    // while a hit gives 1 or 2.
    std::uint8_t byte = 9;
    const auto found = pool->Find(c.path, &data, &options, &byte);
    const std::string label = std::string(c.path.begin(), c.path.end()) + " asked " + c.asked;
    EXPECT_EQ(static_cast<void*>(found.Get()),
              c.found != nullptr ? static_cast<KWB::KWBUnknown*>(c.found) : nullptr)
        << label;
    EXPECT_EQ(data.Bytes(), Bytes(c.dataAfter).Bytes()) << label;
    EXPECT_EQ(byte, c.found == nullptr ? 9 : (c.found == settledFromR.Get() ? 2 : 1)) << label;
    // A hit replaces the caller's options with those of the entry, so the caller's own key goes; a
    // miss keeps it.
    EXPECT_EQ(options.count(u"caller"), c.found == nullptr ? 1u : 0u) << label;
  }
}

TEST(ImporterPool, HoldsNoObjectAliveAndForgetsTheGone) {
  auto pool = QV::ImporterPool::Instance();
  auto script = std::make_shared<FakeImporterScript>();
  auto first = Pool(*pool, script, u"/p/d.mov", "", "", 0);
  auto second = Pool(*pool, script, u"/p/d.mov", "", "", 0);
  EXPECT_EQ(pool->EntryCount(u"/p/d.mov"), 2u);
  // Drops the last reference to the first object. Both entries match the lookup below, so it has
  // to pass over the dead one to return the second.
  first = {};
  EXPECT_EQ(script->alive, 1);

  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t byte = 0;
  EXPECT_EQ(static_cast<void*>(pool->Find(u"/p/d.mov", &data, &options, &byte).Get()),
            static_cast<KWB::KWBUnknown*>(second.Get()));
  EXPECT_EQ(pool->EntryCount(u"/p/d.mov"), 1u) << "the dead entry met on the way went";
  // Remove clears the entry although its object is still alive.
  pool->Remove(u"/p/d.mov");
  EXPECT_EQ(pool->EntryCount(u"/p/d.mov"), 0u);
}

}  // namespace
