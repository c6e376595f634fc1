#pragma once

#include <cstdint>

#include "framework/os/MemoryFile.h"
#include "framework/property/IPropertySet.h"

namespace qd::os {

// One value of a property set as the bytes of a file ("prop://" names: the
// container is the property file, binary or XML, and the inner part the
// property path, "Clips/Clip[2]/Name"). Written bytes are stored into the set
// and the set saved back to its file, in the form it was read in, when the
// file is flushed or released.
class PropertyFile : public MemoryFile {
 public:
  // Entry indices a path may name: -1 (the default entry) to 65535.
  static constexpr std::int32_t kMaxIndex = 65535;

  PropertyFile(const char16_t* text, std::uint32_t mode);

  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Flush() override;
  std::int32_t IsOpen() override;
  std::uint32_t GetFlags() override;

 protected:
  ~PropertyFile() override;

 private:
  bool LoadSet(const std::u16string& fileName);
  bool Reach(const std::u16string& path);
  std::int32_t Store();

  qd::property::IPropertySet* set_ = nullptr;
  qd::property::IPropertySet* loaded_ = nullptr;
  std::u16string fileName_;
  qd::property::QDAtom atom_ = 0;
  std::int32_t index_ = 0;
  qd::property::QDAtom type_ = 42;
  bool unstored_ = false;
  bool fileBacked_ = false;
  bool binary_ = false;
  bool pointerHeld_ = false;
};

}  // namespace qd::os
