// Metadata paste from one clip to another and the relocation of a recorded
// clip into another shot, each one undo step.
#include <array>
#include <utility>
#include <vector>

#include "framework/property/ResultCodes.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"
#include "model/Localize.h"
#include "model/UndoRedoClipRename.h"
#include "model/UndoRedoMgr.h"
#include "model/UndoRedoSetProp.h"

namespace kelvra::ui {

namespace {

using qd::property::QDAtom;

// The technical description in XMP, which stays the target's own.
constexpr std::array<const char*, 9> kTechnicalXMP = {
    "xmpDM:videoFrameRate", "xmpDM:videoPixelDepth", "xmpDM:videoFrameSize", "xmpDM:videoFieldOrder",
    "xmpDM:duration",       "xmpDM:startTimecode",   "xmpDM:altTimecode",    "xmpDM:videoPixelAspectRatio",
    "xmpDM:videoCompressor"};

struct KeptProperty {
  QDAtom ClipAtoms::*atom;
  QDAtom type;
};

// The target's own values through a paste, in the order they are restored;
// Duration2 comes last, with the commit that rebuilds the XMP.
constexpr KeptProperty kKept[] = {
    {&ClipAtoms::fileName, qd::property::kTypeWcString},
    {&ClipAtoms::clipName, qd::property::kTypeWcString},
    {&ClipAtoms::take, qd::property::kTypeInt32},
    {&ClipAtoms::imageWidth, qd::property::kTypeUInt32},
    {&ClipAtoms::imageHeight, qd::property::kTypeUInt32},
    {&ClipAtoms::frameDuration2, qd::property::kTypeInt64},
    {&ClipAtoms::videoPixelDepth, qd::property::kTypeUInt32},
    {&ClipAtoms::pixelAspectRatio, qd::property::kTypeFloat32},
    {&ClipAtoms::audioFrequency, qd::property::kTypeUInt32},
    {&ClipAtoms::audioBits, qd::property::kTypeUInt32},
    {&ClipAtoms::audioChannels, qd::property::kTypeUInt32},
    {&ClipAtoms::deviceName, qd::property::kTypeWcString},
    {&ClipAtoms::fileCodec, qd::property::kTypeWcString},
    {&ClipAtoms::note, qd::property::kTypeWcString},
    {&ClipAtoms::fieldOrder, qd::property::kTypeInt32},
    {&ClipAtoms::imageAspectRatio, qd::property::kTypeFloat32},
    {&ClipAtoms::fileFormat, qd::property::kTypeInt32},
    {&ClipAtoms::startTime2, qd::property::kTypeInt64},
    {&ClipAtoms::videoInPoint, qd::property::kTypeInt64},
    {&ClipAtoms::videoOutPoint, qd::property::kTypeInt64},
    {&ClipAtoms::goodFlag, qd::property::kTypeUInt32},
    {&ClipAtoms::rating, qd::property::kTypeUInt32},
    {&ClipAtoms::creationTime, qd::property::kTypeData},
    {&ClipAtoms::duration2, qd::property::kTypeInt64},
};

// The stored bytes of one property (empty when the set lacks it).
std::vector<std::uint8_t> ReadBytes(qd::property::IPropertySet* set, QDAtom atom) {
  QDAtom type = 0;
  std::int32_t size = 0;
  if (set->GetProp(&type, 0, atom, nullptr, &size) != qd::property::kOk || size <= 0) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (set->GetProp(&type, 0, atom, bytes.data(), &size) != qd::property::kOk) return {};
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

// The technical values the target keeps: the nine, and the time base of its
// start timecode, which belongs with it (the source's would give the
// target's timecode another frame rate).
bool IsTechnical(const std::string& ns, const std::string& path) {
  if (ns != kXMP_NS_DM) return false;
  for (const char* name : kTechnicalXMP)
    if (path == name) return true;
  return path == "xmpDM:startTimeScale" || path == "xmpDM:startTimeSampleSize";
}

// `target`'s technical properties alone.
SXMPMeta TechnicalPart(const SXMPMeta& target) {
  SXMPMeta part = target.Clone();
  std::vector<std::pair<std::string, std::string>> others;
  SXMPIterator nodes(part);
  std::string ns, path;
  while (nodes.Next(&ns, &path)) {
    // Top-level properties only: their fields and items go with them.
    if (path.empty() || path.find_first_of("/[?") != std::string::npos) continue;
    if (!IsTechnical(ns, path)) others.emplace_back(ns, path);
  }
  for (const auto& [schema, name] : others) part.DeleteProperty(schema.c_str(), name.c_str());
  return part;
}

}  // namespace

std::int32_t CClipInfo::RemoveXMPValue(SXMPMeta& xmp, const char* ns, const char* name, bool store) {
  try {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    xmp.DeleteProperty(ns, name);
    if (store) StoreXMPBlob(false);
    return 0;
  } catch (...) {
    return kFail;
  }
}

void CClipInfo::PasteMetadata(const CClipInfoPtr& source) {
  if (!source || source.get() == this) return;
  const ClipAtoms& atoms = ClipAtoms::Get();
  std::vector<std::vector<std::uint8_t>> kept;
  SXMPMeta technical;
  {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    for (const KeptProperty& p : kKept) kept.push_back(ReadBytes(m_props, atoms.*p.atom));
    try {
      technical = TechnicalPart(m_xmpMeta);
    } catch (...) {
      technical = SXMPMeta();
    }
  }

  // The source's packet as a branch of its document, without its history.
  std::string packet;
  try {
    SXMPMeta branch;
    yultemporalxmp::XMPDocOpsTemporal document;
    if (source->BranchXMPInto(branch, document, source->GetXMPMimeType()) != 0) return;
    std::string branched;
    branch.SerializeToBuffer(&branched);
    SXMPMeta scratch(branched.data(), static_cast<XMP_StringLen>(branched.size()));
    for (const char* name : kTechnicalXMP) RemoveXMPValue(scratch, kXMP_NS_DM, name, false);
    for (const char* name : {"xmpDM:startTimeScale", "xmpDM:startTimeSampleSize"})
      RemoveXMPValue(scratch, kXMP_NS_DM, name, false);
    // The target's own technical values take their place: a clip whose
    // properties do not write them back (an analysed one) would lose them.
    SXMPUtils::AppendProperties(technical, &scratch, kXMPUtil_DoAllProperties);
    scratch.SerializeToBuffer(&packet, 0, 0);
  } catch (...) {
    packet.clear();
  }
  if (packet.empty()) return;

  const CClipInfoPtr self = Self();
  ClipModelHost& host = GetClipModelHost();
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(Localize("$$$/UndoRedo/Property/ClipInfo/MetadataCopied=Paste Metadata"));
  host.SuspendMetadataCache(true);
  // Values the new packet sets through the clip's change handler but that
  // undo would not restore from the old packet (which may lack them, and
  // whose shot name is read against the names as they are at that moment):
  // records that change nothing now and give the old values back last on
  // undo.
  for (const QDAtom ClipAtoms::*atom : {&ClipAtoms::rootName, &ClipAtoms::fileCounter, &ClipAtoms::scene,
                                        &ClipAtoms::shotSize, &ClipAtoms::projectName}) {
    const std::vector<std::uint8_t> now = ReadBytes(m_props, atoms.*atom);
    const QDAtom type =
        atom == &ClipAtoms::fileCounter ? qd::property::kTypeInt32 : qd::property::kTypeWcString;
    undo->Execute(new UndoRedoSetProp(self, m_props, type, 0, atoms.*atom, now.data(),
                                      static_cast<std::int32_t>(now.size()), false, false));
  }
  // The clip's change handler reads every property from the new packet.
  undo->Execute(new UndoRedoSetProp(self, m_props, qd::property::kTypeString, 0, atoms.xmpBlob, packet.data(),
                                    static_cast<std::int32_t>(packet.size()), true, false));
  // Comment markers are never pasted.
  ClearAlertsTrack();
  const std::size_t last = std::size(kKept) - 1;
  for (std::size_t i = 0; i < last; ++i) {
    const bool commit = kKept[i].atom == &ClipAtoms::fileName;
    undo->Execute(new UndoRedoSetProp(self, m_props, kKept[i].type, 0, atoms.*kKept[i].atom, kept[i].data(),
                                      static_cast<std::int32_t>(kept[i].size()), false, commit));
  }
  host.SuspendMetadataCache(false);
  undo->Execute(new UndoRedoSetProp(self, m_props, kKept[last].type, 0, atoms.*kKept[last].atom,
                                    kept[last].data(), static_cast<std::int32_t>(kept[last].size()), true,
                                    true));
  undo->EndUndoGroup();
}

std::int32_t CClipInfo::RelocateToShot(const CClipInfoPtr& shot) {
  if (!shot || shot.get() == this) return kFail;
  const ClipAtoms& atoms = ClipAtoms::Get();
  const bool mediaExists = MediaFileExists(GetMediaFilePath(), true);
  const CClipInfoPtr self = Self();
  ClipModelHost& host = GetClipModelHost();
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(Localize("$$$/UndoRedo/Property/ClipInfo/ShotRelocate=Shot Relocation"));
  const std::size_t mark = undo->GetOpenItemCount();
  host.SuspendMetadataCache(true);
  PasteMetadata(shot);

  auto set = [&](QDAtom type, QDAtom atom, const void* value, std::size_t size, bool post) {
    undo->Execute(new UndoRedoSetProp(self, m_props, type, 0, atom, value, static_cast<std::int32_t>(size),
                                      post, false));
  };
  const std::u16string shotGuid = shot->GetShotGUID();
  const std::u16string root = shot->GetRootName();
  const std::int32_t counter = shot->GetFileCounter();
  const float sequence = shot->GetSequence();
  set(qd::property::kTypeWcString, atoms.shotGuid, shotGuid.data(), shotGuid.size() * sizeof(char16_t), true);
  set(qd::property::kTypeWcString, atoms.rootName, root.data(), root.size() * sizeof(char16_t), false);
  set(qd::property::kTypeInt32, atoms.fileCounter, &counter, sizeof counter, false);
  set(qd::property::kTypeFloat32, atoms.sequence, &sequence, sizeof sequence, false);

  std::u16string name;
  const std::int32_t take = host.GetNextTakeNumber(name, root, 2, GetFileCounter(), GetDiscontinuity());
  set(qd::property::kTypeInt32, atoms.take, &take, sizeof take, true);
  host.SuspendMetadataCache(false);

  // A recorded clip keeps its clip name through the rename record: the
  // relocated clip is named after its new shot and take.
  set(qd::property::kTypeWcString, atoms.clipName, name.data(), name.size() * sizeof(char16_t), true);
  const std::u16string fileName = mediaExists ? name + GetExtension() : name;
  const std::size_t beforeRename = undo->GetOpenItemCount();
  undo->Execute(new UndoRedoClipRename(nullptr, self, root, name, fileName, counter));
  if (undo->GetOpenItemCount() == beforeRename) {
    // The files could not take the new names: the clip stays in its shot
    // with everything it had.
    undo->RevertTo(mark);
    undo->EndUndoGroup();
    return kFail;
  }
  undo->EndUndoGroup();
  return 0;
}

}  // namespace kelvra::ui
