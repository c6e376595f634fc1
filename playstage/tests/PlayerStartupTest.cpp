/*
 * Tests how the player library starts and stops, and what exists in between: its station, its call
 * queue, its player factory class and its console commands. Initialize and Shutdown are counted,
 * so the tests pair them and look at the state after each step. The console tests go one layer
 * further, through the preference store that the commands write to.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "Chimeworks/Chimeworks.h"
#include "IPlayerFactory.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBMessaging/Station.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerHost.h"
#include "Stackroot/PreferenceStore.h"
#include "yulcore/Console.h"

namespace {

using playstage_test::PlayerHost;

// Counts its runs in the test's own variable, which must outlive the call. The counter is atomic
// because the queue may run the call on another thread.
class RanCall : public QV::DeferredCallBase {
 public:
  explicit RanCall(std::atomic<int>& ran) : ran_(ran) {}
  void Execute() override { ++ran_; }
  // Never the same as another call, so it can't be taken for a duplicate of one already queued.
  bool IsSameCall(const DeferredCallBase&) const override { return false; }

 private:
  std::atomic<int>& ran_;
};

using PlayerStartup = PlayerHost;

// Walks the count 0, 1, 2, 1, 0. Station, queue and player list must survive the step from 2 to 1
// and go only with the step to 0.
TEST_F(PlayerStartup, OnlyTheLastBalancingShutdownTearsDown) {
  // The audio library may have been started already by others, so its count is compared with this
  // value and not with zero.
  const std::int32_t audioStarts = QV::Chimeworks::StartCount();
  QV::playstage::Initialize();
  const std::int32_t audioStartsOnce = QV::Chimeworks::StartCount();
  // Only greater, not exactly one more: the first start may bring in further users of the audio
  // library.
  EXPECT_GT(audioStartsOnce, audioStarts);
  QV::playstage::Initialize();
  EXPECT_EQ(QV::playstage::StartCount(), 2);
  EXPECT_EQ(QV::Chimeworks::StartCount(), audioStartsOnce + 1);  // every start starts the audio library
  EXPECT_TRUE(KWB::StationRegistry::IsStationRegistered(QV::kPlayerStartStationID));
  QV::playstage::Shutdown();
  EXPECT_TRUE(KWB::StationRegistry::IsStationRegistered(QV::kPlayerStartStationID));
  EXPECT_FALSE(QV::PlayModuleThreadQueue::Instance()->IsStopped());
  EXPECT_TRUE(QV::GetQuietablePlayerListSingleton());  // the import side holds the player list
  QV::playstage::Shutdown();
  EXPECT_EQ(QV::playstage::StartCount(), 0);
  EXPECT_EQ(QV::Chimeworks::StartCount(), audioStarts);
  EXPECT_FALSE(KWB::StationRegistry::IsStationRegistered(QV::kPlayerStartStationID));
  EXPECT_TRUE(QV::PlayModuleThreadQueue::Instance()->IsStopped());
  EXPECT_FALSE(QV::GetQuietablePlayerListSingleton());
  // The class registration outlives the stop.
  EXPECT_TRUE(KWB::CreateClassInstanceRef(QV::kPlayerFactoryClassID));
  // A stop with nothing started changes nothing.
  QV::playstage::Shutdown();
  EXPECT_EQ(QV::playstage::StartCount(), 0);
  EXPECT_EQ(QV::kPlayerStartStationID.str(), "QV.Player.PlayerStartStation");
  EXPECT_EQ(QV::kStopPlaybackOnAppSuspendedKey.str(), "QV.Player.StopPlaybackOnAppSuspended");
}

// A full stop leaves the queue stopped, and a new start must make it accept and run calls again.
TEST_F(PlayerStartup, RestartAfterFullShutdownRunsCallsAgain) {
  QV::playstage::Initialize();
  QV::playstage::Shutdown();
  QV::playstage::Initialize();
  std::atomic<int> ran{0};
  auto queue = QV::PlayModuleThreadQueue::Instance();
  EXPECT_FALSE(queue->IsStopped());
  queue->Enqueue(std::make_shared<RanCall>(ran));
  // The counter is read straight after this, so the queued call must have run by the time Reset
  // returns.
  QV::playstage::Reset();
  EXPECT_EQ(ran.load(), 1);
  QV::playstage::Shutdown();
}

TEST_F(PlayerStartup, ClassPlayerFactoryAnswersTheFactoryInterface) {
  QV::playstage::Initialize();
  KWB::InterfaceRef<KWB::KWBUnknown> object = KWB::CreateClassInstanceRef(QV::kPlayerFactoryClassID);
  ASSERT_TRUE(object);
  EXPECT_EQ(KWB::ClassFactory::GetClassName(QV::kPlayerFactoryClassID), "PlayerFactory");
  void* factory = nullptr;
  EXPECT_EQ(object->QueryInterface(QV::kIID_IPlayerFactory, &factory), 0);
  ASSERT_NE(factory, nullptr);
  // A successful QueryInterface hands out a reference of its own, which has to be given back here.
  static_cast<QV::IPlayerFactory*>(factory)->Release();
  void* none = nullptr;
  EXPECT_EQ(object->QueryInterface(QV::kIID_IPlayerModule, &none), KWB::kResult_NoInterface);
  EXPECT_EQ(none, nullptr);
  QV::playstage::Shutdown();
}

// The word is matched by case: "ON" stores false, as does no word at all. The cases run in order,
// so the true stored by the first makes the false of the second a visible change.
TEST_F(PlayerStartup, ConsoleCommandsStoreTheirSwitchAndSayIt) {
  QV::playstage::Initialize();
  struct Case {
    const char16_t* line;
    const char16_t* key;
    bool stored;
    const char* text;
  };
  const Case cases[] = {
      {u"QV.StopRT on", u"QV.VideoPlayer.DoSuppressRTSegmentGeneration", true,
       "StopRT is on.  No video segments will be created.\n"},
      {u"QV.StopRT ON", u"QV.VideoPlayer.DoSuppressRTSegmentGeneration", false,
       "StopRT is off.  Video segments are created.\n"},
      {u"QV.StopRT", u"QV.VideoPlayer.DoSuppressRTSegmentGeneration", false,
       "StopRT is off.  Video segments are created.\n"},
      {u"QV.VideoSegmentDisplay on", u"QV.VideoPlayer.DoVideoSegmentDisplay", true,
       "VideoSegmentDisplay is on.\n"},
      {u"QV.VideoSegmentDisplay off", u"QV.VideoPlayer.DoVideoSegmentDisplay", false,
       "VideoSegmentDisplay is off.\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_TRUE(yulcore::console::ExecuteCommand(c.line, out));
    EXPECT_EQ(out.str(), c.text);
    JQ::SerializedValue stored;
    ASSERT_EQ(JQ::ThePreferenceStore()->GetValue(c.key, &stored), 0);
    EXPECT_EQ(stored.type, "bool");
    // The opposite value is passed as the default, so a preference that was never stored fails the
    // check.
    EXPECT_EQ(JQ::GetBoolPreference(c.key, !c.stored), c.stored) << yulcore::ToUTF8(c.line);
  }
  QV::playstage::Shutdown();
}

// With the preference store gone the command throws before it prints, so the user isn't told of a
// switch that wasn't stored.
TEST_F(PlayerStartup, ConsoleCommandWithoutBackEndThrowsAndSaysNothing) {
  QV::playstage::Initialize();
  JQ::Shutdown();
  std::ostringstream out;
  EXPECT_THROW(yulcore::console::ExecuteCommand(u"QV.StopRT on", out), KWB::NullInterfaceException);
  EXPECT_TRUE(out.str().empty());
  // Brings the store back before the player library shuts down and for the tests that follow.
  JQ::Initialize();
  QV::playstage::Shutdown();
}

// The same code as when the installed plug-ins are all tied to specific types.
TEST_F(PlayerStartup, NoPlayerIsAvailableWithoutPlugIns) {
  StartHost();
  EXPECT_EQ(static_cast<std::uint32_t>(QV::playstage::PlayerAvailable()), 0xA0070190u);
}

}  // namespace
