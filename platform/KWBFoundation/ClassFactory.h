#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBExport.h"
#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace KWB {

// Fills an empty reference with a new (or the one shared) object of a class.
// It may throw (InterfaceNotFoundException when the object lacks the base
// interface); the exception reaches the caller of CreateClassInstanceRef.
using ClassCreator = std::function<void(InterfaceRef<KWBUnknown>& object)>;
// The categories a class belongs to, by name.
using ClassCategoriesFunction = std::function<std::vector<std::string>()>;

// The default categories function: no categories.
KWB_API std::vector<std::string> KWBGetClassCategories();

// The process-wide registry of classes created by id, so that a library
// makes objects of a class another library registered without linking it.
class KWB_API ClassFactory {
 public:
  // Registers `creator` under the class id text ("ABBB22E3-1D4D-4c87-...",
  // braces and case optional). A later registration of the same id replaces
  // the earlier one (a library that stops and starts again registers again).
  // 0; -1 when the id is not a class id or there is no creator.
  static std::int32_t RegisterKWBClass(std::string_view classID, std::string_view idName,
                                       std::string_view className, ClassCreator creator,
                                       ClassCategoriesFunction categories = KWBGetClassCategories);
  // Removes a registration; false when none was there.
  static bool UnregisterKWBClass(const com::GUID& classID);
  static bool IsRegistered(const com::GUID& classID);
  // The class name registered under the id; empty when none.
  static std::string GetClassName(const com::GUID& classID);
};

// A new object of the class registered under `classID`; an empty reference
// when none is registered or the creator left it empty. What the creator
// throws goes on to the caller.
KWB_API InterfaceRef<KWBUnknown> CreateClassInstanceRef(const com::GUID& classID);

}  // namespace KWB
