// Clip properties of the previous project format, upgraded in place.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "capture/device/Device.h"
#include "framework/property/Property.h"
#include "framework/property/ResultCodes.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/StringUtility.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

// Turns properties that hold seconds as doubles into tick values, in the clip's own property set.
// UpgradePreviousFormatProperties starts with "FrameDuration": only when that converts are the
// other times and the three defect vectors handled, since they are aligned with the clip's frame
// rate. Converted values are removed from their old place, so a second run does not convert them
// again. The old name is upgraded separately, whether or not there was a frame duration.
const ClipAtoms& A() { return ClipAtoms::Get(); }

// Seconds as ticks, truncated toward zero; false for a value no tick count
// can hold.
bool SecondsToTicks(double seconds, std::int64_t& ticks) {
  const double product = static_cast<double>(CClipInfo::kTicksPerSecond) * seconds;
  if (!std::isfinite(product) || std::fabs(product) >= 9.2e18) return false;
  ticks = static_cast<std::int64_t>(product);
  return true;
}

double DoubleAt(const std::uint8_t* p) {
  // The eight bytes are read as little-endian and copied into the double, so p needs no alignment.
  const std::uint64_t bits = base::bytes::GetLE64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

std::int32_t CClipInfo::UpgradePreviousFormatProperties() {
  if (m_props == nullptr) return 0;
  std::int64_t ticks = 0;
  if (ReadSecondsPropertyAsTicks("FrameDuration", ticks) == 0) {
    m_frameDuration = trovan::device::SnapTicksPerFrame(ticks, false);
    const yulmediatypes::FrameRate rate = GetFrameRate();
    // The stored time is aligned to a frame and one frame is added: with frames of 10 ticks, 90
    // becomes 100.
    if (ReadSecondsPropertyAsTicks("Duration", ticks) == 0)
      m_duration = yulmediatypes::AddFrames(yulmediatypes::AlignToFrame(ticks, rate), 1, rate);
    if (ReadSecondsPropertyAsTicks("BaseTimeCode", ticks) == 0) m_baseTimeCode = ticks;
    if (ReadSecondsPropertyAsTicks("StartTime", ticks) == 0) m_startTime = ticks;
    if (ReadSecondsPropertyAsTicks("EndTime", ticks) == 0) m_endTime = ticks;
    ConvertPreviousDefects(m_defects, "Defects");
    ConvertPreviousDefects(m_openDefects, "OpenDefects");
    ConvertPreviousDefects(m_userDefects, "UserDefects");
    m_props->RemoveProp(A().frameRate, 0, -1, true);
  }
  UpgradePreviousName();
  return 0;
}

void CClipInfo::ConvertPreviousDefects(DefectVector& current, const char* oldName) {
  const qd::property::QDAtom old = QDGetAtom(oldName);
  std::int32_t position = 0, count = 0;
  if (m_props->FindProp(old, &position, &count) != 0 || count <= 0) return;
  const yulmediatypes::FrameRate rate = GetFrameRate();
  std::vector<std::int32_t> converted;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t bytes[qd::ctrl::AnalyzerDefect::kBytes];
    qd::property::QDAtom type = 0;
    std::int32_t size = sizeof bytes;
    if (m_props->GetProp(&type, i, old, bytes, &size) != qd::property::kOk ||
        size != static_cast<std::int32_t>(sizeof bytes))
      continue;
    qd::ctrl::AnalyzerDefect record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    // The old record is read by byte offset: type at 0, start and end in seconds at 8 and 16,
    // intensity at 24, and from 32 on the text in two-byte units, ending at a zero unit or after
    // kTextUnits.
    record.type = base::bytes::GetLE32(bytes);
    std::int64_t start = 0, end = 0;
    // A record with a time that no tick count can hold is not converted and stays in the old
    // vector.
    if (!SecondsToTicks(DoubleAt(bytes + 8), start) || !SecondsToTicks(DoubleAt(bytes + 16), end)) continue;
    record.start = yulmediatypes::AlignToFrame(start, rate);
    record.end = yulmediatypes::AlignToFrame(end, rate);
    record.intensity = DoubleAt(bytes + 24);
    std::u16string text;
    for (std::size_t u = 0; u < qd::ctrl::AnalyzerDefect::kTextUnits; ++u) {
      const auto unit = static_cast<char16_t>(base::bytes::GetLE16(bytes + 32 + 2 * u));
      if (unit == 0) break;
      text.push_back(unit);
    }
    SetDefectText(record, text);
    // The record keeps its index in the current vector. Only a successful write puts it on the
    // list for removal.
    if (current.Write(i, record) == qd::property::kOk) converted.push_back(i);
  }
  // Converted records leave the old vector, the last first so the indexes
  // hold; when all are gone the old property goes with them.
  for (auto it = converted.rbegin(); it != converted.rend(); ++it) m_props->RemoveProp(old, *it, *it, true);
}

// The name is read as a wide string and, failing that, as a narrow one that is converted to
// UTF-16. If neither read succeeds, or the name is empty, nothing changes and the old property
// stays. Otherwise it replaces the file name and, without its extension, the clip name.
void CClipInfo::UpgradePreviousName() {
  const qd::property::QDAtom atom = A().name;
  std::u16string name;
  if (qd::property::StringTraits<std::u16string, qd::property::kTypeWcString>::Read(name, m_props, 0, atom) !=
      qd::property::kOk) {
    std::string narrow;
    if (qd::property::StringTraits<std::string, qd::property::kTypeString>::Read(narrow, m_props, 0, atom) !=
        qd::property::kOk)
      return;
    name = yulcore::ToUTF16(narrow);
  }
  if (name.empty()) return;
  SetFileName(name);
  SetClipName(utility::StripExtension(name, GetExtension()));
  m_props->RemoveProp(atom, 0, -1, true);
}

}  // namespace kelvra::ui
