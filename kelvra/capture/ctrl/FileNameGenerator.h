#pragma once

#include <cstdint>
#include <string>

#include "capture/ctrl/RefCountedWithProps.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"

namespace qd::ctrl {

// Turns a name pattern with fields ("{counter}", "{ImageWidth}", any property
// of its set) into a unique file name in a folder. The counter lives in the
// property set, so it carries on from one recording to the next.
class FileNameGenerator : public RefCountedWithProps {
 public:
  static constexpr std::size_t kMaxPattern = 128;

  FileNameGenerator();

  // Sets the pattern (leading NULs skipped, cut to 128 characters) and
  // restarts the counter at 0.
  void SetFormat(const std::u16string& pattern);
  // The next name: folder + "/" + pattern with its fields + extension. A name
  // of an existing file is passed over unless it equals `accept` (case
  // ignored); without a folder or an extension the first name is taken.
  std::int32_t GenerateName(std::u16string* name, const std::u16string& folder,
                            const std::u16string& extension, const std::u16string& accept);

  std::u16string Format();
  std::int32_t Counter();

  void PropertySetChanged() override;
  void UnbindProperties() override;

 protected:
  ~FileNameGenerator() override;

 private:
  // Appends the text of the property `field` (entry `index`) of the set.
  void AppendField(std::u16string& name, const std::u16string& field, std::int32_t index);

  qd::property::WideStringMember format_;
  qd::property::Property<std::int32_t, qd::property::kTypeInt32> counter_;
  qd::os::CriticalSection lock_;
};

}  // namespace qd::ctrl
