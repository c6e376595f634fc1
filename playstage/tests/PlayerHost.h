#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Hookwell/Hookwell.h"
#include "IPlayerFactory.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/RefCounted.h"
#include "KWBMessaging/Station.h"
#include "LoggingPlayer.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerMessages.h"
#include "PlayerSDK.h"
#include "ReferencePlayer.h"
#include "Stackroot/Backend.h"
#include "Stackroot/PlayerStartGate.h"
#include "Stackroot/ProjectSettings.h"
#include "VideoPlayerProxy.h"
#include "hostsuites/HostSuites.h"
#include "playstage.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

namespace playstage_test {

// Runs a function on the work queue's thread.
class FunctionCall : public QV::DeferredCallBase {
 public:
  explicit FunctionCall(std::function<void()> body) : body_(std::move(body)) {}
  void Execute() override { body_(); }
  bool IsSameCall(const DeferredCallBase&) const override { return false; }

 private:
  std::function<void()> body_;
};

// The player factory, as a host finds it: the class "PlayerFactory".
inline KWB::InterfaceRef<QV::IPlayerFactory> Factory() {
  KWB::InterfaceRef<KWB::KWBUnknown> object = KWB::CreateClassInstanceRef(QV::kPlayerFactoryClassID);
  void* factory = nullptr;
  if (!object || object->QueryInterface(QV::kIID_IPlayerFactory, &factory) != 0) return {};
  return KWB::InterfaceRef<QV::IPlayerFactory>::Adopt(static_cast<QV::IPlayerFactory*>(factory));
}

// The proxy behind a player the factory made; empty for none.
inline KWB::InterfaceRef<QV::VideoPlayerProxy> ProxyOf(const KWB::InterfaceRef<QV::IPlayer>& player) {
  if (!player) return {};
  void* proxy = nullptr;
  EXPECT_EQ(player->QueryInterface(QV::kCLSID_VideoPlayerProxy, &proxy), 0);
  return KWB::InterfaceRef<QV::VideoPlayerProxy>::Adopt(
      static_cast<QV::VideoPlayerProxy*>(static_cast<QV::IPlayer*>(proxy)));
}

// A 25 fps player of `segments` ten seconds long with a frame of `frame`
// and pixels of `aspect` (project settings of that frame), made by the
// factory, as its proxy.
inline KWB::InterfaceRef<QV::VideoPlayerProxy> CreateSegmentsPlayer(
    const yulcore::utility::Guid& module, const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
    const KWB::InterfaceRef<KWB::KWBUnknown>& sound, const YW::Rect& frame,
    const yulmediatypes::PixelAspectRatio& aspect = yulmediatypes::kPixelAspectRatio_Square) {
  auto settings = KWB::InterfaceRef<JQ::ProjectSettings>(new JQ::ProjectSettings);
  settings->frame = frame;
  KWB::InterfaceRef<QV::IPlayer> player;
  EXPECT_EQ(Factory()->CreatePlayerForVideoSegments(
                &player, module, segments, sound, {}, yulmediatypes::FrameRate(25, 1),
                10 * yulmediatypes::kTicksPerSecond, frame, aspect,
                KWB::InterfaceRef<JQ::IProjectSettings>(settings.Get()), 0, false),
            0);
  return ProxyOf(player);
}

// The segments of one clip, as far as a player's creation looks at them.
class ClipSegments final : public KWB::RefCounted<JQ::IVideoSegments> {
 public:
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
};

// A start gate a host creates players with: it answers as told, fills the
// token with `token`, and keeps the clients it was asked for and the tokens
// handed back. Used from the worker thread and read by the test once the
// queue is flushed.
class StartGate final : public KWB::RefCounted<JQ::IPlayerStartGate> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown && iid != JQ::kIID_IPlayerStartGate) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    *object = static_cast<JQ::IPlayerStartGate*>(this);
    AddRef();
    return 0;
  }
  bool AcquireGate(const KWB::InterfaceRef<JQ::IDataLockClient>& client, std::int32_t* slot) override {
    std::lock_guard<std::mutex> hold(lock);
    clients.push_back(client);
    *slot = token;
    return allow;
  }
  void ReleaseGate(std::int32_t value) override {
    std::lock_guard<std::mutex> hold(lock);
    releases.push_back(value);
  }

  std::mutex lock;
  bool allow = true;
  std::int32_t token = 0;
  std::vector<KWB::InterfaceRef<JQ::IDataLockClient>> clients;
  std::vector<std::int32_t> releases;
};

// What a host hears on a player's station, by message name.
class StationLog : public KWB::Listener {
 public:
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    const KWB::MessageID id = message.GetMessageID();
    if (id == QV::PlayerIsPrerollingMessage::ID()) entries.push_back("prerolling");
    if (id == QV::PlayerIsPlayingMessage::ID()) entries.push_back("playing");
    if (id == QV::PlayerIsRecordingMessage::ID()) entries.push_back("recording");
    if (id == QV::PlayerIsScrubbingMessage::ID()) entries.push_back("scrubbing");
    if (id == QV::PlayerStoppedScrubbingMessage::ID()) entries.push_back("stopped scrubbing");
    if (id == QV::PlayerCannotRecordMessage::ID()) entries.push_back("cannot record");
    if (id == QV::PlayerPositionCompleteMessage::ID()) entries.push_back("complete");
    if (id == QV::PlayerIsStoppedMessage::ID())
      entries.push_back(static_cast<const QV::PlayerIsStoppedMessage&>(message).wasScrubbing
                            ? "stopped after scrubbing"
                            : "stopped");
    if (id == QV::PlayerActivationChangedMessage::ID())
      entries.push_back(static_cast<const QV::PlayerActivationChangedMessage&>(message).activated
                            ? "activated"
                            : "deactivated");
    if (id == QV::PlayerOutputQualityChangedMessage::ID())
      entries.push_back(
          "quality " +
          std::to_string(static_cast<const QV::PlayerOutputQualityChangedMessage&>(message).quality));
    if (id == QV::PlayerFractionalResolutionChangedMessage::ID())
      entries.push_back(
          "resolution " +
          std::to_string(
              static_cast<const QV::PlayerFractionalResolutionChangedMessage&>(message).resolution));
    if (id == QV::PlayerDisplayChangedMessage::ID()) {
      const auto& display = static_cast<const QV::PlayerDisplayChangedMessage&>(message);
      entries.push_back(std::string("display ") + (display.oldWindow ? "window" : "none") + " -> " +
                        (display.newWindow ? "window" : "none"));
    }
    if (id == QV::PlayerSecondaryPositionChangedMessage::ID()) {
      const auto& position = static_cast<const QV::PlayerSecondaryPositionChangedMessage&>(message);
      entries.push_back("secondary " + std::to_string(position.requestedTime) + "/" +
                        std::to_string(position.displayedTime));
    }
    if (id == QV::PlayerPositionChangedMessage::ID()) {
      const auto& position = static_cast<const QV::PlayerPositionChangedMessage&>(message);
      entries.push_back("position " + std::to_string(position.requestedTime) + "/" +
                        std::to_string(position.displayedTime) + " kind " + std::to_string(position.kind));
    }
  }
  std::vector<std::string> entries;
};

// Holds the worker until opened.
class Gate {
 public:
  void Hold() {
    QV::PlayModuleThreadQueue::Instance()->Enqueue(std::make_shared<FunctionCall>([this] {
      std::unique_lock<std::mutex> hold(lock_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(hold, [&] { return open_; });
    }));
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
};

// A copy of a test player in a plug-ins folder, scripted through its
// exports. Each copy is a new file, so copies keep their own state.
class InstalledPlayer {
 public:
  explicit InstalledPlayer(const std::string& path, const char* player = "LoggingPlayer.cvm") : path_(path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    std::filesystem::copy_file(std::string(KELVRA_PLAYSTAGE_PLAYER_DIR) + "/" + player, path);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) ADD_FAILURE() << dlerror();
    if (auto reset = Get<LPlayResetFunc>("LPlayReset")) reset();
  }
  ~InstalledPlayer() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  InstalledPlayer(const InstalledPlayer&) = delete;
  InstalledPlayer& operator=(const InstalledPlayer&) = delete;

  template <class F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  const std::string& Path() const { return path_; }

  // The logging player's one format: every file type, selectable, with the
  // answer and capability bits given.
  void ScriptAnyFormat(std::uint32_t answer, std::uint32_t capabilityBits = 0) const {
    PlayFormatRecord format;
    std::memset(&format, 0, sizeof format);
    format.formatType = PM_CODE_WILDCARD;
    format.formatSubtype = PM_CODE_WILDCARD;
    format.formatFlags = PM_FORMAT_SELECTABLE;
    format.formatAnswer = answer;
    format.capabilityBits = capabilityBits;
    format.formatVersion = PM_FORMAT_MIN_VERSION;
    Get<LPlaySetFormatsFunc>("LPlaySetFormats")(&format, 1, 1);
  }
  // The record the last call of `selector` was handed (zeros when none).
  template <class Record>
  Record LastRecord(int selector) const {
    Record record{};
    LPlayCall call{};
    for (int i = 0; Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i)
      if (call.selector == selector && call.recordSize > 0) std::memcpy(&record, call.record, sizeof record);
    return record;
  }

  int CallCount() const { return Get<LPlayCallCountFunc>("LPlayCallCount")(); }
  // How many calls of `selector` the player saw.
  int CallsOf(int selector) const {
    int found = 0;
    LPlayCall call{};
    for (int i = 0; Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i)
      if (call.selector == selector) ++found;
    return found;
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// A test program as an outside host: its own plug-ins folder and
// preferences, the plug-in support library, the back end and the player host.
class PlayerHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ =
        kelvra::testkit::TempPath(std::string("players-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/plugins");
    std::filesystem::create_directories(folder_ + "/prefs");
    setenv("KELVRA_PLUGINS_DIR", (folder_ + "/plugins").c_str(), 1);
    setenv("KELVRA_PREFS_DIR", (folder_ + "/prefs").c_str(), 1);
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
    JQ::Initialize();
  }
  void TearDown() override {
    StopHost();
    JQ::Shutdown();
  }

  std::string PluginPath(const std::string& relative) const { return folder_ + "/plugins/" + relative; }

  // Starts the host and loads the plug-ins of the folder; the host's own
  // outside suites (pixel buffers among them) are there for the players.
  void StartHost() {
    QV::Hookwell::Initialize();
    QV::playstage::Initialize();
    EXPECT_EQ(hostsuites::RegisterHostSuites(), 0);
    QV::Hookwell::LoadAllPlugins();
    started_ = true;
  }
  // Installs a copy of the reference player, starts the host, and leaves
  // the player quiet: no frame or transmit sink, no drawing.
  std::unique_ptr<InstalledPlayer> StartWithReferencePlayer() {
    auto reference = std::make_unique<InstalledPlayer>(PluginPath("reference.cvm"), "ReferencePlayer.cvm");
    StartHost();
    reference->Get<RPlaySetFrameSinkFunc>("RPlaySetFrameSink")(nullptr, 0);
    reference->Get<RPlaySetDrawingFunc>("RPlaySetDrawing")(0, nullptr);
    reference->Get<RPlaySetTransmitSinkFunc>("RPlaySetTransmitSink")(nullptr);
    return reference;
  }
  void StopHost() {
    if (!started_) return;
    QV::playstage::Shutdown();
    QV::Hookwell::Shutdown();
    started_ = false;
  }

  std::string folder_;
  bool started_ = false;
};

}  // namespace playstage_test
