// Media files brought into the open project as clips: the batch import with
// its notices, one file as a clip, the duplicate test by media path, the
// write-protection check before metadata is written into media files, and a
// browsed file as the preview clip.
#include <list>
#include <string>

#include "Source/UI/App.h"
#include "Source/UI/AppImportSupport.h"
#include "Source/UI/MessageBoxes.h"
#include "framework/property/PropertySet.h"
#include "framework/property/PropertySetFile.h"
#include "model/ClipAtoms.h"
#include "model/ClipNameTables.h"
#include "model/ClipXMPHelpers.h"
#include "model/Localize.h"
#include "model/StringUtility.h"
#include "model/UndoRedoClipAdd.h"
#include "model/UndoRedoClipBackupXMP.h"
#include "model/UndoRedoMgr.h"
#include "shell/ShellOpener.h"
#include "yulcore/Utf16.h"
#include "yului/dialogs/UI_MessageBox.h"

namespace kelvra::ui {

namespace {

// Paths the clip record and its files keep whole: longer ones would be cut
// to another file's name.
constexpr std::size_t kPathUnits = 1024;
// Read-only files named in the protection warning; the rest are counted.
constexpr std::size_t kListedProtectedFiles = 25;

// Turns media files into clip records, either added to the project bin with undo or held as the
// preview clip. ImportClips walks the batch and calls ImportMediaFile for each supported file,
// giving it the target row through insertionRow_ and getting back a refusal reason that picks the
// notice. Analysis and the media list refresh wait until the whole batch is in.
// FindClipIndexByMediaPath is the shared test for duplicates, and both ways of making a clip keep
// clipCreationCounter_ raised while they run.
struct PathParts {
  std::u16string folder, name, root;
};

// Cuts at the last slash of either kind and then at the last dot of the name.
// "/cards/A001/clip.one.mov" gives folder "/cards/A001", name "clip.one.mov" and root "clip.one".
// Without a slash, or with the only one in front, the folder is empty, and no clip is made from
// such a path.
PathParts SplitMediaPath(const std::u16string& path) {
  PathParts parts;
  const std::size_t slash = path.find_last_of(u"/\\");
  parts.folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
  parts.name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = parts.name.find_last_of(u'.');
  parts.root = dot == std::u16string::npos ? parts.name : parts.name.substr(0, dot);
  return parts;
}

// The clip-info file an earlier run may have left beside the media.
std::u16string ClipInfoPathOf(const PathParts& parts) {
  // For the media file "/cards/A001/clip.one.mov" this is "/cards/A001/Clip Info/clip.one.qdvp".
  return parts.folder + u"/Clip Info/" + parts.root + u".qdvp";
}

// Stores the raw bytes of value, so T must have exactly the size and layout that type names.
// Callers therefore spell out std::uint32_t or float instead of relying on deduction from an
// expression.
template <class T>
void SetValue(qd::property::IPropertySet* set, qd::property::QDAtom type, qd::property::QDAtom atom,
              const T& value) {
  set->SetProp(type, 0, atom, &value, static_cast<std::int32_t>(sizeof value));
}

// Raised for the life of one clip creation.
class CreationCount {
 public:
  // Keeps a reference, so the counter must outlive this object. The destructor lowers it on every
  // way out of the scope, early returns and exceptions included.
  explicit CreationCount(std::int32_t& count) : count_(count) { ++count_; }
  ~CreationCount() { --count_; }
  // A copy would lower the counter a second time without having raised it.
  CreationCount(const CreationCount&) = delete;
  CreationCount& operator=(const CreationCount&) = delete;

 private:
  std::int32_t& count_;
};

}  // namespace

// Inserts the files from row onwards, where -1 means the end of the list. The result is 0 however
// many files were refused; the crew learns of refusals through the boxes alone.
std::int32_t App::ImportClips(std::list<yulcore::filesupport::File> files, std::int32_t row) {
  importsupport::SetBusy(true);
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(Localize("$$$/UndoRedo/Property/ClipInfo/ImportClips=Import Clips"));
  // Layout is held back while rows are added and switched on again after the single
  // LayoutAfterInsertRow below. Any new exit in between would have to restore it.
  if (clipListPanel_ != nullptr) clipListPanel_->SetImmediateLayout(false);
  // With 5 rows counted, row becomes 4. Without a panel it stays -1.
  if (row == -1 && clipListPanel_ != nullptr) row = clipListPanel_->CountRows(false) - 1;

  std::int32_t failures = 0;
  bool skipAllDuplicates = false;
  bool skipBox = true;
  std::list<yulcore::filesupport::File> imported;
  for (const yulcore::filesupport::File& file : files) {
    const std::u16string path = file.Path();
    const std::u16string name = SplitMediaPath(path).name;
    if (!GetClipMediaAccess().IsSupportedMediaFile(path)) {
      ShowStopAlert(Localize("$$$/ClipList/MessageBox/ImportFileError2Title=Unsupported File Type"),
                    Localize("$$$/ClipList/MessageBox/ImportFileError2Msg=The following file is not of a "
                             "supported type, so it cannot be imported: ") +
                        name);
      ++failures;
      continue;
    }
    // ImportMediaFile takes no row argument; it reads this member when it builds the add command,
    // so it must be set before each call.
    insertionRow_ = row;
    ImportRefusal refusal = ImportRefusal::kNone;
    if (ImportMediaFile(path, &refusal)) {
      // Moves on only after a success, so refused files leave no gap. Starting at 4, with the
      // second of three files refused, the others go in at 4 and 5.
      ++row;
      imported.push_back(file);
      continue;
    }
    ++failures;
    if (refusal == ImportRefusal::kPathTooLong) {
      ShowStopAlert(
          Localize("$$$/ClipList/MessageBox/ImportPathTooLongTitle=Path Too Long"),
          utility::FillParameters(
              Localize("$$$/ClipList/MessageBox/ImportPathTooLongMsg=The path of the following file "
                       "is too long (^1 characters or more), so it cannot be imported: "),
              {IntToUTF16(static_cast<std::int32_t>(kPathUnits))}) +
              name);
    } else if (refusal == ImportRefusal::kNotCreated) {
      ShowStopAlert(Localize("$$$/ClipList/MessageBox/ImportClipErrorTitle=Cannot Import File"),
                    Localize("$$$/ClipList/MessageBox/ImportClipErrorMsg=A clip could not be made for the "
                             "following file, so it was not imported: ") +
                        name);
    } else if (!skipAllDuplicates) {
      // Only kDuplicate is left here, as the other two reasons were handled above. Once the box
      // comes back ticked, later duplicates are skipped silently but still counted as failures.
      ShowDuplicateFileNotice(name, skipBox);
      skipAllDuplicates = skipBox;
    }
  }
  undo->EndUndoGroup();
  if (clipListPanel_ != nullptr) {
    clipListPanel_->LayoutAfterInsertRow();
    clipListPanel_->SetImmediateLayout(true);
  }

  // Runs after the undo group is closed and looks each clip up again by path, since
  // ImportMediaFile does not hand back the record it made.
  if (AnalyzeImportedFiles != 0u) {
    for (const yulcore::filesupport::File& file : imported) {
      const CClipInfoPtr clip =
          projectBin_ != nullptr ? projectBin_->GetClipAt(FindClipIndexByMediaPath(file.Path())) : nullptr;
      if (clip && !clip->IsAnalysisComplete())
        GetClipMediaAccess().AnalyzeFile(clip->GetMediaFilePath(), clip->GetAnalysisPosition(), clip.get());
    }
  }
  // Rebuilt whenever a file came in, wherever it stood in the batch.
  if (!imported.empty()) RefreshProjectMediaFileList();
  importsupport::SetBusy(false);

  // A single failure has already had its own box, so the total is given from two upwards.
  if (failures > 1)
    ShowNoteAlert(Localize("$$$/ClipList/MessageBox/ImportWarning=Import Warning"),
                  IntToUTF16(failures) + u" " +
                      Localize("$$$/ClipList/MessageBox/ImportWarningDlg/MultiImportFailed=items were not "
                               "imported."));
  return 0;
}

// Makes one clip and adds it through the undo manager. It returns true only when the clip was
// added; otherwise refusal, if given, holds the reason. The steps are ordered by precedence: the
// info file is loaded first, then the facts of the file on disk and the metadata inside the media
// are set over it.
bool App::ImportMediaFile(const std::u16string& path, ImportRefusal* refusal) {
  ImportRefusal ignored = ImportRefusal::kNone;
  // Bound to a local when the caller passes null, so the code below can write the reason without
  // testing.
  ImportRefusal& why = refusal != nullptr ? *refusal : ignored;
  why = ImportRefusal::kNone;
  CreationCount creating(clipCreationCounter_);
  const ClipAtoms& atoms = ClipAtoms::Get();
  // The longest path accepted has 1023 units.
  if (path.size() >= kPathUnits) {
    why = ImportRefusal::kPathTooLong;
    return false;
  }
  const PathParts parts = SplitMediaPath(path);
  if (FindClipIndexByMediaPath(path) >= 0) {
    why = ImportRefusal::kDuplicate;
    return false;
  }
  // Set in advance so that every failing return from here on reports kNotCreated. It goes back to
  // kNone only at the very end.
  why = ImportRefusal::kNotCreated;
  if (projectBin_ == nullptr || parts.folder.empty()) return false;
  qd::property::IPropertySet* set = qd::property::CreatePropertySet();
  if (set == nullptr) return false;

  const std::u16string infoPath = ClipInfoPathOf(parts);
  // The info path is longer than the media path for most names, so it needs its own length test.
  // When it is too long, the clip is made as if no info file existed.
  const bool infoLoaded = infoPath.size() < kPathUnits && yulcore::filesupport::File(infoPath).Exists();
  // What the file says is the record's own concern; a file that does not
  // load leaves what it set.
  if (infoLoaded) qd::property::LoadPropertySetXMLFile(infoPath.c_str(), set);
  CClipInfoPtr clip;
  try {
    clip.reset(new CClipInfo(set, parts.folder, projectBin_->GetBinRecord().bin_guid));
  } catch (...) {
    // This function's reference to the set is given up on the failing path as well as the normal
    // one. Afterwards the set is reached only through clip->GetPropertySet().
    set->Release();
    return false;
  }
  set->Release();
  // The names of the file on disk stand whatever the info file says: its
  // text is outside input and could point the clip at another file.
  clip->SetFileName(parts.name);
  // With an info file loaded, the clip name it brought is kept, unless the media holds a shot
  // name.
  if (!infoLoaded) clip->SetClipName(parts.root);

  std::string shotName;
  if (clip->ReadShotNameFromMedia(path, shotName) >= 0 && !shotName.empty())
    clip->SetClipName(yulcore::ToUTF16(shotName));
  // These come after the info file is loaded, so its status and import path do not outlive the
  // import.
  clip->SetStatus(OnlineAnalyzed, false);
  clip->SetImportPath(parts.folder);
  clip->SetExtensionFromFileName(parts.name, false);
  clip->UpdateFileSize(false);
  clip->UpdateEditable(false);
  // A file whose XMP cannot be read gets a freshly initialized packet instead of being refused.
  if (clip->ReadPropertiesFromXMP(1, false, false) < 0) clip->InitializeXMP(nullptr, std::string());

  // Made new even when an info file was loaded. The shot GUID is set to the same value, so the
  // clip starts as a shot of its own.
  clip->CreateGUID();
  clip->SetShotGUID(clip->GetGUID());
  // 1 only when the media lies directly in the clips folder; a subfolder of it gives 0.
  SetValue(clip->GetPropertySet(), qd::property::kTypeUInt32, atoms.relativePath,
           std::uint32_t{parts.folder == projectBin_->GetClipsFolderPath() ? 1u : 0u});
  if (clip->GetTake() == 0) clip->SetTake(1);
  // Goes up in tens with the counter: 0 gives 10, 1 gives 20, 2 gives 30.
  SetValue(clip->GetPropertySet(), qd::property::kTypeFloat32, atoms.sequence,
           static_cast<float>(10 * (clipAddCounter_ + 1)));

  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->Execute(new UndoRedoClipBackupXMP(this, clip, path, false));
  undo->Execute(new UndoRedoClipAdd(this, clip, insertionRow_));
  SaveClipIfModified(clip);
  // Skipped when an info file was loaded, so the values it supplied are not read again from the
  // media.
  if (!infoLoaded) clip->RefreshFromMedia(AnalyzeImportedFiles != 0u, false, true);
  why = ImportRefusal::kNone;
  return true;
}

// Returns an index for projectBin_->GetClipAt, or -1 when no clip has the path or no project bin
// is open. It scans all clips in turn, so an import pays for one scan per file.
std::int32_t App::FindClipIndexByMediaPath(const std::u16string& path) {
  if (projectBin_ == nullptr) return -1;
  // Exactly: on this file system "A.MOV" and "a.mov" are two files.
  for (std::int32_t i = 0; i < projectBin_->GetClipCount(); ++i) {
    const CClipInfoPtr clip = projectBin_->GetClipAt(i);
    if (clip && clip->GetMediaFilePath() == path) return i;
  }
  return -1;
}

// skipAll works both ways: its value on entry goes to the checkbox, and the box's answer comes
// back in it for the caller to keep.
void App::ShowDuplicateFileNotice(const std::u16string& fileName, bool& skipAll) {
  ShowNoteWithCheckbox(
      Localize("$$$/ClipList/MessageBox/ImportFileErrorTitle=Duplicate File"),
      Localize("$$$/ClipList/MessageBox/ImportFileErrorMsg=This clip is already in the project "
               "and cannot be imported again: ") +
          fileName,
      Localize("$$$/ClipList/MessageBox/ImportAnywayCheckbox=Skip all duplicates."), skipAll);
}

// True only when every file is writable, which includes an empty list. Once the warning has been
// shown the answer is false whichever button was pressed, so the caller must start again after the
// files are unlocked.
bool App::CheckFilesWritable(const std::list<yulcore::filesupport::File>& files) {
  importsupport::SetBusy(true);
  std::vector<std::u16string> protectedPaths;
  for (const yulcore::filesupport::File& file : files)
    if (!IsPathWritable(file.Path())) protectedPaths.push_back(file.Path());
  importsupport::SetBusy(false);
  if (protectedPaths.empty()) return true;

  std::u16string text =
      protectedPaths.size() == 1
          ? Localize(
                "$$$/ClipList/MessageBox/ImportProtectionWarningMsg1=This process cannot proceed because "
                "the following file is write-protected. Unlock this file and try again.")
          : Localize(
                "$$$/ClipList/MessageBox/ImportProtectionWarningMsg2=This process cannot proceed because "
                "the following files are write-protected. Unlock these files and try again.");
  text += u"\n";
  // Each path brings its own leading line break, which together with the one above leaves an empty
  // line under the message.
  for (std::size_t i = 0; i < protectedPaths.size() && i < kListedProtectedFiles; ++i)
    text += u"\n" + protectedPaths[i];
  if (protectedPaths.size() > kListedProtectedFiles) {
    // With 26 protected files left is 1 and the singular text is used; with 30 it is 5.
    const auto left = static_cast<std::int32_t>(protectedPaths.size() - kListedProtectedFiles);
    text +=
        u"\n" + utility::FillParameters(
                    left > 1 ? Localize("$$$/ClipList/MessageBox/ImportProtectionWarningMsgAddendum1=and ^1 "
                                        "more files are not shown.")
                             : Localize("$$$/ClipList/MessageBox/ImportProtectionWarningMsgAddendum2=and ^1 "
                                        "more file is not shown."),
                    {IntToUTF16(left)});
  }
  namespace button = yului::dialogs::button;
  const std::uint32_t pressed = ShowButtonBox(
      Localize("$$$/ClipList/MessageBox/ImportProtectionWarningTitle=Protected Content Warning"), text,
      button::kOK | button::kBrowse, button::kOK, yului::dialogs::icon::kCaution);
  // Opens the folder of the first protected file only, even if the others lie elsewhere.
  if (pressed == button::kBrowse) {
    const std::u16string folder = yulcore::filesupport::File(protectedPaths.front()).Parent();
    if (!folder.empty()) shell::ShellOpener::Open(folder);
  }
  return false;
}

// Builds a clip much as ImportMediaFile does, but reads no info file, runs no undo command and
// does not add the clip to the bin. Duplicates are not tested for, so a file already in the
// project can be previewed.
bool App::PreviewMediaFile(const std::u16string& path) {
  CreationCount creating(clipCreationCounter_);
  const PathParts parts = SplitMediaPath(path);
  CClipInfoPtr clip;
  if (projectBin_ != nullptr && path.size() < kPathUnits && !parts.folder.empty()) {
    if (qd::property::IPropertySet* set = qd::property::CreatePropertySet()) {
      try {
        clip.reset(new CClipInfo(set, parts.folder, projectBin_->GetBinRecord().bin_guid));
      } catch (...) {
        clip.reset();
      }
      // Runs whether or not the constructor threw, so the reference from CreatePropertySet is
      // always given back.
      set->Release();
    }
  }
  if (clip) {
    clip->SetFileName(parts.name);
    clip->SetClipName(parts.root);
    clip->SetStatus(OnlineAnalyzed, false);
    clip->SetImportPath(parts.folder);
    clip->UpdateFileSize(false);
    clip->UpdateEditable(false);
    clip->InitializeXMP(nullptr, std::string());
    clip->CreateGUID();
    clip->SetShotGUID(clip->GetGUID());
    // The first argument is true here whatever AnalyzeImportedFiles says, unlike in the import.
    clip->RefreshFromMedia(true, false, true);
  }
  // Also called with an empty pointer when no clip could be made; the return value tells the
  // caller which it was.
  SetPreviewClip(clip);
  return static_cast<bool>(clip);
}

}  // namespace kelvra::ui
