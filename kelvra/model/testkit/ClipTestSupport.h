/*
 * Gives the clip model a scripted host and clips to run against without an application. A TestHost
 * registers itself as the model's host while it lives; its public fields set the answers, and its
 * vectors collect the calls made to it. MakeClip builds a clip and enters it with the host through
 * Own, which is how FindClipPtr can later turn a bare pointer back into a shared one. FreshUndo
 * brackets a scope with resets of the shared undo manager.
 */
#pragma once

// Shared by the clip model tests: a host that stands in for the application
// object, and clips built over fresh property sets.

#include <array>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/Result.h"
#include "framework/property/IPropertySet.h"
#include "model/CClipInfo.h"
#include "model/ClipModelHost.h"
#include "model/UndoRedoMgr.h"

namespace cliptest {

using kelvra::ui::CClipInfo;
using kelvra::ui::CClipInfoPtr;

// An application object: clips it was given count as held by a bin; it
// records what the clips ask of it.
class TestHost : public kelvra::ui::ClipModelHost {
 public:
  TestHost() { kelvra::ui::SetClipModelHost(this); }
  // Clears the registration rather than restoring an earlier host, so the lifetimes of two hosts
  // must not overlap.
  ~TestHost() override { kelvra::ui::SetClipModelHost(nullptr); }

  void Own(const CClipInfoPtr& clip) {
    std::lock_guard<std::mutex> hold(lock_);
    owned_[clip.get()] = clip;
  }

  bool HasApplication() override { return true; }
  CClipInfoPtr FindClipPtr(const CClipInfo* clip) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = owned_.find(clip);
    // An unknown clip and one already destroyed both give an empty pointer, since locking an
    // expired weak pointer yields null.
    return it == owned_.end() ? CClipInfoPtr() : it->second.lock();
  }
  void PostClipChanged(const CClipInfoPtr& clip) override {
    std::lock_guard<std::mutex> hold(lock_);
    posted.push_back(clip.get());
  }
  void UpdateClipInMetadataCache(const CClipInfoPtr& clip) override {
    std::lock_guard<std::mutex> hold(lock_);
    indexed.push_back(clip.get());
  }
  std::int32_t GetInjectMetadata() override { return inject; }
  std::int32_t GetMetadataMergePrecedence() override { return precedence; }
  std::uint32_t GetRecordingMode() override { return recordingMode; }
  std::int32_t GetMetadataEditCountdown() override { return countdown; }
  void SetMetadataEditCountdown(std::int32_t count) override { countdown = count; }
  std::int32_t CountSelectedClips(bool) override { return selected; }
  std::int64_t GetAnalysedAudioTime(bool live) override { return live ? liveTime : fileTime; }
  bool GetAudioAnalysisAt(std::int64_t time, bool, std::int8_t sample[4]) override {
    // Only an exact time matches: with a single entry at 0, asking for 1 returns false and leaves
    // `sample` untouched.
    auto it = analysis.find(time);
    if (it == analysis.end()) return false;
    for (int i = 0; i < 4; ++i) sample[i] = it->second[static_cast<std::size_t>(i)];
    return true;
  }
  bool MediaBinHasImporter(const std::u16string&) override { return hasImporter; }
  std::int32_t WriteMediaMetadata(const std::u16string& path, const YW::BinaryData& data) override {
    std::lock_guard<std::mutex> hold(lock_);
    written.emplace_back(path, std::string(reinterpret_cast<const char*>(data.Data()), data.Size()));
    // The write is recorded before this result is chosen, so refused attempts also appear in
    // `written`.
    return mediaBinBusy ? com::E_FAIL : 0;
  }

  std::int32_t inject = 1;
  std::int32_t precedence = 1;
  std::uint32_t recordingMode = 0;
  std::int32_t countdown = 0;
  std::int32_t selected = 0;
  std::int64_t liveTime = 0;
  std::int64_t fileTime = 0;
  std::map<std::int64_t, std::array<std::int8_t, 4>> analysis;
  bool hasImporter = false;
  bool mediaBinBusy = false;
  // Bare addresses for comparing and counting; they keep no clip alive, so an entry may outlast
  // its clip.
  std::vector<const CClipInfo*> posted;
  std::vector<const CClipInfo*> indexed;
  std::vector<std::pair<std::u16string, std::string>> written;

 private:
  std::mutex lock_;
  // Weak, so the host never prolongs a clip's life; whoever called MakeClip must hold the result.
  std::map<const CClipInfo*, boost::weak_ptr<CClipInfo>> owned_;
};

// A clip over a fresh set (or the one given), owned by `host` when given.
inline CClipInfoPtr MakeClip(TestHost* host = nullptr, qd::property::IPropertySet* set = nullptr) {
  qd::property::IPropertySet* props = set != nullptr ? set : qd::property::CreatePropertySet();
  // Balances the Release below, which otherwise would use up the caller's own reference to a set
  // passed in.
  if (set != nullptr) props->AddRef();
  CClipInfoPtr clip(new CClipInfo(props, u"", u"{BIN}"));
  props->Release();
  if (host != nullptr) host->Own(clip);
  return clip;
}

// A fresh undo history for each test.
struct FreshUndo {
  // Resetting at both ends keeps earlier history out of the scope and its own history from
  // reaching later code.
  FreshUndo() { kelvra::ui::UndoRedoMgr::Destroy(); }
  ~FreshUndo() { kelvra::ui::UndoRedoMgr::Destroy(); }
};

}  // namespace cliptest
