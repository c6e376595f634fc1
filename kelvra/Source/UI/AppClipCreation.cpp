// New records of the shot list: the clip a recording goes into, a new shot
// or the next take of one. A record is built here and joins the project
// through an UndoRedoClipAdd record of the caller.
#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "framework/property/PropertySet.h"
#include "framework/property/TypeIds.h"
#include "model/ClipAtoms.h"
#include "model/ClipNaming.h"
#include "model/ClipStatus.h"
#include "model/Localize.h"
#include "model/UndoRedoClipAdd.h"
#include "model/UndoRedoMgr.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

// The size written is that of T, so the argument's type must match the type constant:
// std::uint32_t{1} for kTypeUInt32, 0.0f for kTypeFloat32. A plain 0.0 would hand over eight
// bytes.
template <class T>
void SetClipValue(CClipInfo& clip, qd::property::QDAtom type, qd::property::QDAtom atom, T value) {
  clip.GetPropertySet()->SetProp(type, 0, atom, &value, static_cast<std::int32_t>(sizeof value));
}

// The Dynamic Media values of the reference's recording, which a new
// record must not inherit.
constexpr const char* kTechnicalXMP[] = {
    "xmpDM:videoFrameRate", "xmpDM:videoPixelDepth", "xmpDM:videoFrameSize",        "xmpDM:videoFieldOrder",
    "xmpDM:duration",       "xmpDM:startTimecode",   "xmpDM:videoPixelAspectRatio", "xmpDM:videoCompressor"};

}  // namespace

// ---- names ----

void App::AppendShotNumber(std::u16string& text, std::int32_t shot) {
  // The kelvra::ui qualification picks the free function; unqualified, the name would find this
  // member again and recurse without end.
  kelvra::ui::AppendShotNumber(text, shot);
}
void App::AppendTakeNumber(std::u16string& text, std::int32_t take) {
  kelvra::ui::AppendTakeNumber(text, take);
}
void App::AppendThirdCounter(std::u16string& text, std::int32_t count) {
  kelvra::ui::AppendThirdCounter(text, count);
}
std::int32_t App::MakeLegalFileName(const std::u16string& name, std::u16string& out) {
  return kelvra::ui::MakeLegalFileName(name, out);
}

void App::BuildClipName(std::u16string& out, const std::u16string& base, std::int32_t take, std::int32_t shot,
                        std::int32_t discontinuity) {
  out = kelvra::ui::BuildClipName(base, take, shot, discontinuity, RecordingMode);
}

// Counts up until the built name matches no clip of the project bin, and returns the counter that
// moved: the take when take is 2 or more and keepTake is false, otherwise the shot. The caller
// must store the result accordingly. Without a project bin the first candidate wins.
std::int32_t App::MakeUniqueClipName(std::u16string& out, const std::u16string& base, std::int32_t take,
                                     std::int32_t shot, bool keepTake, std::int32_t discontinuity) {
  const bool countTakes = take >= 2 && !keepTake;
  std::u16string safe;
  SanitizeFileName(base, safe);
  for (bool first = true;; first = false) {
    // A take is tried as given, a shot only after adding one. Take 3 tries 3, then 4; shot 4 tries
    // 5, then 6, so callers pass the number before the first one wanted.
    if (countTakes) {
      if (!first) ++take;
    } else {
      ++shot;
    }
    BuildClipName(out, safe, take, shot, discontinuity);
    if (FindClipIndexByFileName(out, nullptr, false) < 0) break;
  }
  return take > 1 && !keepTake ? take : shot;
}

// Probes takes from 1 upwards and leaves the legal form of the first unused name in name. Gaps are
// filled: with names for takes 1 and 3 present it returns 2, where the shot GUID overload returns
// 4.
std::int32_t App::GetNextTakeNumber(std::u16string& name, const std::u16string& root, std::int32_t,
                                    std::int32_t shot, std::int32_t discontinuity) {
  for (std::int32_t take = 1;; ++take) {
    std::u16string built;
    BuildClipName(built, root, take, shot, discontinuity);
    MakeLegalFileName(built, name);
    if (FindClipIndexByFileName(name, nullptr, false) < 0) return take;
  }
}

// ---- project-bin look-ups ----

std::int32_t App::FindClipIndexByFileName(const std::u16string& name, const CClipInfoPtr& skip,
                                          bool withExtension) {
  if (projectBin_ == nullptr) return -1;
  const std::u16string wanted = FileNameCompareKey(name, true);
  for (std::int32_t i = 0; i < projectBin_->GetClipCount(); ++i) {
    const CClipInfoPtr clip = projectBin_->GetClipAt(i);
    // A null skip excludes nothing, since null clips are dropped first.
    if (!clip || clip == skip) continue;
    if (FileNameCompareKey(clip->GetFileName(), withExtension) == wanted) return i;
  }
  return -1;
}

// Returns 0 when no clip has this root, so MakeUniqueClipName then starts at shot 1.
std::int32_t App::GetHighestShotNumber(const std::u16string& root) {
  std::int32_t highest = 0;
  if (projectBin_ == nullptr) return 0;
  for (std::int32_t i = 0; i < projectBin_->GetClipCount(); ++i) {
    const CClipInfoPtr clip = projectBin_->GetClipAt(i);
    if (clip && clip->GetRootName() == root) highest = std::max(highest, clip->GetFileCounter());
  }
  return highest;
}

std::int32_t App::GetNextTakeNumber(const std::u16string& shotGuid) {
  // Starting at -1 makes a shot without clips yield 0.
  std::int32_t highest = -1;
  if (projectBin_ == nullptr) return 0;
  for (std::int32_t i = 0; i < projectBin_->GetClipCount(); ++i) {
    const CClipInfoPtr clip = projectBin_->GetClipAt(i);
    if (clip && clip->GetShotGUID() == shotGuid) highest = std::max(highest, clip->GetTake());
  }
  return highest + 1;
}

CClipInfoPtr App::FindTakeOfShot(const std::u16string& shotGuid, std::int32_t take) {
  if (projectBin_ == nullptr) return nullptr;
  for (std::int32_t i = 0; i < projectBin_->GetClipCount(); ++i) {
    const CClipInfoPtr clip = projectBin_->GetClipAt(i);
    if (clip && clip->GetShotGUID() == shotGuid && clip->GetTake() == take) return clip;
  }
  return nullptr;
}

// Reads the take number stored in the record, which CreateClipRecord may have changed from the
// requested one, so call this once the record is built. The row is 0 without a record or project
// panel.
void App::SetInsertRowAfterPreviousTake(const CClipInfoPtr& take) {
  insertionRow_ = 0;
  if (take && HasProjectPanel())
    insertionRow_ = FindClipRow(FindTakeOfShot(take->GetShotGUID(), take->GetTake() - 1));
}

// ---- records ----

CClipInfoPtr App::CreateClip(bool fromReference, std::int32_t take, const CClipInfoPtr& reference) {
  return CreateClipRecord(fromReference, take, reference, false, std::string(), std::u16string());
}

CClipInfoPtr App::CreateScriptClip(std::int32_t take, const std::string& packet,
                                   const std::u16string& shotGuid, bool scriptBase) {
  return CreateClipRecord(false, take, nullptr, scriptBase, packet, shotGuid);
}

// A negative take asks for the one after the reference's, or 1 without a reference.
// insertAfterReference also makes CreateClip copy the reference's properties, besides placing the
// row. editName has no effect together with noSelect.
CClipInfoPtr App::CreatePlaceholderClip(bool insertAfterReference, std::int32_t take,
                                        const CClipInfoPtr& reference, bool noSelect, bool editName) {
  // Stays raised through the add and the selection; both return paths must lower it again.
  ++clipCreationCounter_;
  if (take < 0) take = reference ? reference->GetTake() + 1 : 1;
  CClipInfoPtr record = CreateClip(insertAfterReference, take, reference);
  if (!record) {
    CUserNotification::Get()->PostMessage(
        Localize(
            "$$$/App/UserMessages/ShotList/ShotListCantCreateClip=An unknown system error is preventing the "
            "creation of a new clip."),
        0, CUserNotification::kError, 0, false);
    --clipCreationCounter_;
    return nullptr;
  }
  if (record->IsRelativePath() && projectBin_ != nullptr)
    record->SetImportPath(projectBin_->GetClipsFolderPath());
  record->SetStatus(Placeholder, false);
  // A first take uses the reference's row or, failing that, the row count less one: 5 rows give 4.
  // Other takes are placed by the preceding take of their shot.
  if (take == 1) {
    if (insertAfterReference && reference)
      insertionRow_ = clipListPanel_ != nullptr ? FindClipRow(reference) : 0;
    else
      insertionRow_ = clipListPanel_ != nullptr ? clipListPanel_->CountRows(false) - 1 : -1;
  } else {
    SetInsertRowAfterPreviousTake(record);
  }
  // insertionRow_ must be settled by now. The record joins the project through this call, so
  // selecting its row has to come afterwards.
  UndoRedoMgr::Get()->Execute(new UndoRedoClipAdd(this, record, insertionRow_));
  if (!noSelect) {
    if (clipListPanel_ != nullptr) clipListPanel_->SelectClipRows({record}, true);
    SaveClipIfModified(record);
    if (editName && clipListPanel_ != nullptr) clipListPanel_->SelectShotNameCell(record);
  }
  --clipCreationCounter_;
  return record;
}

// The order matters: the reference's properties are copied first, then identity, names and
// counters are replaced, then the values of the recorded media are reset, and the commit comes
// last. Returns null without a project bin, property set or clip object.
CClipInfoPtr App::CreateClipRecord(bool fromReference, std::int32_t take, const CClipInfoPtr& reference,
                                   bool scriptBase, const std::string& packet,
                                   const std::u16string& shotGuid) {
  const ClipAtoms& atoms = ClipAtoms::Get();
  if (projectBin_ == nullptr) return nullptr;
  qd::property::IPropertySet* set = qd::property::CreatePropertySet();
  if (set == nullptr) return nullptr;
  double sequence = 0;
  std::int32_t discontinuity = 0;
  std::u16string shotIdentity = shotGuid;
  bool scriptBased = false;
  const bool derived = fromReference && reference;
  if (derived) {
    set->CopyFrom(reference->GetPropertySet(), 6);
    // A further take stays in the reference's shot and keeps its sequence. A first take leaves the
    // identity as passed in and, if that is empty, becomes its own shot below.
    if (take != 1) {
      shotIdentity = reference->GetShotGUID();
      sequence = reference->GetSequence();
    }
    if (duplicating_) sequence = duplicateSequence_;
    if (discontinuityRestart_) discontinuity = reference->GetDiscontinuity() + 1;
  }
  if (!shotGuid.empty()) {
    shotIdentity = shotGuid;
    scriptBased = true;
  }

  CClipInfoPtr clip;
  // The reference held here on the set is given up on both paths, so a throwing constructor does
  // not leak it.
  try {
    clip.reset(new CClipInfo(set, projectBin_->GetClipsFolderPath(), projectBin_->GetBinRecord().bin_guid));
  } catch (...) {
    set->Release();
    return nullptr;
  }
  set->Release();

  // A record from a reference starts from the copied names; others need a base name. With
  // BaseNameNewShots at 1 and nothing selected, the project's base name serves.
  if (!fromReference) {
    std::u16string base;
    if (scriptBase) {
      base = scriptBaseName_;
      scriptBased = true;
    } else if (BaseNameNewShots == 1u) {
      base = selectedClip_ ? selectedClip_->GetRootName() : projectBaseName_;
    } else if (BaseNameNewShots == 2u) {
      base = BaseNameNewShotsCustom.Get();
    } else {
      base = projectBaseName_;
    }
    if (base.empty()) base = u"Clip";
    clip->SetRootName(base);
    clip->SetFileName(base);
    clip->SetClipName(base);
  }

  // With InjectMetadata at 0, even a derived clip starts its XMP from the packet.
  if (derived && InjectMetadata != 0u) {
    clip->ClearAllDefects();
    clip->InitializeXMP(reference.get(), std::string());
  } else {
    clip->InitializeXMP(nullptr, packet);
  }

  // Copied properties belong to another clip, so a new GUID is made. It must exist before the next
  // line, which uses it as the shot's identity when there is none.
  clip->CreateGUID();
  clip->SetShotGUID(shotIdentity.empty() ? clip->GetGUID() : shotIdentity);

  const std::u16string root = clip->GetRootName();
  std::u16string name = clip->GetFileName();
  std::int32_t shot = clip->GetFileCounter();
  // Passing the counter less one makes the clip's present counter the first one tried: at 7, 6
  // goes in, then 7 and 8 are tried. keepTake holds the take still even when it is above 1.
  if (discontinuityRestart_) {
    shot = MakeUniqueClipName(name, root, take, clip->GetFileCounter() - 1, true, discontinuity);
  } else if (take > 1) {
    // The requested take just selects this branch; the number comes from the bin. If the shot's
    // highest take is 3, take 4 is tried first, then 5, while the file counter stays.
    take = MakeUniqueClipName(name, root, GetNextTakeNumber(shotIdentity), clip->GetFileCounter(), false,
                              discontinuity);
  } else if (!scriptBase) {
    // A highest shot of 4 makes 5 the first candidate. A first take with scriptBase skips this and
    // keeps its unnumbered base name.
    shot = MakeUniqueClipName(name, root, take, GetHighestShotNumber(root), false, discontinuity);
  }

  clip->SetFileName(name);
  clip->SetClipName(name);
  clip->SetTake(take);
  clip->SetProjectName(projectBaseName_);
  clip->SetFileCounter(shot);
  clip->SetDiscontinuity(discontinuity);
  if (duplicating_) clip->SetShotSize(DefaultShotSize.Get());
  SetClipValue(*clip, qd::property::kTypeUInt32, atoms.relativePath, std::uint32_t{1});
  // With clipAddCounter_ at 4, a new shot gets sequence 50. Duplicates and later takes use the
  // value chosen above.
  clip->SetSequence(take == 1 && !duplicating_ ? static_cast<float>(10 * (clipAddCounter_ + 1))
                                               : static_cast<float>(sequence));
  SetClipValue(*clip, qd::property::kTypeInt32, atoms.scriptBasedClip, std::int32_t{scriptBased ? 1 : 0});
  clip->SetCreationTimeToNow();

  // A derived record still carries the reference's media values here, so they are reset before the
  // commit.
  clip->SetDuration(0);
  clip->SetFrameDuration(0);
  clip->SetStartTime(0);
  clip->SetPosition(0);
  clip->SetImageSize(0, 0);
  clip->SetVideoPixelDepth(0);
  clip->SetAudioFormat(0, 0, 0);
  SetClipValue(*clip, qd::property::kTypeFloat32, atoms.imageAspectRatio, 0.0f);
  clip->SetPixelAspectRatio(-1.0f);
  clip->SetFieldOrder(-1);
  clip->ClearVideoInPoint();
  clip->ClearVideoOutPoint();
  clip->SetAnalysisPosition(yulmediatypes::kTime_Invalid);
  clip->SetFileCodec(u"");
  clip->SetNote(u"");
  clip->SetGoodFlag(0);
  clip->SetRating(1);
  // A later take keeps the device name copied from its reference.
  if (take == 1) clip->SetDeviceName(u"");

  if (derived) {
    // The lock is held across the whole loop, while the try sits inside it so that one failed
    // deletion does not keep the remaining properties from being removed.
    std::lock_guard<CClipInfo::ClipLock> hold(clip->XMPLock());
    for (const char* property : kTechnicalXMP) {
      try {
        clip->GetXMPMeta().DeleteProperty(kXMP_NS_DM, property);
      } catch (...) {
        // A packet without the property, or one the toolkit cannot read there.
      }
    }
  }

  // This must follow the clearing of the note above, or the warning would be lost.
  if (discontinuityRestart_ && reference) {
    std::u16string note = Localize(
        "$$$/App/UserMessages/ClipComment/DiscontinuityWarningMsg=Clip spawned from \"^1\" due to a "
        "discontinuity in the HDV video stream.");
    const std::size_t at = note.find(u"^1");
    // A localized text without the placeholder is kept as it is. The limit below applies after the
    // file name is inserted, so a long name cannot push the note past 1023 UTF-16 units.
    if (at != std::u16string::npos) note.replace(at, 2, reference->GetFileName());
    if (note.size() > 1023) note.resize(1023);
    clip->SetNote(note);
  }

  // Committing last takes in the changes made above; adding the clip to the project is left to the
  // caller.
  clip->CommitChanges(false);
  return clip;
}

}  // namespace kelvra::ui
