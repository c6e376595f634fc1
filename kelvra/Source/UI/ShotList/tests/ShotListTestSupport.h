#pragma once
// What the shot list's tests share: the application object with an open
// project bin (no project file), a Project panel and a crossbar with media
// bin that note what they are asked, and exiftool's reading of a packet.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/UI/ClipListPanelAccess.h"
#include "Source/UI/ClipMediaAccess.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "com/Result.h"
#include "model/CClipBin.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui::shotlisttest {

// The Project panel's rows and selection, in row order.
class FakePanel : public ClipListPanelAccess {
 public:
  std::vector<CClipInfoPtr> rows;
  std::vector<CClipInfoPtr> selected;
  std::vector<std::string> calls;
  bool immediateLayout = true;

  void InsertClipRow(const CClipInfoPtr& clip, std::int32_t position) override {
    const std::size_t at =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(position + 1, 0)), rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), clip);
  }
  void RemoveClipRow(const CClipInfoPtr& clip) override {
    rows.erase(std::remove(rows.begin(), rows.end(), clip), rows.end());
    selected.erase(std::remove(selected.begin(), selected.end(), clip), selected.end());
  }
  std::int32_t FindClipRow(const CClipInfoPtr& clip) override {
    auto it = std::find(rows.begin(), rows.end(), clip);
    return it == rows.end() ? -1 : static_cast<std::int32_t>(it - rows.begin());
  }
  CClipInfoPtr ClipAt(std::int32_t row) override {
    return row >= 0 && row < static_cast<std::int32_t>(rows.size()) ? rows[static_cast<std::size_t>(row)]
                                                                    : nullptr;
  }
  std::int32_t CountRows(bool) override { return static_cast<std::int32_t>(rows.size()); }
  void SelectClipRows(const std::vector<CClipInfoPtr>& clips, bool exclusive) override {
    calls.push_back("SelectClipRows");
    if (exclusive) selected.clear();
    for (const CClipInfoPtr& clip : clips)
      if (FindClipRow(clip) >= 0 && std::find(selected.begin(), selected.end(), clip) == selected.end())
        selected.push_back(clip);
  }
  void SelectRowAt(std::int32_t row, bool exclusive) override { SelectClipRows({ClipAt(row)}, exclusive); }
  void DeselectAll() override {
    calls.push_back("DeselectAll");
    selected.clear();
  }
  std::vector<CClipInfoPtr> GetSelectedClips() override {
    std::vector<CClipInfoPtr> inOrder;
    for (const CClipInfoPtr& row : rows)
      if (std::find(selected.begin(), selected.end(), row) != selected.end()) inOrder.push_back(row);
    return inOrder;
  }
  void ClearRows() override {
    calls.push_back("ClearRows");
    rows.clear();
    selected.clear();
  }
  void SelectShotNameCell(const CClipInfoPtr&) override { calls.push_back("SelectShotNameCell"); }
  void SetImmediateLayout(bool on) override { immediateLayout = on; }
  void LayoutAfterInsertRow() override { calls.push_back("LayoutAfterInsertRow"); }
  void SortTree() override { calls.push_back("SortTree"); }
  void BuildExportTable(std::vector<std::vector<std::u16string>>&, bool) override {}
  void EnableSearchFilter() override {}
  void DisableSearchFilter() override {}
};

// The crossbar and media bin: every call noted as "Name path" (or "Name"),
// the player's loaded path kept, and which files the media bin has open.
class FakeMedia : public ClipMediaAccess {
 public:
  std::vector<std::string> calls;
  std::u16string loaded;
  bool playerActive = true, recording = false;
  std::vector<std::u16string> opened;

  bool IsPlayerSourceActive() override { return playerActive; }
  bool IsRecording() override { return recording; }
  bool IsCurrentClipPath(const std::u16string& path) override { return !loaded.empty() && path == loaded; }
  void SetClipPath(const std::u16string& path) override {
    loaded = path;
    Note("SetClipPath", path);
  }
  void ReloadClip() override { Note("ReloadClip"); }
  void StopPlayer() override { Note("StopPlayer"); }
  void UnloadClip() override {
    loaded.clear();
    Note("UnloadClip");
  }
  void SelectPlayerInput() override { Note("SelectPlayerInput"); }
  void PlayRange(std::int64_t start, std::int64_t) override {
    Note("PlayRange", yulcore::ToUTF16(std::to_string(start)));
  }
  void SeekPlayer(std::int64_t) override { Note("SeekPlayer"); }
  void AnalyzeFile(const std::u16string& path, std::int64_t, void*) override { Note("AnalyzeFile", path); }
  void StopAnalysis(const std::u16string& path) override { Note("StopAnalysis", path); }
  bool HasOpenedFile(const std::u16string& path) override {
    return std::find(opened.begin(), opened.end(), path) != opened.end();
  }
  void CancelPathTasks(const std::u16string& path) override { Note("CancelPathTasks", path); }
  void RequestImporter(const std::u16string& path, bool front) override {
    Note(front ? "RequestImporter front" : "RequestImporter back", path);
  }
  // The media information the file producer gives for a path (none for
  // any other path).
  std::map<std::u16string, qd::ctrl::MediaInfo> infos;
  std::int32_t GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info) override {
    auto it = infos.find(path);
    if (it == infos.end()) return com::E_FAIL;
    *info = it->second;
    return 0;
  }

 private:
  void Note(const std::string& call, const std::u16string& path = u"") {
    calls.push_back(path.empty() ? call : call + " " + yulcore::ToUTF8(path));
  }
};

// The application with a project bin in a folder of the case's own (no
// project file: nothing is stored), the fake crossbar and media bin.
struct ShotListApp {
  testsupport::PanelApp app;
  cliptest::FreshUndo undo;
  FakeMedia media;
  std::string folder = testkit::TempPath("project");
  CClipBin* bin = nullptr;

  ShotListApp() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/Clips");
    bin = new CClipBin(yulcore::ToUTF16(folder), yulcore::UTF16String(u"{PROJECT}"));
    app->AddBin(bin, false);
    app->SetProjectBin(bin);
    app->SetClipMediaAccess(&media);
  }
  ~ShotListApp() {
    app->SetClipListPanel(nullptr);
    app->SetClipMediaAccess(nullptr);
  }
  std::u16string ClipsFolder() const { return yulcore::ToUTF16(folder + "/Clips"); }

  // A clip of the project bin: a shot (its own ShotGUID) or a take of
  // `shotOf`, with its status and, when `media` is set, a media file.
  CClipInfoPtr AddClip(const std::u16string& fileName, std::uint32_t status,
                       const CClipInfoPtr& shotOf = nullptr, std::int32_t take = 1, bool media = false) {
    CClipInfoPtr clip = cliptest::MakeClip(nullptr);
    clip->CreateGUID();
    clip->SetShotGUID(shotOf ? shotOf->GetShotGUID() : clip->GetGUID());
    const std::size_t dot = fileName.find_last_of(u'.');
    const std::u16string stem = dot == std::u16string::npos ? fileName : fileName.substr(0, dot);
    clip->SetRootName(stem);
    clip->SetClipName(stem);
    clip->SetFileName(fileName);
    clip->SetExtensionFromFileName(fileName, false);
    clip->SetImportPath(ClipsFolder());
    clip->SetTake(take);
    clip->SetStatus(status, false);
    clip->InitializeXMP(nullptr, std::string());
    clip->CommitChanges(false);
    if (media) std::ofstream(folder + "/Clips/" + yulcore::ToUTF8(fileName)) << "media";
    bin->AddClip(clip, false, false);
    return clip;
  }
};

// What exiftool reads of an XMP packet: "XMP-xmpDM:ShotName" -> "Kitchen".
inline std::map<std::string, std::string> ExifOfPacket(const std::string& packet, const std::string& name) {
  const std::string path = testkit::TempPath(name + ".xmp");
  std::ofstream(path, std::ios::binary) << packet;
  std::istringstream out(testkit::RunTool("exiftool -G1 -s -XMP:all " + testkit::Quote(path)));
  std::map<std::string, std::string> tags;
  for (std::string line; std::getline(out, line);) {
    const std::size_t close = line.find(']');
    const std::size_t colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string tag = line.substr(close + 1, colon - close - 1);
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    tags[line.substr(1, close - 1) + ":" + tag] = line.substr(colon + 3);
  }
  return tags;
}

}  // namespace kelvra::ui::shotlisttest
