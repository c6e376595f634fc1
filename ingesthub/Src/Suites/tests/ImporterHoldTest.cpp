// The reference a suite call keeps on an importer while a plug-in's thread
// runs the call: when the host lets the importer go during the call, the
// importer ends on the host's releasing thread, never on the plug-in's (its
// end waits for the plug-in's reads, that thread's own among them), and the
// library's last stop waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <thread>
#include <utility>

#include "Hookwell/CallbackInstanceID.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "Suites/SuiteCall.h"

namespace {

// An object counted through its weak reference's block, as the importers
// are. Its end waits (up to 10 s) for `readDone`, as an importer's quiet
// waits for the plug-in's reads, and notes the thread it ran on.
class Counted final : public KWB::IWeakReferenceCapable {
 public:
  Counted(std::shared_future<void> readDone, std::promise<std::thread::id>* ended)
      : block_(KWB::WeakReference::CreateBlock()), readDone_(std::move(readDone)), ended_(ended) {
    block_.Attach(this);
  }
  ~Counted() override {
    readWaited_ = readDone_.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ended_->set_value(readWaited_ ? std::this_thread::get_id() : std::thread::id());
  }
  std::int32_t AddRef() override { return block_.AddStrong(); }
  std::int32_t Release() override {
    const std::int32_t left = block_.ReleaseStrong();
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    *object = nullptr;
    if (iid != KWB::kIID_KWBUnknown && iid != KWB::kIID_IWeakReferenceCapable)
      return KWB::kResult_NoInterface;
    // The next query runs the gate first, still answering with the object.
    if (std::function<void()> gate = std::exchange(gate_, nullptr)) gate();
    AddRef();
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
    return 0;
  }
  KWB::WeakReference GetWeakReference() override { return block_; }
  void SetQueryGate(std::function<void()> gate) { gate_ = std::move(gate); }

 private:
  std::function<void()> gate_;
  KWB::WeakReference block_;
  std::shared_future<void> readDone_;
  std::promise<std::thread::id>* ended_;
  bool readWaited_ = false;
};

struct Case {
  const char* name;
  bool hostLetsGo;  // during the plug-in's call
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ImporterHoldTest : public ::testing::TestWithParam<Case> {};

TEST_P(ImporterHoldTest, TheImporterEndsOffThePluginThreadAndTheLastStopWaitsForIt) {
  std::promise<void> readDone;
  std::promise<std::thread::id> ended;
  std::future<std::thread::id> endedOn = ended.get_future();
  auto host = KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(new Counted(readDone.get_future().share(), &ended));
  KWB::WeakReference weak = KWB::GetWeakReferenceOf(host.Get());

  std::promise<void> kept, hostDone;
  std::thread::id pluginThread;
  std::thread plugin([&] {
    pluginThread = std::this_thread::get_id();
    QV::suites::ImporterHold hold;
    hold.Keep(KWB::InterfaceRef<KWB::KWBUnknown>(host.Get()));
    kept.set_value();
    hostDone.get_future().wait();
    hold.LetGo();
    // The plug-in's read finishes only after its call returned.
    readDone.set_value();
  });
  kept.get_future().wait();
  if (GetParam().hostLetsGo) host.Reset();
  hostDone.set_value();
  plugin.join();

  if (GetParam().hostLetsGo) {
    QV::suites::WaitForImporterReleases();
    ASSERT_EQ(endedOn.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the last stop waited for the importer's end";
    const std::thread::id on = endedOn.get();
    EXPECT_NE(on, std::thread::id()) << "the importer's end waited for the plug-in's read, which never came";
    EXPECT_NE(on, pluginThread);
  } else {
    QV::suites::WaitForImporterReleases();
    EXPECT_FALSE(weak.Expired()) << "the host's reference keeps the importer";
    EXPECT_EQ(endedOn.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    host.Reset();
    EXPECT_TRUE(weak.Expired());
    EXPECT_EQ(endedOn.get(), std::this_thread::get_id()) << "the host's own last reference ends it at once";
  }
}

INSTANTIATE_TEST_SUITE_P(HostLetsGoOrKeeps, ImporterHoldTest,
                         ::testing::Values(Case{"HostLetsGoDuringTheCall", true}, Case{"HostKeepsIt", false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A plug-in's call looks the importer up by its id while the host lets go
// of it and the library's last stop begins: the lookup's reference is the
// importer's last from then on, and the stop waits for the importer's end
// however early in the call the host let go.
TEST(ImporterHoldLookupTest, TheLastStopWaitsForAnImporterALookupHolds) {
  std::promise<void> readDone, inLookup, lookupGoesOn;
  std::promise<std::thread::id> ended;
  std::future<std::thread::id> endedOn = ended.get_future();
  auto* counted = new Counted(readDone.get_future().share(), &ended);
  auto host = KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(counted);
  const std::int32_t id = QV::CreateUniqueCallbackInstanceID(host);
  std::shared_future<void> goesOn = lookupGoesOn.get_future().share();
  counted->SetQueryGate([&inLookup, goesOn] {
    inLookup.set_value();
    goesOn.wait();
  });

  std::thread plugin([&] {
    QV::suites::ImporterHold hold;
    // Not an importer: the answer is null, and the hold keeps the object
    // for the length of the call all the same.
    EXPECT_EQ(QV::suites::FindImporter(id, hold), nullptr);
    EXPECT_NE(hold.Get(), nullptr);
    hold.LetGo();
    readDone.set_value();
  });
  inLookup.get_future().wait();
  ASSERT_TRUE(QV::RemoveIDFromInstanceIDMap(id));
  host.Reset();
  std::future<bool> stop = std::async(std::launch::async, [&endedOn] {
    QV::suites::WaitForImporterReleases();
    return endedOn.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  // A stop that does not count the lookup ends at once; one that does ends
  // only after the call.
  const bool endedDuringTheLookup =
      stop.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
  lookupGoesOn.set_value();
  plugin.join();
  EXPECT_FALSE(endedDuringTheLookup);
  EXPECT_TRUE(stop.get()) << "the last stop waited for the importer's end";
  EXPECT_NE(endedOn.get(), std::thread::id()) << "the importer's end waited for the plug-in's read";
}

}  // namespace
