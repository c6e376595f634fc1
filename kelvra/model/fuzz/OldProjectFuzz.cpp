// Fuzz harness: a project file of the previous format (an XML property set
// of "Bin" sets holding "Clip" sets), converted as the program converts one
// it is asked to open. Every clip set of every bin becomes one clip of the
// new bin, held by that bin, with an identity of its own; the clip's packet
// and previous-format values are read as they are converted.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "framework/property/PropertySetFile.h"
#include "model/CClipBin.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

YUL_TRACE_CATEGORY("fuzz")

namespace {

std::int32_t Entries(qd::property::IPropertySet* set, qd::property::QDAtom atom) {
  std::int32_t position = 0, count = 0;
  if (set->FindProp(atom, &position, &count) != 0) return 0;
  return count;
}

// The child sets of `atom` that are there.
std::int32_t ChildSets(qd::property::IPropertySet* set, qd::property::QDAtom atom) {
  std::int32_t found = 0;
  for (std::int32_t i = 0; i < Entries(set, atom); ++i) {
    if (qd::property::IPropertySet* child = set->GetChildSet(atom, i)) {
      ++found;
      child->Release();
    }
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static cliptest::TestHost host;
  static const std::string path = kelvra::testkit::TempPath("old.kvproj.bak");
  static const std::u16string folder = yulcore::ToUTF16(kelvra::testkit::TempPath("project"));
  const cliptest::FreshUndo fresh;
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size)));
  qd::property::IPropertySet* old = qd::property::CreatePropertySet();
  if (qd::property::LoadPropertySetXMLFile(yulcore::ToUTF16(path).c_str(), old) < 0) {
    old->Release();
    return 0;
  }
  static const qd::property::QDAtom kBin = QDGetAtom("Bin", true);
  static const qd::property::QDAtom kClip = QDGetAtom("Clip", true);
  std::set<std::u16string> identities;
  std::size_t clips = 0;
  for (std::int32_t i = 0; i < Entries(old, kBin) && i < 16; ++i) {
    qd::property::IPropertySet* binSet = old->GetChildSet(kBin, i);
    if (binSet == nullptr) continue;
    const std::int32_t expected = ChildSets(binSet, kClip);
    {
      kelvra::ui::CClipBin bin(binSet, folder, u"{PROJECT}");
      KELVRA_FUZZ_CHECK(bin.GetClipCount() == expected);
      KELVRA_FUZZ_CHECK(!bin.GetBinRecord().bin_guid.empty());
      for (std::int32_t c = 0; c < bin.GetClipCount(); ++c) {
        const kelvra::ui::CClipInfoPtr clip = bin.GetClipAt(c);
        KELVRA_FUZZ_CHECK(clip != nullptr);
        const tagvault::ClipsTblStruct row = clip->CopyClipsTblStruct();
        KELVRA_FUZZ_CHECK(row.bin_guid == bin.GetBinRecord().bin_guid);
        // Each converted clip is a row of its own in the new project.
        KELVRA_FUZZ_CHECK(!row.clip_guid.empty());
        ++clips;
        if (!identities.insert(row.clip_guid).second)
          YUL_LOG_ERROR("two converted clips share the identity %s", yulcore::ToUTF8(row.clip_guid).c_str());
        KELVRA_FUZZ_CHECK(identities.size() == clips);
      }
    }
    binSet->Release();
  }
  old->Release();
  host.posted.clear();
  host.indexed.clear();
  return 0;
}
