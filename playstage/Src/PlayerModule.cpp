/*
 * Carries one player plug-in from load to shutdown: fetches its entry point, sends the startup
 * selector, collects its format records and passes later selectors on. Each selector goes through
 * CallEntry, which turns a fault or exception into PlaymodPluginFailure, a rethrow or -1. The
 * records come either from the plug-in itself or from the plug-in cache; in the second case the
 * module stays unloaded until Call or LoadIfRestored needs the entry point. Both ways end in
 * PlayFormatRegistry, and format questions are answered from the stored records without calling
 * the plug-in. File preferences are byte vectors on the host side and plug-in memory blocks during
 * a call.
 */
#include "PlayerModule.h"

#include <cstring>
#include <string>

#include "Heapwell/Heapwell.h"
#include "Hookwell/PluginEntryGuard.h"
#include "Hookwell/PluginGuard.h"
#include "Hookwell/PluginSuites.h"
#include "KWBFoundation/UnhandledExceptionAlert.h"
#include "PlayerCallbacks.h"
#include "Reelkit/ClassData.h"
#include "VideoPlayerProxy.h"
#include "base/ByteOrder.h"
#include "yulcore/Utf16.h"

namespace QV {

std::atomic<bool> PlayerModule::alertShown_{false};

const char* PlaymodPluginFailure::what() const noexcept { return "QV::PluginEntry failed!"; }

namespace {

// Saving and restoring must build the same names, so both use this: index 0 gives "PlayFormats0".
// The text is plain ASCII, which lets the callers widen it to UTF-16 character by character.
std::string ValueName(std::size_t index) { return "PlayFormats" + std::to_string(index); }

// A block of plug-in memory holding a copy of `bytes` (null when empty).
char* CopyToBlock(const std::vector<std::uint8_t>& bytes, bool cleared) {
  if (bytes.empty()) return nullptr;
  const auto size = static_cast<std::int32_t>(bytes.size());
  char* block = cleared ? CvNewPtrClear(size) : CvNewPtr(size);
  // The allocation can fail, so callers must expect null for non-empty bytes too. Whoever gets the
  // block frees it with CvDisposePtr.
  if (block != nullptr) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// UTF-16 little-endian text of at most `units` units, ending at the first zero.
std::u16string ReadUtf16Field(const std::uint8_t* field, std::size_t units) {
  std::u16string text;
  for (std::size_t i = 0; i < units; ++i) {
    // Unit i sits at byte 2 * i, so unit 3 is read from bytes 6 and 7. Going through bytes keeps
    // the result the same whatever the machine's byte order or the field's alignment.
    const char16_t unit = static_cast<char16_t>(base::bytes::GetLE16(field + 2 * i));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::u16string ReadUtf16Field(const std::uint16_t* field, std::size_t units) {
  return ReadUtf16Field(reinterpret_cast<const std::uint8_t*>(field), units);
}

}  // namespace

PlayStdParms* PlayerStandardParms() {
  // These records point at one another and plug-ins receive their address, so they are static:
  // built once, on the first call, in this order, and kept for the life of the process.
  static PlayClassDataFuncs classData{Reelkit::SetClassData, Reelkit::GetClassData};
  static PlayHostFuncs funcs{&classData, PlayerMiscTable(), PlayerCallbackTable()};
  static PlayStdParms parms{PM_STD_PARMS_VERSION, &funcs, GetPluginSuitePtr()};
  return &parms;
}

PlayerModule::PlayerModule() { PlayerStandardParms(); }

PlayerModule::~PlayerModule() {
  // A null entry means no entry point was ever obtained, so there is nothing to shut down. The
  // catch is needed because an exception leaving a destructor ends the process.
  if (entry_ != nullptr) {
    try {
      CallEntry(playmod_Shutdown, 0, 0);
    } catch (...) {
      // A plug-in that faults on its way out changes nothing for the host.
    }
  }
}

std::int32_t PlayerModule::Release() {
  // fetch_sub returns the value before the subtraction, so a count of 1 gives 0 here and the
  // object goes. The result is kept in a local because no member may be read after the delete.
  const std::int32_t left = count_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

std::int32_t PlayerModule::QueryInterface(const com::GUID& iid, void** object) {
  // The object has two interface bases at different addresses, so each cast picks the right one.
  // KWBUnknown is answered through IPluginModule, as in GetModuleRef, so that the module has a
  // single identity pointer. On success the caller owns one reference.
  if (iid == kIID_IPluginModule || iid == kCLSID_PlayerModule || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<IPluginModule*>(this);
  } else if (iid == kIID_IPlayerModule) {
    *object = static_cast<IPlayerModule*>(this);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

void PlayerModule::Init(const KWB::InterfaceRef<IPlugin>& plugin, bool loadNow) {
  plugin_ = plugin;
  if (loadNow) Load(true);
}

void PlayerModule::Load(bool addFormats) {
  if (!plugin_) throw KWB::NullInterfaceException();
  plugin_->Load();
  void* entry = plugin_->GetEntryPoint(u"" PM_PLAY_ENTRY_NAME);
  if (entry == nullptr) throw PlaymodPluginFailure();
  // Must be set before the startup call, because CallEntry calls through entry_.
  entry_ = reinterpret_cast<xPlayEntryFunc>(entry);

  PlayStartupRecord startup;
  // Cleared first, so that fields the plug-in leaves alone read as empty text below.
  std::memset(&startup, 0, sizeof startup);
  const std::int32_t started = CallEntry(playmod_Startup, reinterpret_cast<std::intptr_t>(&startup), 0);
  if (started == pmIsCacheable)
    cacheable_ = true;
  else if (started == playmod_ErrNone)
    cacheable_ = false;
  else
    throw PlaymodPluginFailure();

  // The texts are read within their fields, whether or not the plug-in
  // ended them.
  const std::string idText(startup.classID, strnlen(startup.classID, sizeof startup.classID));
  if (idText.empty()) throw PlaymodPluginFailure();
  const std::optional<com::GUID> id = com::GUID::FromString(idText);
  if (!id) throw PlaymodPluginFailure();
  classID_ = yulcore::utility::Guid(*id);
  name_ = ReadUtf16Field(startup.name, PM_STARTUP_NAME_UNITS);
  if (name_.empty()) name_ = plugin_->GetTitle();

  // A module restored from the cache knows its formats already.
  if (addFormats) {
    // Stored first and then registered; if DeclareFormats throws, neither records_ nor the
    // registry has changed.
    records_ = DeclareFormats();
    PlayFormatRegistry::Instance().Add(records_, this);
  }
}

std::vector<PlayFormatBytes> PlayerModule::DeclareFormats() {
  // Registered only once the list has ended: a plug-in that fails half-way
  // leaves nothing of itself behind.
  std::vector<PlayFormatBytes> declared;
  // Indexes are asked for in turn until the answer is not 0, which marks the end: answers 0, 0, 1
  // yield at most two records. A plug-in that still answers 0 at index 4999 is refused by the
  // throw after the loop.
  for (std::uint32_t index = 0; index < kMaxPlayFormats; ++index) {
    PlayFormatRecord record;
    std::memset(&record, 0, sizeof record);
    if (CallEntry(playmod_GetIndFormat, reinterpret_cast<std::intptr_t>(&record), index) != 0)
      return declared;
    PlayFormatBytes bytes;
    std::memcpy(bytes.data(), &record, bytes.size());
    // A record with too old a version is left out, but its index still counts towards the limit.
    if (ReadPlayFormat(bytes).formatVersion < PM_FORMAT_MIN_VERSION) continue;
    declared.push_back(bytes);
  }
  throw PlaymodPluginFailure();
}

std::int32_t PlayerModule::CallEntry(std::int32_t selector, std::intptr_t param1, std::intptr_t param2) {
  std::int32_t result = 0;
  bool completed = false;
  try {
    completed = CallPluginEntryGuarded(reinterpret_cast<PluginEntryFunc>(entry_), selector,
                                       PlayerStandardParms(), param1, param2, u"Player", name_, &result);
  } catch (...) {
    // Once the process-wide flag is set, further exceptions become -1 without a message. Callers
    // see that -1 as if the plug-in had returned it.
    if (alertShown_.load()) return -1;
    const std::u16string message = u"An unhandled (...) exception was caught from player:" + name_ + u"\r\n";
    if (KWB::ThrowAfterUnhandledExceptionAlert(alertShown_, yulcore::ToUTF8(message))) throw;
    return -1;
  }
  // The guard reports an unfinished call by returning false, not by throwing; result then holds no
  // answer of the plug-in.
  if (!completed) throw PlaymodPluginFailure();
  return result;
}

std::int32_t PlayerModule::Call(std::int32_t selector, std::intptr_t param1, std::intptr_t param2) {
  // Formats are not declared again here, since a module that reaches this unloaded was either
  // restored with its records or set up without them. What Load throws goes on to the caller.
  if (entry_ == nullptr) Load(false);
  // A nonzero answer from the stress tester takes the place of the plug-in's own, and the plug-in
  // is not called.
  if (const std::int32_t stressed = ModuleStressTester::DoStressTest(selector, 0, 0); stressed != 0)
    return stressed;
  return CallEntry(selector, param1, param2);
}

bool PlayerModule::LoadIfRestored() {
  if (entry_ != nullptr) return true;
  try {
    Load(false);
  } catch (...) {
    return false;
  }
  return true;
}

bool PlayerModule::DeclaresType(std::uint32_t type, std::uint32_t subtype) {
  for (const PlayFormatBytes& bytes : records_) {
    const PlayFormatRecord record = ReadPlayFormat(bytes);
    if (PlayCodeMatches(type, record.formatType) && PlayCodeMatches(subtype, record.formatSubtype))
      return true;
  }
  return false;
}

bool PlayerModule::HasCapability(int bit) {
  // The range check comes before the shift, because a negative or too large shift count is
  // undefined in C++. With bits 0110, bit 2 shifts to 01 and gives true, while bit 3 gives false.
  if (records_.empty() || bit < 0 || bit > 31) return false;
  return (ReadPlayFormat(records_.front()).capabilityBits >> bit & 1u) != 0;
}

bool PlayerModule::SupportsFormat(std::uint32_t first, std::uint32_t second) {
  for (const PlayFormatBytes& bytes : records_) {
    const PlayFormatRecord record = ReadPlayFormat(bytes);
    // The arguments come in the opposite order to DeclaresType: subtype first, then type. The
    // first matching record decides, even if a later match would answer differently.
    if (PlayCodeMatches(first, record.formatSubtype) && PlayCodeMatches(second, record.formatType))
      return record.formatAnswer != 0;
  }
  return false;
}

std::int32_t PlayerModule::SaveToPluginCache(KWB::RegistryKey& key, std::uint8_t* cacheable) {
  // The count goes first, then one value per record. Any negative result stops the saving, and
  // *cacheable is written only once everything is stored.
  std::int32_t result = key.SetUInt32(u"PlayNumFormats", static_cast<std::uint32_t>(records_.size()));
  if (result < 0) return result;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const std::string name = ValueName(i);
    result = key.SetBinary(
        std::u16string(name.begin(), name.end()),
        std::string_view(reinterpret_cast<const char*>(records_[i].data()), records_[i].size()));
    if (result < 0) return result;
  }
  *cacheable = cacheable_ ? 1 : 0;
  return result;
}

std::int32_t PlayerModule::LoadFromPluginCache(KWB::RegistryKey& key) {
  std::uint32_t count = 0;
  if (const std::int32_t read = key.GetUInt32(u"PlayNumFormats", &count); read < 0) return read;
  // The entry is outside input: a count no plug-in may declare, or a record
  // that is not exactly one record long, refuses the entry whole, and the
  // plug-in is scanned again.
  if (count > kMaxPlayFormats) return KWB::RegistryKey::kWrongType;
  std::vector<PlayFormatBytes> restored;
  restored.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string name = ValueName(i);
    std::string bytes;
    if (const std::int32_t read = key.GetBinary(std::u16string(name.begin(), name.end()), &bytes); read < 0)
      return read;
    if (bytes.size() != PM_FORMAT_RECORD_SIZE) return KWB::RegistryKey::kWrongType;
    PlayFormatBytes record;
    std::memcpy(record.data(), bytes.data(), record.size());
    restored.push_back(record);
  }
  // Replaced only after the whole entry has been read, so a refused entry leaves the old records
  // in place.
  records_ = std::move(restored);
  PlayFormatRegistry::Instance().Add(records_, this);
  return 0x20070000;
}

KWB::InterfaceRef<KWB::KWBUnknown> PlayerModule::GetModuleRef() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IPluginModule*>(this));
}

bool PlayerModule::EditFilePrefs(std::int32_t first, std::int32_t second, std::int32_t third, bool flag,
                                 std::int32_t timeScale, std::int32_t sampleSize,
                                 std::vector<std::uint8_t>& prefs) {
  PlayEditPrefsRecord record{};
  record.first = first;
  record.second = second;
  record.third = third;
  record.prefs = CopyToBlock(prefs, false);
  record.flag = flag ? 1 : 0;
  record.timeScale = timeScale;
  record.sampleSize = sampleSize;
  // The record goes in the second parameter here, while the summary and text calls below pass
  // theirs in the first.
  const std::int32_t result = Call(playmod_EditFilePrefs, 0, reinterpret_cast<std::intptr_t>(&record));
  if (record.prefs == nullptr) return false;
  const bool accepted =
      result == playmod_ErrNone || result == playmod_RebuildCutlist || result == playmod_BroadcastPrefs;
  if (!accepted) {
    CvDisposePtr(record.prefs);
    return false;
  }
  // Pointer and size are read back from the record, because the plug-in may have resized the
  // block, or supplied one where the preferences were empty.
  const std::int32_t size = CvGetPtrSize(record.prefs);
  const auto* bytes = static_cast<const std::uint8_t*>(record.prefs);
  std::vector<std::uint8_t> edited(bytes, bytes + (size > 0 ? size : 0));
  CvDisposePtr(record.prefs);
  // The two accepted results other than playmod_ErrNone notify the players even when the bytes are
  // unchanged; the return value, in contrast, tells only whether prefs was changed.
  if (result != playmod_ErrNone) NotifyFilePrefsChanged(edited);
  if (edited == prefs) return false;
  prefs = std::move(edited);
  return true;
}

void PlayerModule::NotifyFilePrefsChanged(const std::vector<std::uint8_t>& prefs) {
  VideoPlayerProxyList::GetInstance()->SetFilePrefsForModule(static_cast<IPlayerModule*>(this), prefs);
}

std::int32_t PlayerModule::GetFilePrefsSummary(const std::vector<std::uint8_t>& prefs, std::int32_t* a,
                                               std::int32_t* b, std::u16string* text) {
  PlayPrefsSummaryRecord record{};
  record.prefs = CopyToBlock(prefs, true);
  record.prefsSize = static_cast<std::int32_t>(prefs.size());
  const std::int32_t result = Call(playmod_GetFilePrefsSummary, reinterpret_cast<std::intptr_t>(&record), 0);
  // The block can go before the results are read, since those lie in the record itself. The
  // outputs are written only for result 0 and otherwise keep the caller's values.
  if (record.prefs != nullptr) CvDisposePtr(record.prefs);
  if (result == 0) {
    *a = record.resultA;
    *b = record.resultB;
    *text = ReadUtf16Field(record.text, 256);
  }
  return result;
}

std::int32_t PlayerModule::GetFilePrefsText(const std::vector<std::uint8_t>& prefs, std::int32_t value,
                                            bool flag, std::u16string* text) {
  PlayPrefsTextRecord record{};
  record.prefs = CopyToBlock(prefs, true);
  record.prefsSize = static_cast<std::int32_t>(prefs.size());
  record.value = value;
  record.flag = flag ? 1 : 0;
  const std::int32_t result = Call(playmod_GetFilePrefsText, reinterpret_cast<std::intptr_t>(&record), 0);
  if (record.prefs != nullptr) CvDisposePtr(record.prefs);
  // Text of 256 units without a closing zero is still read within its field.
  if (result == 0) *text = ReadUtf16Field(record.text, 256);
  return result;
}

}  // namespace QV
