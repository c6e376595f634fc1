// Screenplay import: the parse handed to the screenplay parser's worker, its
// reports on the UI thread, and the parsed scenes turned into the shot list
// as one undo step "Import Script": a scene without a shot becomes a new
// placeholder; a scene whose shot exists updates the metadata (and names) of
// its clips, asking first for a recorded clip; script-based clips of scenes
// the screenplay no longer has are marked as deleted scenes.
#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "Source/UI/App.h"
#include "Source/UI/ShotList/ScriptImportWarningDialog.h"
#include "com/Result.h"
#include "framework/property/TypeIds.h"
#include "model/ClipAtoms.h"
#include "model/ClipNaming.h"
#include "model/ClipStatus.h"
#include "model/ClipXMPHelpers.h"
#include "model/Localize.h"
#include "model/UndoRedoClipAdd.h"
#include "model/UndoRedoClipMetadataMerge.h"
#include "model/UndoRedoClipRename.h"
#include "model/UndoRedoMgr.h"
#include "model/UndoRedoSetProp.h"
#include "yulcore/Utf16.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

namespace {

constexpr std::int32_t kFail = com::E_FAIL;
// How far a rename counts shot numbers up for a free name before it gives up.
constexpr std::int32_t kMaxRenameTries = 999;

bool FileExists(const std::u16string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::exists(std::filesystem::path(yulcore::ToUTF8(path)), ignored);
}

// What one run of the import looks up by name, built once from the project
// so that no scene walks the bins: the clips of each shot in bin order, and
// the project bin's file names (without case and extension) with their
// counts.
struct ScriptImportIndex {
  std::unordered_map<std::u16string, std::vector<CClipInfoPtr>> shots;
  std::unordered_map<std::u16string, std::int32_t> fileNames;

  void AddName(const std::u16string& fileName) { ++fileNames[FileNameCompareKey(fileName, false)]; }
  void RemoveName(const std::u16string& fileName) {
    auto it = fileNames.find(FileNameCompareKey(fileName, false));
    if (it != fileNames.end() && --it->second <= 0) fileNames.erase(it);
  }
  // Whether a clip other than `self` has the name (`self` counts once when
  // its own file name is the same).
  bool NameTaken(const std::u16string& name, const CClipInfo& self) const {
    const std::u16string key = FileNameCompareKey(name, true);
    auto it = fileNames.find(key);
    if (it == fileNames.end()) return false;
    const bool own = FileNameCompareKey(self.GetFileName(), false) == key;
    return it->second > (own ? 1 : 0);
  }
};

// The packet as it is compared with a clip's metadata: a clip stores its
// shot name as its file-safe clip name, so a shot name that comes to the
// same safe name is no difference (else every screenplay heading with a
// full stop would update every clip again at each import).
std::string ComparedPacket(const std::string& packet, CClipInfo& clip) {
  std::string mine;
  std::string theirs;
  if (GetShotNameFromPacket(packet, theirs) != 0 ||
      GetShotNameFromPacket(clip.GetXMPPacketForSave(), mine) != 0)
    return packet;
  std::u16string safeMine;
  std::u16string safeTheirs;
  SanitizeFileName(yulcore::ToUTF16(mine), safeMine);
  SanitizeFileName(yulcore::ToUTF16(theirs), safeTheirs);
  if (safeMine != safeTheirs) return packet;
  try {
    SXMPMeta meta(packet.data(), static_cast<XMP_StringLen>(packet.size()));
    meta.DeleteProperty(kXMP_NS_DM, "xmpDM:shotName");
    std::string compared;
    meta.SerializeToBuffer(&compared, 0, 0, "", "", 0);
    return compared;
  } catch (...) {
    return packet;
  }
}

}  // namespace

// ---- the parse ----

std::int32_t App::RequestScriptParse(const std::u16string& path) {
  std::int32_t result = ScriptParser::kMalformedScript;
  try {
    ScriptParser* parser = ScriptParser::Get();
    if (parser == nullptr) throw KWB::NullInterfaceException();
    result = parser->ParseScript(path);
  } catch (...) {
    // The parser is gone (the program is shutting down) or cannot queue.
    ScriptParseFailed(nullptr, ScriptParser::kMalformedScript);
    return ScriptParser::kMalformedScript;
  }
  return result;
}

void App::ScriptParseStarted(ScriptParser*) { SetCursor(yului::utility::ResourceManager::kCursorBusy); }

void App::ScriptParseFailed(ScriptParser*, std::int32_t code) {
  SetCursor(yului::utility::ResourceManager::kCursorNormal);
  std::u16string text;
  if (code == ScriptParser::kMalformedScript)
    text = Localize(
        "$$$/App/UserMessages/ImportScript/ImportXMLErrorMsgText/MalformedFile=The selected file cannot be "
        "imported.  Re-exporting from Plotwell might resolve the problem.");
  else if (code == ScriptParser::kEmptyScript)
    text = Localize(
        "$$$/App/UserMessages/ImportScript/ImportXMLErrorMsgText/EmptyFile=The file selected for import does "
        "not contain any shots. Please check the structure of the script in Plotwell.");
  ShowStopAlert(Localize("$$$/App/UserMessages/ImportScript/ImportXMLErrorMsgTitle=Script Import Error"),
                text);
}

// ---- the scenes into the shot list ----

std::int32_t App::ApplyParsedScript() {
  std::vector<std::u16string> ids;
  std::vector<std::string> packets;
  if (ScriptParser* parser = ScriptParser::Get()) {
    parser->GetShotObjectIDs(ids);
    parser->GetShotXMPPackets(packets);
  }
  if (ids.empty() || ids.size() != packets.size()) return kFail;

  SetCursor(yului::utility::ResourceManager::kCursorBusy);
  ++clipCreationCounter_;
  const ClipAtoms& atoms = ClipAtoms::Get();

  ScriptImportIndex index;
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i)
      if (const CClipInfoPtr clip = bin->GetClipAt(i)) index.shots[clip->GetShotGUID()].push_back(clip);
  std::vector<CClipInfoPtr> unmatched;
  if (projectBin_ != nullptr)
    for (std::int32_t i = 0; i < projectBin_->GetClipCount(); ++i)
      if (const CClipInfoPtr clip = projectBin_->GetClipAt(i)) {
        index.AddName(clip->GetFileName());
        if (clip->IsScriptBased()) unmatched.push_back(clip);
      }
  std::unordered_set<const CClipInfo*> matched;

  if (clipListPanel_ != nullptr) clipListPanel_->SetImmediateLayout(false);
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(Localize("$$$/UndoRedo/Property/ClipInfo/ImportScript=Import Script"));

  auto setDeletedScene = [&](const CClipInfoPtr& clip, std::uint32_t value) {
    // Written only where it changes, so an unchanged import leaves no step.
    if (clip->GetDeletedScene() == value) return;
    undo->Execute(new UndoRedoSetProp(clip, clip->GetPropertySet(), qd::property::kTypeUInt32, 0,
                                      atoms.deletedScene, &value, static_cast<std::int32_t>(sizeof value),
                                      true, true));
  };

  std::int32_t answer = -1;  // none yet
  CClipInfoPtr lastNew;
  for (std::size_t at = 0; at < ids.size(); ++at) {
    const std::u16string& id = ids[at];
    const std::string& packet = packets[at];

    bool named = false;
    std::string shotName;
    if (GetShotNameFromPacket(packet, shotName) == 0 && !shotName.empty()) {
      std::u16string name = yulcore::ToUTF16(shotName);
      if (name.size() > 1023) name.resize(1023);
      std::u16string safe;
      SanitizeFileName(name, safe);
      // A name with nothing left of it (dots, blanks) names nothing: the
      // file would be called by its extension alone.
      if (!safe.empty()) {
        scriptBaseName_ = safe;
        named = true;
      }
    }

    auto found = index.shots.find(id);
    if (found == index.shots.end() || found->second.empty()) {
      CClipInfoPtr record = CreateScriptClip(1, packet, id, named);
      if (!record) continue;
      record->SetStatus(Placeholder, false);
      if (record->IsRelativePath() && projectBin_ != nullptr)
        record->SetImportPath(projectBin_->GetClipsFolderPath());
      lastNew = record;
      undo->Execute(new UndoRedoClipAdd(this, record, 0));
      index.shots[id].push_back(record);
      index.AddName(record->GetFileName());
      continue;
    }

    // The scene is in the screenplay: none of its clips is a deleted scene,
    // whether its metadata changes or not.
    const std::vector<CClipInfoPtr> takes = found->second;
    for (const CClipInfoPtr& clip : takes) matched.insert(clip.get());

    const CClipInfoPtr& shot = takes.front();
    bool differs = false;
    shot->XMPPacketDiffers(named ? ComparedPacket(packet, *shot) : packet, differs);
    if (!differs) {
      for (const CClipInfoPtr& clip : takes) setDeletedScene(clip, 0);
      continue;
    }
    if (!shot->IsPlaceholder()) {
      if (answer == SkipAllClips) continue;
      if (answer != UpdateAllClips) {
        SetCursor(yului::utility::ResourceManager::kCursorNormal);
        answer = AskScriptUpdate(shot);
        SetCursor(yului::utility::ResourceManager::kCursorBusy);
        if (answer != UpdateClip && answer != UpdateAllClips) continue;
      }
    }

    // Every clip of the shot, in bin order, whatever takes were removed.
    for (const CClipInfoPtr& clip : takes) {
      setDeletedScene(clip, 0);
      // The merge reads the new shot name into the clip's names: whether the
      // clip follows the scene's name is judged before it.
      const bool renamed = clip->GetRootName() != scriptBaseName_;
      undo->Execute(new UndoRedoClipMetadataMerge(this, clip, packet));
      const std::uint32_t status = clip->GetStatus();
      // A file being recorded or analysed is open: it keeps its name.
      if (!named || !renamed || status == Recording || status == Analyzing) continue;
      const bool withExtension = clip->MediaFileExists(clip->GetMediaFilePath(), false);
      const std::u16string extension = withExtension ? clip->GetExtension() : std::u16string();
      for (std::int32_t shotNumber = 0; shotNumber <= kMaxRenameTries; ++shotNumber) {
        std::u16string clipName;
        BuildClipName(clipName, scriptBaseName_, clip->GetTake(), shotNumber, clip->GetDiscontinuity());
        const std::u16string fileName = clipName + extension;
        if (FileNameCompareKey(fileName, true) == FileNameCompareKey(clip->GetFileName(), true)) break;
        if (index.NameTaken(clipName, *clip)) continue;
        const std::u16string folder = clip->GetImportPath() + u"/";
        if (FileExists(folder + fileName) || FileExists(folder + clipName + u".xmp") ||
            FileExists(folder + u"Clip Info/" + clipName + u".qdvp"))
          continue;
        const std::u16string before = clip->GetFileName();
        undo->Execute(new UndoRedoClipRename(this, clip, scriptBaseName_, clipName, fileName,
                                             shotNumber == 0 ? clip->GetFileCounter() : shotNumber));
        if (clip->GetFileName() != before) {
          index.RemoveName(before);
          index.AddName(clip->GetFileName());
        }
        break;
      }
    }
  }

  for (const CClipInfoPtr& clip : unmatched)
    if (matched.count(clip.get()) == 0) setDeletedScene(clip, 1);
  undo->EndUndoGroup();

  if (clipListPanel_ != nullptr) {
    if (lastNew) clipListPanel_->SelectClipRows({lastNew}, true);
    clipListPanel_->SortTree();
    clipListPanel_->LayoutAfterInsertRow();
  }
  SetCursor(yului::utility::ResourceManager::kCursorNormal);
  LogUsageEvent("Project", "Placeholder", "Add Shot Placeholders from Imported Script", 0, 0);
  --clipCreationCounter_;
  return 0;
}

std::int32_t App::AskScriptUpdate(const CClipInfoPtr& clip) {
  if (askScriptUpdate) return askScriptUpdate(clip);
  boost::intrusive_ptr<ScriptImportWarningDialog> dialog(new ScriptImportWarningDialog(clip));
  dialog->RunModal();
  return dialog->GetResult();
}

}  // namespace kelvra::ui
