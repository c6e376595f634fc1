#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/Exception.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "PlaystageExport.h"
#include "com/Guid.h"
#include "yulcore/Guid.h"

namespace QV {

// {844A4565-4E8B-4CD0-9573-CC66DBA59162}
inline constexpr com::GUID kIID_IPlayerModule{
    0x844A4565, 0x4E8B, 0x4CD0, {0x95, 0x73, 0xCC, 0x66, 0xDB, 0xA5, 0x91, 0x62}};
// The class id of the host's player module objects.
// {101BBE90-7638-4379-8C87-FF6A0DCF4718}
inline constexpr com::GUID kCLSID_PlayerModule{
    0x101BBE90, 0x7638, 0x4379, {0x8C, 0x87, 0xFF, 0x6A, 0x0D, 0xCF, 0x47, 0x18}};

// Every failure of a call into a player plug-in.
class PLAYSTAGE_API PlaymodPluginFailure : public KWB::Exception {
 public:
  const char* what() const noexcept override;
};

// One player plug-in as the rest of the system sees it.
class IPlayerModule : public KWB::KWBUnknown {
 public:
  // Empty while the module has only been restored from the cache.
  virtual yulcore::utility::Guid GetClassID() = 0;
  virtual std::u16string GetName() = 0;
  // The answer of the first format whose subtype matches `first` and whose
  // type matches `second`; false when none does.
  virtual bool SupportsFormat(std::uint32_t first, std::uint32_t second) = 0;
  // Lets the plug-in edit a file-preferences block; true when it changed.
  virtual bool EditFilePrefs(std::int32_t first, std::int32_t second, std::int32_t third, bool flag,
                             std::int32_t timeScale, std::int32_t sampleSize,
                             std::vector<std::uint8_t>& prefs) = 0;
  virtual void NotifyFilePrefsChanged(const std::vector<std::uint8_t>& prefs) = 0;
  virtual std::int32_t GetFilePrefsSummary(const std::vector<std::uint8_t>& prefs, std::int32_t* a,
                                           std::int32_t* b, std::u16string* text) = 0;
  virtual std::int32_t GetFilePrefsText(const std::vector<std::uint8_t>& prefs, std::int32_t value, bool flag,
                                        std::u16string* text) = 0;
};

}  // namespace QV
