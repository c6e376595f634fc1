// The Metadata panel in a workspace over the shot list's clips: the section
// header over the selection's states, the providers chosen, the quick-find
// box and the view's rapid find, the view state kept in the preferences
// file, edits reaching the clip as one undo step, the Metadata Display
// dialog and the nine editors.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Source/UI/Dialogs/tests/ScreenshotPath.h"
#include "Source/UI/MetadataPanel/MetadataEditor_TabPanel.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipMediaTestSupport.h"
#include "shell/Dir.h"
#include "shotlist/MetadataSchemas.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/CommonSchemas.h"
#include "yulmetadata/DefinitionFiles.h"
#include "yulmetadataui/ControlFactory.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using yulworkspace::workspace::Workspace;
constexpr const char* kDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

// Builds the key under which the view lists a plain property: "scene" gives the description
// "xmpDM:scene" and the entry name "scene". Tests use it both to look up editors and to compare
// sets of included paths.
yulmetadata::Path DMPath(const std::string& name) {
  yulmetadata::Path path;
  path.namespace_ = kDM;
  path.description = "xmpDM:" + name;
  path.entry_name = name;
  return path;
}

// Sets up an application with a fake clip list and a shown workspace, but no panel. A test adds
// clips with Clip, opens the panel with Open and then drives it through Select or through
// preference changes on Application() and Group(). The pump is drained after layout changes so
// that queued UI work is done before anything is checked.
struct MetadataPanelTest : ::testing::Test {
  yului::harness::UiPump pump;
  shotlisttest::ShotListApp shots;
  shotlisttest::FakePanel list;
  std::unique_ptr<Workspace> ws;
  MetadataEditor_TabPanel* panel = nullptr;

  MetadataPanelTest() {
    // The schema tables outlive a single test, so they are dropped and loaded again here, and
    // dropped once more in the destructor.
    ResetMetadataSchemasForTesting();
    InitializeMetadata();
    shots.app->SetClipListPanel(&list);
    ws = std::make_unique<Workspace>(u"Production");
    ws->RegisterTabCreator(new MetadataEditor_TabCreator);
    ws->GetMainTopLevelWindow()->SetGlobalRect({0, 0, 420, 560});
    ws->GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
  }
  ~MetadataPanelTest() override {
    // The tabs go first and their pending work is drained while the workspace still exists; the
    // workspace then goes while the application and the list are still there.
    ws->ClearLayout();
    pump.Drain();
    ws.reset();
    // Members are destroyed in reverse order, so list goes before shots. The application has to
    // let go of its pointer to list before that happens.
    shots.app->SetClipListPanel(nullptr);
    ResetMetadataSchemasForTesting();
  }
  void Open() {
    panel = dynamic_cast<MetadataEditor_TabPanel*>(ws->CreateTab(MetadataEditor_TabPanel::kTabType));
    ASSERT_NE(panel, nullptr);
    pump.Drain();
  }
  // The panel pointer is only borrowed from the workspace, so it is cleared once the layout is
  // gone. Open can then be called again within the same test, which gives a new panel over the
  // same preferences.
  void Close() {
    ws->ClearLayout();
    pump.Drain();
    panel = nullptr;
  }
  qd::property::IPropertySet* Application() { return shots.app.Preferences().application.Get(); }
  qd::property::IPropertySet* Group() { return shots.app.Preferences().metadataPanel.Get(); }
  void SetU32(qd::property::IPropertySet* set, const char* key, std::uint32_t value) {
    set->SetProp(qd::property::kTypeUInt32, 0, QDGetAtom(key, true), &value, 4);
  }
  static void SetEditable(const CClipInfoPtr& clip, std::uint32_t editable) {
    clip->GetPropertySet()->SetProp(qd::property::kTypeUInt32, 0, QDGetAtom("Editable", true), &editable, 4);
  }
  // Adds the clip to the list's rows but does not select it. The Editable property is written even
  // for the default of 0.
  CClipInfoPtr Clip(const std::u16string& name, std::uint32_t status, std::uint32_t editable = 0) {
    CClipInfoPtr clip = shots.AddClip(name, status);
    SetEditable(clip, editable);
    list.rows.push_back(clip);
    return clip;
  }
  void Select(const std::vector<CClipInfoPtr>& clips) {
    // The list's selection is set before the application is told, so that whoever asks the list
    // during the notification finds the new clips. An empty selection is announced with a null
    // clip.
    list.selected = clips;
    shots.app->OnClipSelectionChanged(clips.empty() ? CClipInfoPtr() : clips.front(), true);
  }
  std::u16string Status() { return panel->GetSectionView()->GetSecondaryText(); }
};

TEST_F(MetadataPanelTest, TheHeaderNamesTheSelectionAndWhatKeepsItFromBeingEdited) {
  Open();
  CClipInfoPtr online = Clip(u"Online.avi", 3), offline = Clip(u"Offline.avi", 5, 3),
               readOnly = Clip(u"ReadOnly.avi", 3, 1), recording = Clip(u"Rec.avi", 2),
               analysed = Clip(u"Analysed.avi", 4), analysing = Clip(u"Busy.avi", 8);
  // Each row gives a selection, the RevisionRights value, the expected header and the number of
  // providers. An offline clip alone still gets 1 provider, but next to an online one it is left
  // out, so that pair also gives 1, where two online clips give 2. The last two rows select the
  // same clip: with rights at 0 the header reports the protected filename, with 1 the revision
  // block takes its place.
  const struct Case {
    const char* name;
    std::vector<CClipInfoPtr> clips;
    std::uint32_t revision;
    const char16_t* text;
    std::size_t providers;
  } cases[] = {
      {"nothing", {}, 0, u"<Nothing selected>", 0},
      {"offline", {offline}, 0, u"Offline.avi <Offline>", 1},
      {"read-only", {readOnly}, 0, u"ReadOnly.avi <Read-only>", 1},
      {"recording", {recording}, 0, u"Rec.avi", 1},
      {"editable and offline", {online, offline}, 0, u"Multiple selected<Some not editable>", 1},
      {"two online", {online, recording}, 0, u"Multiple selected", 2},
      {"analysing, rights full", {analysing}, 0, u"Busy.avi <Filename protected>", 1},
      {"analysing, rights blocked", {analysing}, 1, u"Busy.avi <Revision blocked>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row writes its own value because the preference carries over from the row before. It
    // is set ahead of the selection, so the header is checked as the selection change leaves it.
    SetU32(Application(), "RevisionRights", c.revision);
    Select(c.clips);
    EXPECT_EQ(Status(), c.text);
    EXPECT_EQ(panel->GetAggregate()->GetProviders().size(), c.providers);
  }
  // Revision rights flip the suffix at once, without a selection change.
  SetU32(Application(), "RevisionRights", 0);
  Select({analysed});
  EXPECT_EQ(Status(), u"Analysed.avi");
  SetU32(Application(), "RevisionRights", 1);
  EXPECT_EQ(Status(), u"Analysed.avi <Revision blocked>");
  Select({online, analysed});
  EXPECT_EQ(Status(), u"Multiple selected<Some not editable>");
  SetU32(Application(), "RevisionRights", 0);
  EXPECT_EQ(Status(), u"Multiple selected");
  // RevisionRights is still 0 here, so this shows that InjectMetadata can bring the suffix back by
  // itself, again with the selection unchanged.
  SetU32(Application(), "InjectMetadata", 0);
  EXPECT_EQ(Status(), u"Multiple selected<Some not editable>");
}

TEST_F(MetadataPanelTest, TheQuickFindWritesEveryStepAndTheViewFindsOnLabelOrValue) {
  CClipInfoPtr clip = Clip(u"Kitchen.avi", 3);
  {
    // The clip's metadata is touched only while its XMP lock is held, and the inner block releases
    // the lock before the panel opens.
    std::lock_guard hold(clip->XMPLock());
    clip->GetXMPMeta().SetProperty(kDM, "xmpDM:scene", "Garden");
  }
  Open();
  Select({clip});
  // The log starts after the panel is open and the clip selected, so it counts only the writes
  // caused by the typing.
  testsupport::ChangeLog changes(Group());
  QLineEdit* box = panel->GetQuickFind()->GetSearchBox()->GetLineEdit();
  box->setFocus();
  QTest::keyClicks(box, "gar");
  QTest::keyClick(box, Qt::Key_Return);
  pump.Drain();
  // Three letters and the Return key each write the preference once: 3 + 1 = 4. The last write
  // repeats the text "gar".
  EXPECT_EQ(changes.Count("MetadataSearchText"), 4);
  EXPECT_EQ(panel->GetMetadataView()->GetRapidFindString(), u"gar");
  // Found by its value in a section that is closed.
  const auto rows = panel->GetMetadataView()->GetShownRows();
  // Exactly one row means that "gar" matched "Garden" without regard to case and matched no other
  // label or value of this clip.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, DMPath("scene"));
  EXPECT_EQ(rows[0].value, u"Garden");
  // The same text again calls nothing.
  const int rebuilds = panel->GetMetadataView()->GetRebuildCount();
  const std::u16string same = u"gar";
  // The size is in bytes: three UTF-16 units of two bytes make 6, with no terminator counted.
  Group()->SetProp(qd::property::kTypeWcString, 0, QDGetAtom("MetadataSearchText", true), same.data(), 6);
  EXPECT_EQ(panel->GetMetadataView()->GetRebuildCount(), rebuilds);
  // The box deleted to empty writes the empty text.
  for (int i = 0; i < 3; ++i) QTest::keyClick(box, Qt::Key_Backspace);
  pump.Drain();
  EXPECT_EQ(panel->GetMetadataView()->GetRapidFindString(), u"");
}

TEST_F(MetadataPanelTest, AValueTypedIntoTheViewReachesTheClipAndItsFileAsOneUndoStep) {
  CClipInfoPtr clip = Clip(u"Kitchen.avi", 3);
  // A recorded take: its metadata, once stored, lives in the AVI itself.
  std::string recording;
  // Only with the media tools at hand is a real recording made and linked to the clip. Otherwise
  // the string stays empty and the file check further down is skipped, while the rest of the test
  // still runs.
  if (cliptest::HaveMediaTools() && cliptest::DvFrames().ok()) {
    recording = cliptest::Record(0, "metadata-panel", clip->GetXMPPacketForSave());
    ASSERT_FALSE(recording.empty());
    cliptest::LinkRecording(*clip, recording, 0);
  }
  Open();
  Select({clip});
  auto* view = panel->GetMetadataView();
  // The section has to be open before its editor is looked up.
  view->OpenSchema(kDM, true);
  yulmetadataui::PropertyEditor* editor = view->FindEditor(DMPath("scene"));
  ASSERT_NE(editor, nullptr);
  auto* edit = dynamic_cast<yului::controls::UI_TextEdit*>(editor->Node().get());
  ASSERT_NE(edit, nullptr);
  // Earlier undo steps are dropped so that the stack holds nothing but what the typing below adds.
  // The check after Undo depends on this.
  UndoRedoMgr::Get()->ClearUndo();
  edit->GetLineEdit()->setFocus();
  QTest::keyClicks(edit->GetLineEdit(), "12A");
  QTest::keyClick(edit->GetLineEdit(), Qt::Key_Return);
  pump.Drain();
  std::string packet;
  {
    std::lock_guard hold(clip->XMPLock());
    std::string scene;
    ASSERT_TRUE(clip->GetXMPMeta().GetProperty(kDM, "xmpDM:scene", &scene, nullptr));
    EXPECT_EQ(scene, "12A");
    // The packet is copied out under the lock, so the later exiftool check works on its own copy
    // of the text.
    clip->GetXMPMeta().SerializeToBuffer(&packet, 0, 0);
  }
  EXPECT_TRUE(UndoRedoMgr::Get()->CanUndo());
  EXPECT_TRUE(yului::harness::UiDriver(pump, ws->GetMainTopLevelWindow())
                  .SaveScreenshot(ShotPath("metadata-panel.png")));
  if (testkit::HaveTool("exiftool")) {
    EXPECT_EQ(shotlisttest::ExifOfPacket(packet, "scene")["XMP-xmpDM:Scene"], "12A");
  }
  if (!recording.empty()) {
    ASSERT_TRUE(clip->NeedsSave());
    ASSERT_EQ(clip->SaveMetadata(true), 0);
    // With -s3 exiftool prints the bare value and a line end, hence "12A\n".
    EXPECT_EQ(testkit::RunTool("exiftool -s3 -XMP-xmpDM:Scene " + testkit::Quote(recording)), "12A\n");
  }
  UndoRedoMgr::Get()->Undo();
  // The stack was empty before the edit, so a single Undo leaving it empty proves that three typed
  // characters and Return made one step.
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
  // A clip the rules keep from being written shows its values as text.
  SetEditable(clip, 3);
  // The clip is deselected and selected again so that the panel takes it up afresh with the
  // changed Editable value.
  Select({});
  Select({clip});
  // The section is opened again so that a missing editor cannot be put down to a closed section.
  view->OpenSchema(kDM, true);
  EXPECT_EQ(view->FindEditor(DMPath("scene")), nullptr);
}

TEST_F(MetadataPanelTest, AStructOfACustomSchemaShowsAndTakesAValuePerField) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(testkit::TempPath("struct-definitions"));
  fs::create_directories(folder / "user");
  std::ofstream(folder / "user" / "rig.xml")
      << "<?xml version='1.0' encoding='UTF-8'?><xmp_definitions>"
         "<xmp_type name='Lens'><xmp_field name='model' label='Lens Model' type='text'/>"
         "<xmp_field name='focal' label='Focal Length' type='real'/></xmp_type>"
         "<xmp_schema prefix='kvrig' namespace='urn:kv:rig' label='Rig'>"
         "<xmp_property name='lens' category='external' label='Lens' type='Lens'/></xmp_schema>"
         "</xmp_definitions>";
  // The program started with the schema in the user's folder.
  yulmetadata::SetCustomDefinitionsDirectories(yulcore::ToUTF16((folder / "user").string()),
                                               yulcore::ToUTF16((folder / "common").string()));
  // The fixture has already loaded the schemas without these folders, so they must be dropped and
  // loaded a second time for the new definition to be found.
  ResetMetadataSchemasForTesting();
  InitializeMetadata();
  CClipInfoPtr clip = Clip(u"Rig.avi", 3);
  Open();
  Select({clip});
  auto* view = panel->GetMetadataView();
  view->OpenSchema("urn:kv:rig", true);
  // A struct field's path differs from a plain property's: the description joins struct and field
  // as "kvrig:lens/kvrig:model", the entry name is the field's alone, and parent_id is set as
  // well.
  yulmetadata::Path model;
  model.namespace_ = "urn:kv:rig";
  model.description = "kvrig:lens/kvrig:model";
  model.entry_name = "model";
  model.parent_id = 0;
  yulmetadataui::PropertyEditor* editor = view->FindEditor(model);
  ASSERT_NE(editor, nullptr);
  auto* edit = dynamic_cast<yului::controls::UI_TextEdit*>(editor->Node().get());
  ASSERT_NE(edit, nullptr);
  // The search is in lower case and matches the field's label "Lens Model", so the editor found
  // earlier has to stay visible under the filter.
  view->SetRapidFindString(u"lens model");
  pump.Drain();
  EXPECT_TRUE(edit->GetLineEdit()->isVisible());
  edit->GetLineEdit()->setFocus();
  QTest::keyClicks(edit->GetLineEdit(), "Cooke S4");
  QTest::keyClick(edit->GetLineEdit(), Qt::Key_Return);
  pump.Drain();
  {
    std::lock_guard hold(clip->XMPLock());
    std::string value;
    EXPECT_TRUE(clip->GetXMPMeta().GetStructField("urn:kv:rig", "kvrig:lens", "urn:kv:rig", "model", &value,
                                                  nullptr));
    EXPECT_EQ(value, "Cooke S4");
  }
  EXPECT_TRUE(yului::harness::UiDriver(pump, ws->GetMainTopLevelWindow())
                  .SaveScreenshot(ShotPath("metadata-panel-struct.png")));
  view->SetRapidFindString(u"");
  // The folders were set outside the fixture, so they are emptied here to keep the Rig schema out
  // of the tests that follow.
  yulmetadata::SetCustomDefinitionsDirectories({}, {});
}

TEST_F(MetadataPanelTest, TheViewStateIsKeptInThePreferencesFile) {
  Open();
  EXPECT_EQ(yulmetadataui::MetadataView::GetSharedLabelWidth(), 140.f);  // a first run
  panel->GetMetadataView()->OpenSchema(kDM, true);
  std::set<yulmetadata::Path> paths = {DMPath("scene"), DMPath("shotName")};
  panel->GetMetadataView()->SetIncludedPaths(paths);
  yulmetadataui::MetadataView::SetSharedLabelWidth(155);
  // The panel is closed before the preferences are saved, so by then the view's state must have
  // reached the group.
  Close();
  const std::string file = testkit::TempPath("metadata-panel/AppPropsKelv.xml");
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  ASSERT_EQ(shots.app.Preferences().Save(yulcore::ToUTF16(file).c_str()), 0);
  if (testkit::HaveTool("xmlstarlet")) {
    const std::string found = testkit::RunTool(
        "xmlstarlet sel -t -v \"//PROPERTY[@NAME='MetadataPanel']//PROPERTY[@NAME='OpenedSchemas']/ENTRY\" "
        "-o '|' "
        "-v \"//PROPERTY[@NAME='MetadataPanel']//PROPERTY[@NAME='LableWidth']/ENTRY\" " +
        testkit::Quote(file));
    // The query prints the opened sections, a "|" and then the label width, so the two checks
    // cannot match each other's part of the output.
    EXPECT_NE(found.find(kDM), std::string::npos) << found;
    EXPECT_NE(found.find("|155"), std::string::npos) << found;
  }
  // A hostile entry of 300 units before ours: skipped, ours still opens.
  const std::u16string junk(300, u'x');
  const qd::property::QDAtom opened = QDGetAtom("OpenedSchemas", true);
  const std::u16string dm = yulcore::ToUTF16(kDM);
  // The entries left by the first panel are removed so that indexes 0 to 2 hold only what is
  // written here.
  Group()->RemoveProp(opened, 0, -1, true);
  // 600 bytes are 300 units, which is over the limit of 255 in kMaxSchemaEntry.
  Group()->SetProp(qd::property::kTypeWcString, 0, opened, junk.data(), 600);
  const std::u16string gone = u"http://example.com/no/such/schema/";
  // This entry is short enough to pass the length limit but names no loaded schema, so it must not
  // open anything either.
  Group()->SetProp(qd::property::kTypeWcString, 1, opened, gone.data(),
                   static_cast<std::int32_t>(gone.size() * 2));
  Group()->SetProp(qd::property::kTypeWcString, 2, opened, dm.data(),
                   static_cast<std::int32_t>(dm.size() * 2));
  // The label width is shared by all views and outlives the closed panel. Changing it to 90 makes
  // sure that the 155 found below was read from the preferences.
  yulmetadataui::MetadataView::SetSharedLabelWidth(90);
  Open();
  const auto openedRows = panel->GetMetadataView()->GetOpenedSchemaRows();
  // Of the three entries only the last one counts, which also shows that reading goes on past
  // entries it cannot use.
  ASSERT_EQ(openedRows.size(), 1u);
  EXPECT_EQ((*openedRows.begin())->namespaceURI, kDM);
  EXPECT_EQ(panel->GetMetadataView()->GetIncludedPaths(), paths);
  EXPECT_EQ(yulmetadataui::MetadataView::GetSharedLabelWidth(), 155.f);
  // Saved with no section opened: no entries.
  panel->GetMetadataView()->SetOpenedSchemaRows({});
  Close();
  std::int32_t count = 0, size = 4;
  const std::int32_t read = Group()->GetProp(nullptr, 0, opened, &count, &size);
  // Both a failed read and a count of zero mean that no entry is left.
  EXPECT_TRUE(read != qd::property::kOk || count == 0) << count;
}

TEST_F(MetadataPanelTest, MetadataDisplayTicksThePathsShownAndCancelChangesNothing) {
  Open();
  std::vector<std::string> items;
  yului::utility::OS_Menu menu;
  panel->PopulateFlyoutMenu(menu);
  const std::set<yulmetadata::Path> before = panel->GetMetadataView()->GetIncludedPaths();
  // The path must be included at the start, or unticking it would prove nothing in either half of
  // the test.
  ASSERT_TRUE(before.contains(DMPath("scene")));
  {
    yului::harness::DialogScript script;
    script.Answer("metadatadisplay", [](yului::ui::OS_Dialog& dialog) {
      auto box =
          dynamic_cast<yului::controls::UI_Checkbox*>(dialog.UI_ChildGetFromID("ID_CHECK_xmpDM_scene").get());
      ASSERT_NE(box, nullptr);
      box->SetValue(0);
      // Ending with 2 is the cancel case: the box was unticked, yet the included paths must stay
      // as they were.
      dialog.EndDialog(2);
    });
    // The command counts as handled even when the dialog is cancelled.
    EXPECT_TRUE(panel->DoFlyoutMenuCommand(MetadataEditor_TabPanel::kDisplayCommand));
  }
  EXPECT_EQ(panel->GetMetadataView()->GetIncludedPaths(), before);
  {
    yului::harness::DialogScript script;
    script.Answer("metadatadisplay", [](yului::ui::OS_Dialog& dialog) {
      auto box =
          dynamic_cast<yului::controls::UI_Checkbox*>(dialog.UI_ChildGetFromID("ID_CHECK_xmpDM_scene").get());
      ASSERT_NE(box, nullptr);
      box->SetValue(0);
      // Ending with 1 accepts the dialog, so the same unticked box now takes effect.
      dialog.EndDialog(1);
    });
    panel->DoFlyoutMenuCommand(MetadataEditor_TabPanel::kDisplayCommand);
  }
  std::set<yulmetadata::Path> after = before;
  // The expected set is the old one less a single path, so a dialog that lost or added any other
  // path would fail as well.
  after.erase(DMPath("scene"));
  EXPECT_EQ(panel->GetMetadataView()->GetIncludedPaths(), after);
}

TEST(MetadataEditors, OneEditorPerPrimitiveTypeReadsAndWritesTheLibrarysTextForm) {
  yului::harness::UiPump pump;
  using T = yulmetadata::PrimitiveType;
  // Each text is already in the form the editor is expected to give back, such as "True" for a
  // check box, because the loop compares it unchanged after SetText and GetText.
  const struct {
    T type;
    const char* klass;
    const char* text;
  } cases[] = {
      {T::kInteger, "yului::controls::UI_HotTextNumber", "42"},
      {T::kRating, "yului::controls::UI_Popup", "4"},
      {T::kReal, "yului::controls::UI_HotTextNumber", "2.5"},
      {T::kBoolean, "yului::controls::UI_Checkbox", "True"},
      {T::kDate, "yului::controls::UI_TextEdit", "2026-12-19T10:00:00Z"},
      {T::kClosedChoice, "yului::controls::UI_Popup", "Interior"},
      {T::kOpenChoice, "yului::controls::UI_TextEdit", "Dusk"},
      {T::kText, "yului::controls::UI_TextEdit", "Boom in shot"},
      {T::kLocalizedText, "yului::controls::UI_TextEdit", "Küche"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(yulmetadata::PrimitiveTypeName(c.type));
    std::vector<std::pair<int, std::string>> changes;
    auto editor = yulmetadataui::ControlFactory::Create(
        c.type, [&](int kind, const std::string& text) { changes.emplace_back(kind, text); });
    ASSERT_NE(editor, nullptr);
    EXPECT_STREQ(editor->Node()->UI_GetClassName(), c.klass);
    editor->SetText(c.text);
    EXPECT_EQ(editor->GetText(), c.text);
  }
  // A check box's click is a completed change with the new text.
  std::vector<std::pair<int, std::string>> changes;
  auto box = yulmetadataui::ControlFactory::Create(
      T::kBoolean, [&](int kind, const std::string& text) { changes.emplace_back(kind, text); });
  box->SetText("False");
  dynamic_cast<yului::controls::UI_Checkbox*>(box->Node().get())->SendControlMessages();
  // A count of one also shows that the SetText call before it reported no change.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], std::make_pair(2, std::string("False")));
}

}  // namespace
}  // namespace kelvra::ui
