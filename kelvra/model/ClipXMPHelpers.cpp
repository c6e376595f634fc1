/*
 * Moves text between a clip's UTF-16 properties and UTF-8, and reads single values from XMP
 * packets and media files. The functions that read XMP catch every exception and return a failure
 * code instead, so callers need only test the result. GetShotNameFromPacket parses its packet and
 * leaves the lookup to GetXMPValueText.
 */
#include "model/ClipXMPHelpers.h"

#include "KWBFoundation/PathUtils.h"
#include "base/Paths.h"
#include "com/Result.h"
#include "framework/property/Property.h"
#include "model/CClipInfo.h"
#include "model/DefectVector.h"
#include "model/StringUtility.h"

namespace kelvra::ui {

namespace {
constexpr std::int32_t kFail = com::E_FAIL;
}

// The toolkit resolves prefixes in property paths through this registry, so it must be initialised
// first and this must run before custom prefixes are used.
void RegisterXMPNamespaces() {
  SXMPMeta::RegisterNamespace(kXMP_NS_DC, "dc", nullptr);
  SXMPMeta::RegisterNamespace(kXMP_NS_DM, "xmpDM", nullptr);
  SXMPMeta::RegisterNamespace(kXMP_NS_XMP_MM, "xmpMM", nullptr);
  SXMPMeta::RegisterNamespace(kXMP_NS_XMP_Dimensions, "stDim", nullptr);
  SXMPMeta::RegisterNamespace(kXMP_NS_Kelv, "xmpKelv", nullptr);
  SXMPMeta::RegisterNamespace(kXMP_NS_Script, "xmpScript", nullptr);
}

void TextPropertyToUTF8(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::string& out) {
  std::u16string value;
  if (set != nullptr)
    qd::property::StringTraits<std::u16string, qd::property::kTypeWcString>::Read(value, set, 0, atom);
  // Runs for a null set too, so out becomes empty and never keeps old text.
  out = yulcore::ToUTF8(value);
}

void SetTextPropertyFromUTF8(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                             std::string_view text) {
  if (set == nullptr) return;
  const std::u16string wide = yulcore::ToUTF16(text);
  // One unit of the buffer size is left for a terminator. CutUTF16 returns a view into wide, so
  // wide has to live until this copy is made.
  const std::u16string kept(CutUTF16(wide, utility::kPathBufferUnits - 1));
  qd::property::StringTraits<std::u16string, qd::property::kTypeWcString>::Write(kept, set, 0, atom);
}

bool IsPathWritable(const std::u16string& path) { return !KWB::PathUtils::IsReadOnly(path); }

std::int32_t GetXMPValueText(const SXMPMeta& meta, const char* ns, const char* name, std::string& out) {
  try {
    std::string value;
    // An empty value counts as missing. On failure out keeps what it held.
    if (!meta.GetProperty(ns, name, &value, nullptr) || value.empty()) return kFail;
    out = value;
    return 0;
  } catch (...) {
    return kFail;
  }
}

std::int32_t GetShotNameFromPacket(const std::string& packet, std::string& out) {
  // Guards the parse in the constructor; GetXMPValueText catches its own errors.
  try {
    SXMPMeta meta(packet.data(), static_cast<XMP_StringLen>(packet.size()));
    return GetXMPValueText(meta, kXMP_NS_DM, "xmpDM:shotName", out);
  } catch (...) {
    return kFail;
  }
}

bool IsComparedXMPValue(std::string_view ns, std::string_view path, std::string_view value) {
  // ns is a string view, so == compares the namespace text and not the pointers.
  return !path.empty() && !value.empty() && (ns == kXMP_NS_DM || ns == kXMP_NS_Script);
}

std::int32_t GetMediaFileDates(const std::u16string& path, XMP_DateTime& createDate, XMP_DateTime& shotDate) {
  try {
    SXMPFiles files;
    if (!files.OpenFile(base::ToPosixPath(yulcore::ToUTF8(path)), kXMP_UnknownFile, kXMPFiles_OpenForRead))
      return kFail;
    SXMPMeta meta;
    const bool got = files.GetXMP(&meta);
    // Closed before got is tested, so the file is released either way; meta stays usable
    // afterwards.
    files.CloseFile();
    if (!got) return kFail;
    // A file that cannot be opened or has no XMP returns earlier, with both dates still as the
    // caller passed them.
    createDate = XMP_DateTime();
    shotDate = XMP_DateTime();
    // Both lookups run before the results are combined, since || on the calls themselves would
    // skip the shot date once a create date was found.
    const bool create = meta.GetProperty_Date(kXMP_NS_XMP, "xmp:CreateDate", &createDate, nullptr);
    const bool shot = meta.GetProperty_Date(kXMP_NS_DM, "xmpDM:shotDate", &shotDate, nullptr);
    return create || shot ? 0 : kFail;
  } catch (...) {
    return kFail;
  }
}

}  // namespace kelvra::ui
