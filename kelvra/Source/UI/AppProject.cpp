// The open project: creating, opening, converting and unloading it, its
// bins, and the project cache's results as the application receives them.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

#include "KWBFoundation/File.h"
#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/Dialogs/LocateClipDialog.h"
#include "Source/UI/MessageBoxes.h"
#include "Source/UI/WorkspaceAccess.h"
#include "framework/os/FileSystem.h"
#include "framework/os/OpenFile.h"
#include "framework/property/PropertySetFile.h"
#include "mediafiles/writers/RecordedTake.h"
#include "model/ClipLocator.h"
#include "model/ClipStatus.h"
#include "model/Localize.h"
#include "model/StringUtility.h"
#include "model/UndoRedoMgr.h"
#include "yulcore/ClientInfo.h"
#include "yulcore/Guid.h"
#include "yulcore/Utf16.h"
#include "yului/dialogs/OS_FileOpenDialog.h"
#include "yului/dialogs/OS_FileSaveAsDialog.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

constexpr std::size_t kPathUnits = 1024;

// The position of the last separator ("/", or "\" of a stored path).
std::size_t LastSeparator(const std::u16string& path) { return path.find_last_of(u"/\\"); }

std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string WithoutExtension(const std::u16string& name) {
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}

// Replaces the extension of the file name (the text from the last "." after
// the last separator), or appends one.
std::u16string SetFileExtension(const std::u16string& path, const std::u16string& extension) {
  const std::size_t slash = LastSeparator(path);
  const std::size_t dot = path.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
    return path.substr(0, dot) + extension;
  return path + extension;
}

// At most 1,023 units, as the dialogs' buffers hold.
std::u16string Clamp(const std::u16string& path) {
  return path.size() < kPathUnits ? path : path.substr(0, kPathUnits - 1);
}

bool Exists(const std::u16string& path) { return qd::os::GetFileFlags(path.c_str()) >= 0; }

using yulcore::Narrow;

void PostStatus(const std::u16string& text, int kind) {
  CUserNotification::Get()->PostMessage(text, 5.0, kind, 0, false);
}

}  // namespace

void App::SetCursor(int code) {
  if (auto* resources = zul::utility::GetResourceManager()) resources->SetCursor(code);
}

bool App::RefuseWhileRecording(bool showMessage) {
  if (recording == 0u) return false;
  if (showMessage)
    ShowCautionAlert(
        Localize(
            "$$$/App/UserMessages/Project/ProjectIsRecording/NoNewProjectWhileRecordingTitle=Recording In "
            "Progress"),
        Localize("$$$/App/UserMessages/Project/ProjectIsRecording/NoNewProjectWhileRecordingMsg=Kelvra is "
                 "currently "
                 "recording. Please stop recording before attempting to open or create a project."));
  return true;
}

// ---- names and folders ----

std::u16string App::MakeProjectFilePath(const std::u16string& chosen) {
  const std::u16string path = qd::os::ResolveShortcut(chosen.c_str());
  const std::u16string file = FileNameOf(path);
  const std::u16string name = WithoutExtension(file);
  const std::u16string parent = FileNameOf(FolderOf(path));
  if (!name.empty() && name == parent) return path;
  const std::size_t slash = LastSeparator(path);
  const std::size_t dot = path.rfind(u'.');
  const std::u16string stem = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)
                                  ? path.substr(0, dot)
                                  : path;
  return stem + u"/" + file;
}

std::u16string App::GetDefaultProjectsFolder() {
  const std::u16string base = BaseFolder.Get();
  struct stat info {};
  if (!base.empty() && ::stat(Narrow(base).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return base;
  return services_->GetDefaultProjectFolder();
}

std::u16string App::MakeDefaultProjectFileName() {
  const std::u16string folder = GetDefaultProjectsFolder();
  for (int n = 0;; ++n) {
    std::u16string candidate = u"Untitled";
    if (n > 0) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "_%2.2d", n);
      candidate += yulcore::ToUTF16(digits);
    }
    if (!Exists(folder + u"/" + candidate + u"/" + candidate + u".kvproj")) return candidate + u".kvproj";
  }
}

std::u16string App::GetDefaultNewProjectPath() {
  return GetDefaultProjectsFolder() + u"/" + MakeDefaultProjectFileName();
}

// ---- dialogs ----

std::u16string App::AskProjectFileName(bool skipExistsCheck) {
  for (;;) {
    yului::dialogs::OS_FileSaveAsDialog dialog(
        MainWindowNode(),
        {{Localize("$$$/App/Project/FileTypeFilterString/Description=Kelvra Projects (*.kvproj)"), u"kvproj",
          u"kvproj"}},
        0, u"", 0, GetDefaultProjectsFolder());
    if (dialog.RunModal() != yului::dialogs::OS_FileDialogBase::kOK) return {};
    std::u16string result = dialog.GetFile();
    if (skipExistsCheck) return result;
    if (!Exists(MakeProjectFilePath(SetFileExtension(Clamp(result), u".kvproj")))) return result;
    ShowCautionAlert(
        Localize("$$$/App/Project/ProjectExistsWarning/Title=Project Exists"),
        Localize("$$$/App/Project/ProjectExistsWarning/Message=Project name is already in use. Please "
                 "enter another name."));
  }
}

bool App::NewProjectWithDialog() {
  if (RefuseWhileRecording(true)) return false;
  const std::u16string name = AskProjectFileName(false);
  if (name.empty()) return false;
  return CreateProject(MakeProjectFilePath(SetFileExtension(Clamp(name), u".kvproj")));
}

bool App::OpenProjectWithDialog() {
  if (RefuseWhileRecording(true)) return false;
  yului::dialogs::OS_FileOpenDialog dialog(
      MainWindowNode(),
      {{Localize("$$$/App/Project/FileTypeFilterString/Description1=Kelvra Projects (*.kvproj)"), u"kvproj",
        u"kvproj"}},
      1, 0, FolderOf(GetDefaultNewProjectPath()));
  if (dialog.RunModal() != yului::dialogs::OS_FileDialogBase::kOK) return false;
  return OpenProject(Clamp(dialog.GetFile()));
}

// ---- creating and opening ----

bool App::ReopenProjectCache(const std::u16string& path) {
  if (ProjectCache* cache = ProjectCache::Get()) {
    cache->RemoveListener(this);
    // The queued results point into the cache and its bins.
    DiscardPending();
    ProjectCache::Destroy();
  }
  projectUnloading_ = false;
  clipEnumerationsPending_ = 0;
  ProjectCache::Create(this);
  ProjectCache::Get()->AddListener(this);
  const bool opened = ProjectCache::Get()->OpenDatabase(path) == 0;
  metadataSaves_ = 0;
  return opened;
}

void App::SetProjectPath(const std::u16string& path) {
  ProjectName = path;
  projectFolder_ = FolderOf(path);
  BaseFolder = FolderOf(projectFolder_);
  projectBaseName_ = WithoutExtension(FileNameOf(path));
}

void App::NewProjectGuid() {
  projectGuid_ = yulcore::utility::Guid::CreateUnique().AsString();
  ProjectGuid = projectGuid_;
}

bool App::InsertProjectRecord() {
  tagvault::ProjectTblStruct row;
  row.proj_guid = projectGuid_;
  row.version = u" 5.0.0." + yulcore::ToUTF16(std::to_string(yulcore::config::GetClientBuildNumber()));
  row.name = projectBaseName_;
  row.director = director_;
  row.direct_photo = directorOfPhotography_;
  row.client = client_;
  row.copyright = copyright_;
  row.clip_count = 0;
  ProjectCache* cache = ProjectCache::Get();
  return cache != nullptr && cache->InsertProject(row);
}

bool App::CreateProject(const std::u16string& path) {
  SetCursor(yului::utility::ResourceManager::kCursorBusy);
  UnloadProject();
  if (qd::os::CreateDirectoryPath(path.c_str()) >= 0 && Exists(path)) return OpenProject(path);
  NewProjectGuid();
  bool result = false;
  if (ReopenProjectCache(path)) {
    SetProjectPath(path);
    result = InsertProjectRecord();
    // Usage logging records nothing without the user's consent, which this
    // program never asks for.
    ResetProjectState();
    CClipBin* bin = CreateProjectBin();
    AddBin(bin, true);
    SetProjectBin(bin);
    FinishProjectLoad();
  }
  SetCursor(yului::utility::ResourceManager::kCursorNormal);
  return result;
}

std::int32_t App::ConfirmProjectConversion(const std::u16string& path) {
  if (!ShowConfirmation(
          Localize("$$$/App/Project/ProjectBackupWarning/Title=Convert Project"),
          Localize("$$$/App/Project/ProjectBackupWarning/Message=This project was created in a "
                   "previous version of Kelvra and must be converted. A backup of the original project "
                   "file will be saved.")))
    return ProjectCache::kFail;
  // Without its backup the original would be overwritten by the new
  // database: a refused move stops the conversion.
  if (!KWB::File::Move(path, path + u".bak")) {
    ShowStopAlert(
        Localize("$$$/App/Project/ProjectBackupFailed/Title=Convert Project"),
        utility::FillParameters(Localize("$$$/App/Project/ProjectBackupFailed/Message=The project \"^1\" "
                                         "could not be converted: its backup \"^2\" could not be made."),
                                {path, path + u".bak"}));
    return ProjectCache::kFail;
  }
  return 0;
}

bool App::LoadOldProjectFile(const std::u16string& backupPath) {
  qd::property::IPropertySet* set = services_->QDCoCreateInstance();
  if (set == nullptr) return false;
  const bool loaded = qd::property::LoadPropertySetXMLFile(backupPath.c_str(), set) >= 0;
  if (loaded) workingSet1 = set;
  set->Release();
  return loaded;
}

namespace {

// Whether the file begins with the SQLite header (16 bytes, the last zero).
bool HasDatabaseHeader(const std::u16string& path) {
  static constexpr char kHeader[16] = "SQLite format 3";
  char bytes[16] = {};
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return in.read(bytes, sizeof bytes) && std::memcmp(bytes, kHeader, sizeof bytes) == 0;
}

// Whether the file may be a project of the previous format, an XML property
// set: its first character that is no blank (after a byte order mark) opens
// a tag. A clip or any other large file is never read whole to find out.
bool LooksLikeXml(const std::u16string& path) {
  char bytes[64] = {};
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  in.read(bytes, sizeof bytes);
  std::string_view text(bytes, static_cast<std::size_t>(in.gcount()));
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

}  // namespace

bool App::IsOldProjectFile(const std::u16string& path) {
  if (!LooksLikeXml(path)) return false;
  qd::property::IPropertySet* set = services_->QDCoCreateInstance();
  if (set == nullptr) return false;
  const bool loaded = qd::property::LoadPropertySetXMLFile(path.c_str(), set) >= 0;
  set->Release();
  return loaded;
}

void App::RefuseNotAProject(const std::u16string& path) {
  ShowStopAlert(Localize("$$$/App/Project/NotAProject/Title=Not a Project"),
                utility::FillParameters(
                    Localize("$$$/App/Project/NotAProject/Message=\"^1\" is not a Kelvra project. It was not "
                             "opened, and the file was left as it was."),
                    {path}));
}

bool App::OpenProject(const std::u16string& path) {
  if (RefuseWhileRecording(true)) return false;
  if (path.empty() || LastSeparator(path) == std::u16string::npos ||
      path.find(u'.') == std::u16string::npos) {
    if (!path.empty())
      PostStatus(
          utility::FillParameters(
              Localize("$$$/App/UserMessages/Project/ProjectPathInvalid=\"^1\" names no project file."),
              {path}),
          CUserNotification::kError);
    return false;
  }
  // A path that names no file is refused before anything is unloaded: the
  // open project stays, and no empty database is left behind.
  if (!Exists(path)) {
    PostStatus(
        utility::FillParameters(
            Localize("$$$/App/UserMessages/Project/ProjectMissing=The project \"^1\" could not be found."),
            {path}),
        CUserNotification::kError);
    return false;
  }
  // Only a project is opened, and only a project of the previous format
  // converted: any other file (a clip, a note, another program's database)
  // is refused before anything is unloaded, and never written.
  const bool isDatabase = HasDatabaseHeader(path);
  if (isDatabase ? tagvault::KelProjectDB::IsForeignDatabase(path) : !IsOldProjectFile(path)) {
    RefuseNotAProject(path);
    return false;
  }
  std::int32_t consent = 0;
  if (!isDatabase) consent = ConfirmProjectConversion(path);
  SetCursor(yului::utility::ResourceManager::kCursorBusy);
  if (consent < 0) {
    SetCursor(yului::utility::ResourceManager::kCursorNormal);
    return false;
  }
  UnloadProject();
  SetCursor(yului::utility::ResourceManager::kCursorBusy);
  if (!ReopenProjectCache(path)) {
    ReportProjectNotOpened(path);
    SetCursor(yului::utility::ResourceManager::kCursorNormal);
    return false;
  }
  SetProjectPath(path);
  if (isDatabase && ProjectCache::Get()->GetDatabase()->IndexesRebuilt()) {
    // The clips read whole again, but the user should know the file was
    // damaged (a card pulled mid-write) before trusting that card again.
    PostStatus(utility::FillParameters(
                   Localize("$$$/App/UserMessages/Project/ProjectIndexesRebuilt=The project \"^1\" was "
                            "damaged: its indexes were rebuilt from its clips."),
                   {path}),
               CUserNotification::kCaution);
  }
  if (!isDatabase) {
    bool result = false;
    if (LoadOldProjectFile(path + u".bak")) {
      NewProjectGuid();
      result = InsertProjectRecord();
      ConvertOldProject();
    }
    SetCursor(yului::utility::ResourceManager::kCursorNormal);
    return result;
  }
  tagvault::ProjectTblStruct row;
  const bool result = ProjectCache::Get()->RetrieveProject(row);
  projectGuid_ = row.proj_guid;
  ProjectGuid = projectGuid_;
  director_ = row.director;
  directorOfPhotography_ = row.direct_photo;
  client_ = row.client;
  copyright_ = row.copyright;
  clipCount_ = row.clip_count;
  ResetProjectState();
  ProjectCache::Get()->EnumBins(projectGuid_);
  return result;
}

void App::ReportProjectNotOpened(const std::u16string& path) {
  ProjectCache* cache = ProjectCache::Get();
  if (cache == nullptr || !cache->GetDatabase()) return;
  int sqliteCode = 0;
  std::u16string reason;
  cache->GetDatabase()->GetSQLiteErrorCode(sqliteCode);
  cache->GetDatabase()->GetDBErrorString(reason);
  // The open found damaged rows and left the file as it was.
  const std::u16string text =
      sqliteCode == SQLITE_CORRUPT
          ? utility::FillParameters(Localize("$$$/App/UserMessages/Project/ProjectDamaged=The project \"^1\" "
                                             "is damaged and was not opened. The file was left as it was."),
                                    {path})
          : utility::FillParameters(
                Localize("$$$/App/UserMessages/Project/ProjectNotOpened=The project \"^1\" could not be "
                         "opened: ^2"),
                {path, reason});
  PostStatus(text, CUserNotification::kError);
}

void App::ConvertOldProject() {
  ResetProjectState();
  qd::property::IPropertySet* old = workingSet1.Get();
  static const qd::property::QDAtom kBin = QDGetAtom("Bin", true);
  std::int32_t position = 0, count = 0;
  if (old == nullptr || old->FindProp(kBin, &position, &count) != 0) count = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    qd::property::IPropertySet* binSet = old->GetChildSet(kBin, i);
    if (binSet == nullptr) continue;
    auto* bin = new CClipBin(binSet, projectFolder_, projectGuid_);
    binSet->Release();
    AddBin(bin, true);
    SetProjectBin(bin);
  }
  if (bins_.empty()) {
    CClipBin* bin = CreateProjectBin();
    AddBin(bin, true);
    SetProjectBin(bin);
  }
  FinishProjectLoad();
}

void App::OpenProjectAtStartup() {
  const std::u16string last = ProjectName.Get();
  if (!last.empty() && !OpenProject(last)) ProjectName = u"";
  if (ProjectName.Get().empty()) CreateProject(MakeProjectFilePath(GetDefaultNewProjectPath()));
}

// ---- loading ----

void App::BinsEnumerated(std::vector<tagvault::BinsTblStruct> rows) {
  SetCursor(yului::utility::ResourceManager::kCursorBusy);
  ProjectCache* cache = ProjectCache::Get();
  if (rows.empty()) {
    // A database without bins (made elsewhere, or emptied) gets its project
    // bin and opens like a new project.
    CClipBin* bin = CreateProjectBin();
    AddBin(bin, true);
    SetProjectBin(bin);
    FinishProjectLoad();
    return;
  }
  for (const tagvault::BinsTblStruct& row : rows) {
    auto* bin = new CClipBin(row, projectFolder_);
    AddBin(bin, false);
    SetProjectBin(bin);
    if (cache == nullptr) continue;
    ++clipEnumerationsPending_;
    cache->EnumClips(bin);
  }
}

void App::ClipsEnumerated(std::vector<CClipInfoPtr> clips, CClipBin* bin) {
  // Results of a cache and bins that are gone (a project unloaded meanwhile).
  const bool known =
      std::any_of(bins_.begin(), bins_.end(), [&](const auto& held) { return held.get() == bin; });
  if (!known) return;
  if (clipEnumerationsPending_ > 0) --clipEnumerationsPending_;
  SetCursor(yului::utility::ResourceManager::kCursorBusy);
  // The clips' stored packets are parsed ahead on other threads while this
  // one loads the clips in order.
  CClipInfo::LoadWithStoredPacketsParsedAhead(clips, [&](const CClipInfoPtr& clip) {
    // The packet the project stored seeds the clip's XMP before the media's
    // is read: placeholders and offline clips keep their metadata, and the
    // load is no change (no write-back into every media file after an open).
    clip->InitializeXMP(nullptr, clip->GetXMPRecord().xmp_blob, true);
    clip->ReadPropertiesFromXMP(0, false, false);
    // A project whose folder moved finds its clips in the new one; that is
    // no change to write back into their media.
    if (clip->IsRelativePath()) clip->SetImportPath(bin->GetClipsFolderPath(), false);
    if (clip->GetStatus() == Recording) {
      RecoverTake(clip);
    } else if (clip->GetStatus() == Analyzing) {
      // An analysis the end of the program cut off.
      struct stat info {};
      const std::u16string media = clip->GetMediaFilePath();
      clip->SetFileSize(::stat(Narrow(media).c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size)
                                                                  : 0);
      clip->UpdateStatus(false, true, false);
    }
    clip->UpdateEditable(false);
    bin->AddClip(clip, false, true);
  });
  FinishProjectLoad();
  ReportRecoveredTakes();
}

void App::RecoverTake(const CClipInfoPtr& clip) {
  const std::string media = Narrow(clip->GetMediaFilePath());
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(media, error);
  if (!error) {
    clip->SetFileSize(size);
    // The length the recorder would have reported: the pictures a player
    // finds in the file. A file of another kind keeps the length it had.
    qd::mediaio::RecordedTake take;
    if (qd::mediaio::RecordedTake::Measure(media, take)) {
      clip->SetDuration(take.Duration());
      if (clip->GetFrameDuration() <= 0) clip->SetFrameDuration(take.ticksPerFrame);
    }
  }
  // Online with its file, offline without; the clip stays in the project.
  clip->UpdateStatus(false, true, false);
  recoveredTakes_.push_back(clip);
}

void App::ReportRecoveredTakes() {
  if (clipEnumerationsPending_ != 0 || recoveredTakes_.empty()) return;
  std::u16string online, offline;
  for (const CClipInfoPtr& clip : std::exchange(recoveredTakes_, {})) {
    // Into the project file at once: the next open must not find it
    // recording again.
    clip->CommitChanges(false);
    SaveClipIfModified(clip);
    std::u16string& names = clip->GetStatus() == Online ? online : offline;
    names += (names.empty() ? u"" : u", ") + clip->GetClipName();
  }
  std::u16string text;
  if (!online.empty())
    text = utility::FillParameters(
        Localize("$$$/App/UserMessages/Project/TakesRecovered=Recovered after the program ended while "
                 "recording: ^1."),
        {online});
  if (!offline.empty())
    text +=
        (text.empty() ? u"" : u" ") +
        utility::FillParameters(
            Localize("$$$/App/UserMessages/Project/TakesRecoveredOffline=Cut off by the end of the program, "
                     "their files missing (offline): ^1."),
            {offline});
  CUserNotification::Get()->PostMessage(text, 10.0, CUserNotification::kCaution, 0, false);
}

void App::FinishProjectLoad() {
  // Clips whose media moved are looked for, once every bin's clips are in
  // (one run, so the user's folders and "apply to all" reach every bin);
  // those still missing go offline.
  if (clipEnumerationsPending_ == 0) {
    std::vector<CClipBin*> bins;
    for (const auto& bin : bins_) bins.push_back(bin.get());
    ClipLocator(this).LocateAll(bins);
  }
  SearchText = u"";
  // The index is brought up to date once, when every bin's clips are in.
  if (clipEnumerationsPending_ == 0) {
    OpenMetadataCache();
    SearchMetadata(true);
  }
  // The Project panel shows the loaded clips; nothing is selected for the
  // user yet.
  PopulateProjectPanel(false);
  RecomputeClipAddCounter();
  AddRecentFile(ProjectName.Get());
  SyncMRUList();
  projectListeners_.Notify(&ProjectUIListener::ProjectLoaded, this, workingSet1.Get());
  projectOpen_ = true;
  appInitialized_ = true;
  UpdateMainWindowTitle();
  RefreshProjectMediaFileList();
  SetCursor(yului::utility::ResourceManager::kCursorNormal);
}

std::int32_t App::RunLocateClipDialog(const CClipInfoPtr& clip, bool several, bool applyToAll,
                                      bool browseAtOnce, std::u16string& chosenPath) {
  boost::intrusive_ptr<LocateClipDialog> dialog(
      new LocateClipDialog(clip, several, applyToAll, browseAtOnce));
  dialog->RunModal();
  const std::int32_t result = dialog->GetResult();
  if (result == LocateClipDialog::kLocated || result == LocateClipDialog::kLocatedApplyToAll)
    chosenPath = dialog->GetChosenFilePath();
  return result;
}

void App::ResetProjectState() {
  DeleteBins();
  recoveredTakes_.clear();
  UndoRedoMgr::Get()->ClearUndo();
  UndoRedoMgr::Get()->ClearRedo();
}

void App::DeleteBins() {
  // A subproject being written reads the project bin.
  DestroySubprojectCache();
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) CancelClipMediaTasks(bin->GetClipAt(i));
  projectBin_ = nullptr;
  bins_.clear();
}

void App::RefreshProjectMediaFileList() {
  std::vector<yulcore::filesupport::File> files;
  for (const auto& bin : bins_) {
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) {
      const CClipInfoPtr clip = bin->GetClipAt(i);
      const std::uint32_t status = clip->GetStatus();
      if (status == 3 || status == 4 || status == 6 || status == 8)
        files.emplace_back(clip->GetMediaFilePath());
    }
  }
  projectListeners_.Notify(&ProjectUIListener::ProjectMediaFiles, this, files);
}

void App::RefreshClipsOnActivation() {
  if (!projectOpen_) return;
  ClipMediaAccess& media = GetClipMediaAccess();
  const CClipInfoPtr playing = selectedClip_ && media.IsPlayerSourceActive() &&
                                       media.IsCurrentClipPath(selectedClip_->GetMediaFilePath())
                                   ? selectedClip_
                                   : CClipInfoPtr();
  const bool readXMP = InjectMetadata.Get() != 0u;
  for (const auto& bin : bins_) {
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) {
      const CClipInfoPtr clip = bin->GetClipAt(i);
      const std::uint32_t status = clip->GetStatus();
      const std::uint32_t editable = clip->GetEditable();
      clip->UpdateStatus(false, false, false);
      bool changed = clip->GetStatus() != status;
      if (clip != playing) {
        clip->UpdateEditable(false);
        changed = changed || clip->GetEditable() != editable;
        // Reading every file's XMP again would cost as much as opening the
        // project: only media touched since the clip was stored is read.
        if (readXMP && clip->MediaChangedSinceStored()) {
          clip->ReadPropertiesFromXMP(0, true, false);
          changed = true;
        }
      }
      if (changed) {
        clip->MarkModified(true);
        PostClipChanged(clip);
      }
    }
  }
}

// ---- saving and unloading ----

void App::SaveClipIfModified(const CClipInfoPtr& clip) {
  ProjectCache* cache = ProjectCache::Get();
  if (cache == nullptr || !clip || clip->IsAnalyzing()) return;
  if (clip->NeedsSave() || clip->NeedsMetadataSave()) cache->SaveClip(clip);
}

bool App::SaveModifiedClips() {
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) SaveClipIfModified(bin->GetClipAt(i));
  return true;
}

void App::SaveModifiedClipsIfProjectOpen() {
  if (projectOpen_) SaveModifiedClips();
}

void App::UnloadProject() {
  projectUnloading_ = true;
  CloseMetadataCache(true);
  projectListeners_.Notify(&ProjectUIListener::ProjectClosing, this);
  StopClipAnalysis();
  GetClipMediaAccess().UnloadClip();
  CancelAllClipMediaTasks();
  if (clipListPanel_ != nullptr) {
    clipListPanel_->DeselectAll();
    clipListPanel_->ClearRows();
  }
  SetCursor(yului::utility::ResourceManager::kCursorBusy);
  // Every clip with changes not yet in the project file is handed to the
  // cache, which writes them before it is replaced.
  SaveModifiedClips();
  projectOpen_ = false;
}

void App::TerminateProject() {
  SetPreviewClip(nullptr);
  UnloadProject();
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) CancelClipMediaTasks(bin->GetClipAt(i));
}

// ---- the Project panel ----

void App::SetClipListPanel(ClipListPanelAccess* panel) {
  clipListPanel_ = panel;
  if (panel != nullptr) PopulateProjectPanel(true);
}

std::int32_t App::FindClipRow(const boost::shared_ptr<CClipInfo>& clip) {
  return clipListPanel_ != nullptr && clip ? clipListPanel_->FindClipRow(clip) : -1;
}

void App::RemoveClipRow(const boost::shared_ptr<CClipInfo>& clip) {
  if (clipListPanel_ != nullptr && clip) clipListPanel_->RemoveClipRow(clip);
}

void App::InsertClipRow(const boost::shared_ptr<CClipInfo>& clip, std::int32_t position) {
  if (clipListPanel_ != nullptr && clip) clipListPanel_->InsertClipRow(clip, position);
}

void App::GetSelectedClips(std::vector<CClipInfoPtr>& clips) {
  if (clipListPanel_ != nullptr) clips = clipListPanel_->GetSelectedClips();
}

void App::FindProjectClipRow(const CClipInfoPtr& reference) {
  insertionRow_ = clipListPanel_ != nullptr ? std::max(FindClipRow(reference), 0) : 0;
}

void App::PopulateProjectPanel(bool restoreSelection) {
  ClipListPanelAccess* panel = clipListPanel_;
  if (panel == nullptr) return;
  std::vector<CClipInfoPtr> remembered;
  if (restoreSelection) remembered = panel->GetSelectedClips();
  panel->DeselectAll();
  panel->ClearRows();
  panel->SetImmediateLayout(false);
  std::int32_t inserted = 0;
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) {
      const CClipInfoPtr clip = bin->GetClipAt(i);
      if (!clip || !ClipMatchesSearchFilter(clip)) continue;
      panel->InsertClipRow(clip, inserted - 1);
      ++inserted;
    }
  panel->SortTree();
  panel->LayoutAfterInsertRow();
  if (inserted == 0 || !restoreSelection) return;
  CClipInfoPtr focus;
  if (!remembered.empty()) {
    std::vector<CClipInfoPtr> kept;
    for (const CClipInfoPtr& clip : remembered)
      if (clip && panel->FindClipRow(clip) >= 0) kept.push_back(clip);
    if (!kept.empty()) {
      panel->SelectClipRows(kept, true);
      focus = kept.back();
    }
  } else {
    panel->SelectRowAt(0, true);
    focus = panel->ClipAt(0);
  }
  // The focus clip is handed on at once; the player takes it when its media
  // information arrives and it is still the one current clip
  // (OnImporterStatus), instead of the UI thread waiting for it.
  if (focus) OnClipSelectionChanged(focus, false);
}

CClipInfoPtr App::FindClipByGUID(const std::u16string& text, std::int32_t take, bool shot) {
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) {
      const CClipInfoPtr clip = bin->GetClipAt(i);
      if (!clip) continue;
      if ((shot ? clip->GetShotGUID() : clip->GetGUID()) != text) continue;
      if (take == -1 || clip->GetTake() == take) return clip;
    }
  return nullptr;
}

// ---- look-ups ----

bool App::IsProjectClipMediaPresent(CClipInfoPtr& clip, const std::u16string& fileName,
                                    const CClipInfoPtr& skip) {
  const std::int32_t index = FindClipIndexByFileName(fileName, skip, true);
  if (index < 0 || projectBin_ == nullptr) return false;
  clip = projectBin_->GetClipAt(index);
  return clip && clip->MediaFileExists(clip->GetMediaFilePath(), false);
}

void App::ReleaseProjectCaches() {
  DestroySubprojectCache();
  if (ProjectCache* cache = ProjectCache::Get()) cache->RemoveListener(this);
}

// ---- bins ----

CClipBin* App::CreateProjectBin() { return new CClipBin(projectFolder_, projectGuid_); }

void App::AddBin(CClipBin* bin, bool registerInCache) {
  if (bin == nullptr) return;
  bins_.emplace_back(bin);
  if (registerInCache)
    if (ProjectCache* cache = ProjectCache::Get()) cache->InsertBin(bin);
}

CClipInfoPtr App::FindClipPtr(const CClipInfo* clip) {
  for (const auto& bin : bins_)
    if (CClipInfoPtr found = bin->FindClip(clip)) return found;
  return {};
}

CClipBin* App::FindBinOfClip(const CClipInfo* clip) const {
  for (const auto& bin : bins_)
    if (bin->FindClip(clip)) return bin.get();
  return nullptr;
}

void App::RecomputeClipAddCounter() {
  std::int32_t largest = 0;
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i)
      largest = std::max(largest, static_cast<std::int32_t>(std::trunc(bin->GetClipAt(i)->GetSequence())));
  clipAddCounter_ = largest / 10;
}

bool App::AffectsClipAddCounter(const CClipInfoPtr& clip) {
  if (!clip) return false;
  const std::uint32_t status = clip->GetStatus();
  bool candidate = clip->GetGUID() == clip->GetShotGUID() || status == 4 || status == 6 || status == 8;
  if (!candidate && !bins_.empty()) {
    candidate = true;
    const CClipBin& first = *bins_.front();
    const std::u16string shot = clip->GetShotGUID();
    const std::int32_t take = clip->GetTake();
    // The take is compared first: it is a plain value, the shot's GUID a
    // text read from the property set (a new shot of a big project would
    // read every clip's).
    for (std::int32_t i = 0; i < first.GetClipCount() && candidate; ++i) {
      const CClipInfoPtr other = first.GetClipAt(i);
      if (other.get() != clip.get() && other->GetTake() < take && other->GetShotGUID() == shot)
        candidate = false;
    }
  }
  const float sequence = clip->GetSequence();
  return candidate && sequence == std::trunc(sequence);
}

std::int32_t App::AddClipToProjectBin(const CClipInfoPtr& clip) {
  if (projectBin_ == nullptr || !clip) return -1;
  return projectBin_->AddClip(clip, true, true);
}

bool App::RemoveClipFromBins(const CClipInfoPtr& clip) {
  bool removed = false;
  for (const auto& bin : bins_)
    while (bin->RemoveClip(clip) >= 0) removed = true;
  return removed;
}

bool App::FindClipByFileName(const std::u16string& name, const CClipInfo* skip, CClipInfoPtr& found) {
  if (projectBin_ == nullptr) return false;
  auto lower = [](std::u16string text) {
    for (char16_t& c : text)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
  };
  const std::u16string wanted = lower(name);
  for (std::int32_t i = 0; i < projectBin_->GetClipCount(); ++i) {
    CClipInfoPtr clip = projectBin_->GetClipAt(i);
    if (clip.get() == skip || lower(clip->GetFileName()) != wanted) continue;
    found = clip;
    return true;
  }
  return false;
}

void App::ReportProjectStoreFailure(const std::u16string& text) {
  PostStatus(text, CUserNotification::kError);
}

// ---- the cache's other results ----

void App::ClipMetadataSaved(CClipInfoPtr clip) {
  if (metadataSaves_ > 0) --metadataSaves_;
  if (projectUnloading_ || !clip) return;
  // The media changed under the clip: its information is read again.
  if (FindBinOfClip(clip.get()) != nullptr) RequestClipMediaInfo(clip);
}

void App::ClipInserted(CClipInfoPtr clip) {
  // Inserts of the project's own cache arrive here too: only the clips handed
  // to the subproject count.
  auto it = std::find(subprojectPending_.begin(), subprojectPending_.end(), clip);
  if (subprojectExpected_ <= 0 || it == subprojectPending_.end()) return;
  subprojectPending_.erase(it);
  if (++subprojectDone_ >= subprojectExpected_) FinishSubproject();
}

// ---- subprojects ----

void App::DestroySubprojectCache() {
  if (!subprojectCache_) return;
  subprojectCache_->RemoveListener(this);
  subprojectCache_->Terminate(false);
  // The queued results point into the cache.
  DiscardPending();
  subprojectCache_.reset();
  if (!subprojectTemporary_.empty()) std::remove(Narrow(subprojectTemporary_).c_str());
  subprojectTemporary_.clear();
  subprojectPending_.clear();
  subprojectExpected_ = 0;
}

void App::FinishSubproject() {
  // Every clip is in: the file is closed (an ordinary database again) and
  // only then takes the chosen name, so a failed export never leaves a
  // half-written subproject under it.
  const bool written = subprojectCache_->GetFailureCount() == 0;
  subprojectCache_->Terminate(true);
  const bool renamed =
      written && std::rename(Narrow(subprojectTemporary_).c_str(), Narrow(subprojectPath_).c_str()) == 0;
  if (!renamed) std::remove(Narrow(subprojectTemporary_).c_str());
  subprojectTemporary_.clear();
  subprojectPending_.clear();
  subprojectExpected_ = 0;
  // This runs within the cache's own listener broadcast: the cache goes at
  // the next pass of the delayed calls.
  std::shared_ptr<ProjectCache> retired(std::move(subprojectCache_));
  PostFunction([retired] {});
  if (renamed) {
    CUserNotification::Get()->PostMessage(
        Localize(
            "$$$/App/UserMessages/SaveSubproject/SaveSubprojectSucceeded=Subproject saved successfully."),
        5.0, CUserNotification::kOrdinary, 0, true);
  } else {
    CUserNotification::Get()->PostMessage(
        utility::FillParameters(
            Localize("$$$/App/UserMessages/SaveSubproject/SaveSubprojectFailed=The subproject "
                     "\"^1\" could not be saved."),
            {subprojectPath_}),
        5.0, CUserNotification::kError, 0, true);
  }
  CUserNotification::Get()->QueueClear();
}

bool App::HasProjectPanel() { return clipListPanel_ != nullptr || services_->HasClipListPanel(); }

bool App::SaveSubproject() {
  const std::u16string path = AskProjectFileName(false);
  // The clips come from the Project panel's selection.
  if (path.empty() || !HasProjectPanel()) return false;
  return ExportSubproject(path, services_->GetSelectedClips());
}

bool App::ExportSubproject(const std::u16string& chosen, const std::vector<CClipInfoPtr>& clips) {
  ProjectCache* project = ProjectCache::Get();
  if (chosen.empty() || clips.empty() || project == nullptr) return false;
  const std::u16string& path = chosen;
  // The open project's own file is never replaced by a subproject of it.
  struct stat target {
  }, open{};
  const bool targetExists = ::stat(Narrow(path).c_str(), &target) == 0;
  if (targetExists && ::stat(Narrow(ProjectName.Get()).c_str(), &open) == 0 && target.st_dev == open.st_dev &&
      target.st_ino == open.st_ino) {
    ShowStopAlert(
        Localize("$$$/App/UserMessages/SaveSubproject/Title=Save Subproject"),
        Localize("$$$/App/UserMessages/SaveSubproject/IsOpenProject=The open project cannot be replaced "
                 "by a subproject of it. Please choose another name."));
    return false;
  }
  if (targetExists &&
      !ShowConfirmation(Localize("$$$/App/UserMessages/SaveSubproject/Title=Save Subproject"),
                        utility::FillParameters(Localize("$$$/App/UserMessages/SaveSubproject/Replace=\"^1\" "
                                                         "already exists. Do you want to replace it?"),
                                                {path})))
    return false;

  DestroySubprojectCache();
  subprojectPath_ = path;
  subprojectTemporary_ = path + u".tmp";
  std::remove(Narrow(subprojectTemporary_).c_str());
  subprojectCache_ = std::make_unique<ProjectCache>(this);
  subprojectCache_->AddListener(this);
  tagvault::ProjectTblStruct row;
  if (subprojectCache_->OpenDatabase(subprojectTemporary_) != 0 || !project->RetrieveProject(row) ||
      !subprojectCache_->InsertProject(row) || projectBin_ == nullptr) {
    DestroySubprojectCache();
    return false;
  }
  subprojectCache_->InsertBin(projectBin_);
  // The project itself stores the clips' pending changes first.
  SaveModifiedClips();
  subprojectExpected_ = static_cast<std::int32_t>(clips.size());
  subprojectDone_ = 0;
  subprojectPending_ = clips;
  for (const CClipInfoPtr& clip : clips) {
    // A clip whose media is there keeps it by its absolute path in the
    // subproject; the clip itself keeps its RelativePath.
    clip->FillClipsTblStruct();
    subprojectCache_->InsertClip(clip, clip->MediaFileExists(clip->GetMediaFilePath(), true));
  }
  return true;
}

}  // namespace kelvra::ui
