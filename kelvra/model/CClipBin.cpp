#include "model/CClipBin.h"

#include <set>

#include "framework/os/FileSystem.h"
#include "model/ClipModelHost.h"
#include "model/ProjectCache.h"
#include "model/StringUtility.h"
#include "yulcore/Guid.h"

namespace kelvra::ui {

namespace {

qd::property::QDAtom Atom(const char* name) { return QDGetAtom(name, true); }

// The previous format's bin set: the bin's own name and description (kept in
// the old set only) and its clips.
struct OldBinAtoms {
  qd::property::QDAtom name = Atom("Name");
  qd::property::QDAtom description = Atom("Description");
  qd::property::QDAtom clip = Atom("Clip");
};

const OldBinAtoms& Old() {
  static const OldBinAtoms atoms;
  return atoms;
}

std::int32_t EntryCount(qd::property::IPropertySet* set, qd::property::QDAtom atom) {
  std::int32_t position = 0, count = 0;
  if (set == nullptr || set->FindProp(atom, &position, &count) != 0) return 0;
  return count;
}

}  // namespace

CClipBin::CClipBin(const std::u16string& projectFolder, const yulcore::UTF16String& projectGuid)
    : m_props(qd::property::kNoAtom),
      m_name(Old().name, u"Clips"),
      m_description(Old().description, u"Desc"),
      m_projectFolder(projectFolder) {
  InitNewBin(projectGuid);
  CreateClipsFolder();
}

CClipBin::CClipBin(const tagvault::BinsTblStruct& row, const std::u16string& projectFolder)
    : m_props(qd::property::kNoAtom),
      m_name(Old().name, u"Clips"),
      m_description(Old().description, u"Desc"),
      m_projectFolder(projectFolder),
      m_binRow(row) {
  CreateClipsFolder();
}

CClipBin::CClipBin(qd::property::IPropertySet* oldBin, const std::u16string& projectFolder,
                   const yulcore::UTF16String& projectGuid)
    : m_props(qd::property::kNoAtom),
      m_name(Old().name, u"Clips", oldBin),
      m_description(Old().description, u"Desc", oldBin),
      m_projectFolder(projectFolder) {
  m_props = oldBin;
  // The bin gets a new identity and the standard name whatever the old set says.
  InitNewBin(projectGuid);
  m_clips.reserve(250);
  const std::u16string folder = GetClipsFolderPath();
  std::set<std::u16string> identities;
  for (std::int32_t i = 0; i < EntryCount(oldBin, Old().clip); ++i) {
    qd::property::IPropertySet* child = oldBin->GetChildSet(Old().clip, i);
    if (child == nullptr) continue;
    // The record upgrades its previous-format values as it is built.
    CClipInfoPtr clip(new CClipInfo(child, folder, m_binRow.bin_guid));
    child->Release();
    // A clip set without an identity, or with one an earlier clip of the bin
    // has, would share its database row with another clip (and one of them
    // would be lost): it gets an identity of its own.
    if (clip->GetGUID().empty() || identities.count(clip->GetGUID()) != 0) clip->CreateGUID();
    identities.insert(clip->GetGUID());
    // The packet the old project stored seeds the XMP before the media's is
    // read, so placeholders and offline clips keep their metadata; the read
    // is no edit of the user's and makes no undo step.
    clip->InitializeXMP(nullptr, clip->GetXMPBlob(), true);
    clip->ReadPropertiesFromXMP(0, false, false);
    if (clip->IsRelativePath()) clip->SetImportPath(folder);
    clip->UpdateEditable(false);
    clip->MarkModified(true);
    m_clips.push_back(clip);
    m_held.insert(clip.get());
    clip->FillClipsTblStruct();
    if (ProjectCache* cache = ProjectCache::Get()) cache->InsertClip(clip);
  }
  CreateClipsFolder();
}

CClipBin::~CClipBin() {
  for (std::int32_t i = GetClipCount() - 1; i >= 0; --i) RemoveClipAt(i);
}

void CClipBin::InitNewBin(const yulcore::UTF16String& projectGuid) {
  m_binRow.bin_guid = yulcore::utility::Guid::CreateUnique().AsString();
  m_binRow.proj_guid = projectGuid;
  m_binRow.name = u"Clips";
  m_binRow.desc = u"Clips Folder";
}

std::u16string CClipBin::GetBinName() const {
  char16_t buffer[utility::kPathBufferUnits];
  utility::CopyStringToBuffer(m_binRow.name, buffer, utility::kPathBufferUnits);
  return buffer;
}

std::u16string CClipBin::GetClipsFolderPath() const { return m_projectFolder + u"/" + GetBinName(); }

void CClipBin::CreateClipsFolder() { qd::os::CreateDirectory(GetClipsFolderPath().c_str()); }

CClipInfoPtr CClipBin::GetClipAt(std::int32_t index) const {
  if (index < 0 || index >= GetClipCount()) return {};
  return m_clips[static_cast<std::size_t>(index)];
}

CClipInfoPtr CClipBin::FindClip(const CClipInfo* clip) const {
  if (m_held.find(clip) == m_held.end()) return {};
  for (const CClipInfoPtr& held : m_clips)
    if (held.get() == clip) return held;
  return {};
}

std::int32_t CClipBin::AddClip(const CClipInfoPtr& clip, bool insert, bool notify) {
  m_clips.push_back(clip);
  m_held.insert(clip.get());
  // Its row names this bin, or the project would never list it again.
  clip->SetBinGUID(m_binRow.bin_guid);
  if (insert) {
    clip->FillClipsTblStruct();
    if (ProjectCache* cache = ProjectCache::Get()) cache->InsertClip(clip);
  }
  if (notify) GetClipModelHost().AddClipToMetadataCache(clip);
  return GetClipCount() - 1;
}

std::int32_t CClipBin::RemoveClip(const CClipInfoPtr& clip) {
  for (std::size_t i = 0; i < m_clips.size(); ++i) {
    if (m_clips[i].get() != clip.get()) continue;
    GetClipModelHost().RemoveClipFromMetadataCache(clip);
    if (ProjectCache* cache = ProjectCache::Get()) cache->DeleteClip(clip);
    m_held.erase(m_held.find(m_clips[i].get()));
    m_clips.erase(m_clips.begin() + static_cast<std::ptrdiff_t>(i));
    return static_cast<std::int32_t>(i);
  }
  return -1;
}

void CClipBin::RemoveClipAt(std::int32_t index) {
  if (index < 0 || index >= GetClipCount()) return;
  m_held.erase(m_held.find(m_clips[static_cast<std::size_t>(index)].get()));
  m_clips.erase(m_clips.begin() + index);
}

}  // namespace kelvra::ui
