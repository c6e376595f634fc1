// The reference a suite call keeps on an importer while a plug-in's thread
// runs the call: when the host lets the importer go during the call, the
// importer ends on the host's releasing thread, never on the plug-in's (its
// end waits for the plug-in's reads, that thread's own among them), and the
// library's last stop waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <thread>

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
    AddRef();
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
    return 0;
  }
  KWB::WeakReference GetWeakReference() override { return block_; }

 private:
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

}  // namespace
