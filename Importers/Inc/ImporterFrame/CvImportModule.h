#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include "ImporterFrame/ImportModuleAlerts.h"
#include "ImporterSDK.h"
#include "KWBFoundation/UnhandledExceptionAlert.h"

namespace ImporterFrame {

// Results a plug-in answers besides those of the shared header.
enum ImporterResult : std::int32_t {
  kImporterDone = 0,
  kImporterUnsupported = 3,  // not answered, reader missing, or an exception was caught
  kImporterNoInstance = 5,   // no instance or no reader to serve the request
  kImporterSaveFailed = 14,
  kImporterWarning = 18,  // information read with a warning; counts as success
  kImporterCannotTrim = 20,
  kImporterMoreFrameSizes = 24,
  kImporterNoMedia = 32,
  kImporterCannotCreateInstance = 99,
  kImporterSupportsVersion7 = 100,
  kImporterSupportsVersion8 = 101,
  kImporterNoMoreEntries = 301,
};

inline constexpr std::int32_t kSelectorCount = 58;

// How the dispatcher serves one selector.
enum class ImportRoute : std::uint8_t {
  NotAnswered,     // answers 3
  Answer,          // answers a fixed value
  Static,          // no instance
  Instance,        // the instance the locator finds, not tested for null
  InstanceOrNone,  // as Instance; a null instance answers 5
  OpenOnDemand,    // the instance in the slot, made when the slot is empty; deleted again when the open fails
  InfoOnDemand,    // the instance in the slot, made when the slot is empty; kept whatever the answer
  Close,           // the instance is param2; deleted after its handler
};

// Reads a pointer-sized word at a byte offset of param1 or param2: where the
// host keeps the instance (or, for an alert, the object named).
using ImportLocator = void* (*)(std::intptr_t param1, std::intptr_t param2);
using ImportSlot = void** (*)(std::intptr_t param1, std::intptr_t param2);

template <std::size_t Offset>
void* PointerInParam1(std::intptr_t param1, std::intptr_t) {
  if (param1 == 0) return nullptr;
  void* value = nullptr;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(param1) + Offset, sizeof value);
  return value;
}
template <std::size_t Offset>
void* PointerInParam2(std::intptr_t, std::intptr_t param2) {
  if (param2 == 0) return nullptr;
  void* value = nullptr;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(param2) + Offset, sizeof value);
  return value;
}
inline void* Param2Itself(std::intptr_t, std::intptr_t param2) { return reinterpret_cast<void*>(param2); }
template <std::size_t Offset>
void** SlotInParam2(std::intptr_t, std::intptr_t param2) {
  return reinterpret_cast<void**>(reinterpret_cast<unsigned char*>(param2) + Offset);
}

template <class T>
struct ImportSelectorEntry {
  ImportRoute route = ImportRoute::NotAnswered;
  std::int32_t answer = kImporterUnsupported;
  std::int32_t (*staticHandler)(ImporterStdParms* stdParms, std::intptr_t param1,
                                std::intptr_t param2) = nullptr;
  std::int32_t (T::*instanceHandler)(std::intptr_t param1, std::intptr_t param2) = nullptr;
  // The instance for instance routes; for static routes only the object the
  // alert names (null: 0x0).
  ImportLocator locate = nullptr;
  ImportSlot slot = nullptr;  // on-demand routes
};

template <class T>
using ImportSelectorTable = std::array<ImportSelectorEntry<T>, kSelectorCount>;

// The base of a plug-in's per-file instance class T, and the dispatcher that
// routes the entry's selectors through T's table. T provides
//   static const ImportSelectorTable<T>& SelectorTable();
// Runs on whichever host thread calls the entry; takes no lock. Instances are
// handed to the host as CvImportModule<T>* and live in the host's records.
template <class T>
class CvImportModule {
 public:
  CvImportModule() = default;
  CvImportModule(const CvImportModule&) = delete;
  CvImportModule& operator=(const CvImportModule&) = delete;
  virtual ~CvImportModule() = default;

  virtual void SetStandardParameters(ImporterStdParms* stdParms) { stdParms_ = stdParms; }
  ImporterStdParms* StandardParameters() const { return stdParms_; }

  // A new instance, or null when it cannot be made (a std::exception while
  // constructing it: one creation alert per plug-in).
  static T* CreateImportModule(ImporterStdParms* stdParms) {
    try {
      T* module = new T();
      module->SetStandardParameters(stdParms);
      return module;
    } catch (const std::exception& error) {
      if (!ImportModuleAlerts::creationShown.load()) {
        try {
          KWB::ThrowAfterUnhandledExceptionAlert(
              ImportModuleAlerts::creationShown,
              CreationAlertText(ReadableTypeName(typeid(T).name()).c_str(), error.what()));
        } catch (...) {
        }
      }
      return nullptr;
    }
  }

  // The entry's whole work. Every exception ends here: it answers 3 (or the
  // close result) and shows at most one alert per kind.
  static std::int32_t Dispatch(std::int32_t selector, ImporterStdParms* stdParms, std::intptr_t param1,
                               std::intptr_t param2) noexcept {
    std::int32_t saved = kImporterUnsupported;
    const void* alertObject = nullptr;
    if (selector < 0 || selector >= kSelectorCount) return saved;
    try {
      const ImportSelectorEntry<T>& entry = T::SelectorTable()[static_cast<std::size_t>(selector)];
      switch (entry.route) {
        case ImportRoute::NotAnswered:
          return kImporterUnsupported;
        case ImportRoute::Answer:
          return entry.answer;
        case ImportRoute::Static:
          if (entry.locate != nullptr) alertObject = entry.locate(param1, param2);
          return entry.staticHandler(stdParms, param1, param2);
        case ImportRoute::Instance:
        case ImportRoute::InstanceOrNone: {
          T* instance = FromHost(entry.locate(param1, param2));
          alertObject = instance;
          if (instance == nullptr && entry.route == ImportRoute::InstanceOrNone) return kImporterNoInstance;
          return (instance->*entry.instanceHandler)(param1, param2);
        }
        case ImportRoute::OpenOnDemand:
          return OpenOnDemand(entry, stdParms, param1, param2);
        case ImportRoute::InfoOnDemand:
          return InfoOnDemand(entry, stdParms, param1, param2);
        case ImportRoute::Close: {
          T* instance = FromHost(reinterpret_cast<void*>(param2));
          alertObject = instance;
          if (instance == nullptr) return kImporterUnsupported;
          saved = (instance->*entry.instanceHandler)(param1, param2);
          delete static_cast<CvImportModule*>(instance);
          return saved;
        }
      }
    } catch (...) {
      AlertCaughtException(alertObject, selector);
    }
    return saved;
  }

  // The pointer the host keeps for an instance, and back.
  static void* ToHost(T* instance) { return static_cast<CvImportModule*>(instance); }
  static T* FromHost(void* held) { return static_cast<T*>(static_cast<CvImportModule*>(held)); }

 private:
  static std::int32_t OpenOnDemand(const ImportSelectorEntry<T>& entry, ImporterStdParms* stdParms,
                                   std::intptr_t param1, std::intptr_t param2) {
    void** slot = entry.slot(param1, param2);
    if (T* instance = FromHost(*slot)) return (instance->*entry.instanceHandler)(param1, param2);
    T* instance = CreateImportModule(stdParms);
    *slot = nullptr;
    if (instance == nullptr) return kImporterCannotCreateInstance;
    std::int32_t result;
    try {
      result = (instance->*entry.instanceHandler)(param1, param2);
    } catch (...) {
      delete static_cast<CvImportModule*>(instance);
      throw;
    }
    if (result != kImporterDone) {
      delete static_cast<CvImportModule*>(instance);
      return result;
    }
    *slot = ToHost(instance);
    return result;
  }

  static std::int32_t InfoOnDemand(const ImportSelectorEntry<T>& entry, ImporterStdParms* stdParms,
                                   std::intptr_t param1, std::intptr_t param2) {
    void** slot = entry.slot(param1, param2);
    T* instance = FromHost(*slot);
    if (instance == nullptr) {
      instance = CreateImportModule(stdParms);
      *slot = instance != nullptr ? ToHost(instance) : nullptr;
      if (instance == nullptr) return kImporterCannotCreateInstance;
    }
    return (instance->*entry.instanceHandler)(param1, param2);
  }

  ImporterStdParms* stdParms_ = nullptr;
};

}  // namespace ImporterFrame
