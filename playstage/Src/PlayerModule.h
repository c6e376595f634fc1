#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Hookwell/PluginInterfaces.h"
#include "IPlayerModule.h"
#include "PlayFormatRegistry.h"
#include "PlayerSDK.h"

namespace QV {

// The most format records a plug-in may declare or a cache entry may hold.
inline constexpr std::uint32_t kMaxPlayFormats = 5000;

// The process's standard parameter record of the player protocol.
PlayStdParms* PlayerStandardParms();

// The host's object for one player plug-in: loads it on first need, starts
// it, keeps its play formats and guards every call into it.
class PlayerModule final : public IPluginModule, public IPlayerModule {
 public:
  PlayerModule();
  ~PlayerModule() override;

  std::int32_t AddRef() override { return count_.fetch_add(1) + 1; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // Keeps the plug-in; with `loadNow` loads it at once and declares and
  // registers its formats (PlaymodPluginFailure when that fails).
  void Init(const KWB::InterfaceRef<IPlugin>& plugin, bool loadNow);
  // The guarded call of the entry point (loading it first when needed).
  std::int32_t Call(std::int32_t selector, std::intptr_t param1, std::intptr_t param2);
  // Loads a module known only from the plug-in cache, so that its class id
  // and name are known; false when the plug-in cannot be loaded.
  bool LoadIfRestored();

  // Whether some record declares the pair.
  bool DeclaresType(std::uint32_t type, std::uint32_t subtype);
  // Bit `bit` of the first record's capability bits.
  bool HasCapability(int bit);
  const std::vector<PlayFormatBytes>& Records() const { return records_; }
  bool IsCacheable() const { return cacheable_; }

  // IPluginModule
  std::u16string GetTypeName() override { return u"Player"; }
  std::int32_t SaveToPluginCache(KWB::RegistryKey& key, std::uint8_t* cacheable) override;
  std::int32_t LoadFromPluginCache(KWB::RegistryKey& key) override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetModuleRef() override;

  // IPlayerModule
  yulcore::utility::Guid GetClassID() override { return classID_; }
  std::u16string GetName() override { return name_; }
  bool SupportsFormat(std::uint32_t first, std::uint32_t second) override;
  bool EditFilePrefs(std::int32_t first, std::int32_t second, std::int32_t third, bool flag,
                     std::int32_t timeScale, std::int32_t sampleSize,
                     std::vector<std::uint8_t>& prefs) override;
  void NotifyFilePrefsChanged(const std::vector<std::uint8_t>& prefs) override;
  std::int32_t GetFilePrefsSummary(const std::vector<std::uint8_t>& prefs, std::int32_t* a, std::int32_t* b,
                                   std::u16string* text) override;
  std::int32_t GetFilePrefsText(const std::vector<std::uint8_t>& prefs, std::int32_t value, bool flag,
                                std::u16string* text) override;

 private:
  void Load(bool addFormats);
  std::vector<PlayFormatBytes> DeclareFormats();
  std::int32_t CallEntry(std::int32_t selector, std::intptr_t param1, std::intptr_t param2);

  std::atomic<std::int32_t> count_{0};
  KWB::InterfaceRef<IPlugin> plugin_;
  xPlayEntryFunc entry_ = nullptr;
  std::vector<PlayFormatBytes> records_;
  bool cacheable_ = false;
  yulcore::utility::Guid classID_;
  std::u16string name_;

  // One alert per process for exceptions out of player plug-ins.
  static std::atomic<bool> alertShown_;
};

}  // namespace QV
