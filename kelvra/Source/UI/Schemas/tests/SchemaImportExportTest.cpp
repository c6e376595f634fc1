// The custom metadata schema import and export run in the started program,
// their boxes and dialogs answered through DialogScript, every file they
// write read back by xmllint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Source/UI/CAppProps.h"
#include "Source/UI/Schemas/SchemaFiles.h"
#include "Source/UI/Schemas/SchemaImportExportWarningDialog.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "shotlist/MetadataSchemas.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/DefinitionFiles.h"
#include "yulmetadataui/MetadataPreferencesDialog.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;
using yului::harness::DialogScript;
using yului::harness::UiDriver;

std::u16string U(const std::string& s) { return yulcore::ToUTF16(s); }

// A definition file of schemas given as {prefix, namespace, property names}.
struct Def {
  std::string prefix, ns;
  // A Def given only a prefix and a namespace gets this one property; an explicit list replaces
  // it, so {"old"} means "old" alone.
  std::vector<std::string> properties = {"slate"};
};
// `extra` goes in before the schemas and carries type definitions. Nothing is escaped, so the
// values must not contain quotes or markup characters. The label repeats the prefix, and the
// attributes use single quotes, which sets this text apart from what the library writes.
std::string DefinitionText(const std::vector<Def>& defs, const std::string& extra = "") {
  std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<xmp_definitions>\n" + extra;
  for (const Def& def : defs) {
    text += "<xmp_schema prefix='" + def.prefix + "' namespace='" + def.ns + "' label='" + def.prefix + "'>";
    for (const std::string& p : def.properties)
      text += "<xmp_property name='" + p + "' category='external' label='" + p + "' type='text'/>";
    text += "</xmp_schema>\n";
  }
  return text + "</xmp_definitions>\n";
}

void Write(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next line reads it. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Namespaces of a written file, as xmllint reads them ("" when it refuses).
std::string Namespaces(const std::string& path) {
  // The first xmllint call checks that the file is well formed, and `&&` lets the second print
  // only if it is. With the line breaks removed, two schemas read as ' namespace="urn:other"
  // namespace="urn:lens"', in document order.
  std::string found =
      testkit::RunTool("xmllint --noout '" + path + "' && xmllint --xpath '//xmp_schema/@namespace' '" +
                       path + "' 2>/dev/null");
  std::erase(found, '\n');
  return found;
}

// Directory iteration has no fixed order, so the names are sorted for comparison. "crew (2).xml"
// comes before "crew.xml" because a space sorts below a dot.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Works only while the message box is open, so the tests call it from inside a DialogScript
// answer.
std::u16string BoxText(yului::ui::OS_Dialog& dialog, yului::harness::UiPump& pump) {
  UiDriver driver(pump, &dialog);
  return driver.FindAs<yului::controls::UI_StaticText>("ID_MSGBOX_TEXT")->GetValue();
}

// Runs the program on definition folders of its own. `home` has to be declared before the four
// paths, as their initializers read it. Tests put source files in `in`, look for imported schemas
// in `user` and for exported ones in `out`; `common` plays the shared folder whose schemas an
// import may not replace.
struct SchemaImportExport : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  std::string user = home.prefs + "/user-definitions";
  std::string common = home.prefs + "/common-definitions";
  std::string in = home.docs + "/in";
  std::string out = home.docs + "/out";
  std::unique_ptr<App> app;

  void SetUp() override {
    // The folders start out empty, since the tests compare complete folder listings.
    for (const std::string& d : {user, common, in, out}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    setenv("KELVRA_CACHE_DIR", (home.prefs + "/cache").c_str(), 1);
    // The directories and the schema list are process-wide, so they are set before the App is
    // created; otherwise it would start with what an earlier test left.
    yulmetadata::SetCustomDefinitionsDirectories(U(user), U(common));
    ResetMetadataSchemasForTesting();
    app = std::make_unique<App>(std::make_unique<testsupport::FakeServices>(home.package));
    ASSERT_TRUE(app->Initialize({}));
    // The welcome dialog has to be gone before a test scripts its own dialogs. This script lives
    // only until SetUp returns, so the pump runs here to let the dialog open and be answered.
    DialogScript script;
    script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
    pump.Advance(20);
  }
  void TearDown() override {
    // The program ends first; only then are the process-wide directories and schema list cleared
    // for the next test.
    app->Terminate();
    app.reset();
    yulmetadata::SetCustomDefinitionsDirectories({}, {});
    ResetMetadataSchemasForTesting();
  }
  // A custom schema the program knows, read from `folder`/`file`.
  void Know(const std::string& folder, const std::string& file, const std::vector<Def>& defs) {
    // Parsing from the real path ties each schema to its file, which a later replacement needs in
    // order to find what to prune. Calls add up: the export fixture calls this three times and
    // then exports three schemas.
    const std::string path = folder + "/" + file;
    Write(path, DefinitionText(defs));
    auto schemas = yulmetadata::ParseDocumentForDefinitions(U(path));
    std::set<yulmetadata::SchemaDefinitionPtr> known(schemas.begin(), schemas.end());
    RewriteCustomSchemas(known);
    // The list takes them; their file is written again as it was.
    Write(path, DefinitionText(defs));
  }
  // The source goes to `in`, outside both definition folders, so it is not itself a known schema
  // file.
  std::string File(const std::string& name, const std::vector<Def>& defs) {
    Write(in + "/" + name, DefinitionText(defs));
    return in + "/" + name;
  }
  // Reads the stored preference rather than a dialog's check box, so it shows what the next dialog
  // will start from.
  std::uint32_t ApplyToAll() {
    return testsupport::Value<std::uint32_t>(appProps::CAppProps::Get()->application.Get(),
                                             "SchemaImportExportWrnApplyToAll");
  }
  // Passes the files in a single call, as one import with one restart note at its end. The dialogs
  // are modal, so the DialogScript has to exist before this is called.
  void Import(const std::vector<std::string>& files) {
    std::vector<std::u16string> paths;
    for (const std::string& f : files) paths.push_back(U(f));
    app->ImportCustomSchemas(paths);
  }
};

const char kRestart[] = "Restart Kelvra";
// The confirmation's buttons.
constexpr int kYes = 0x10;
constexpr int kNo = 0x40;

TEST_F(SchemaImportExport, EachImportedSchemaGetsAFileOfItsOwnInsideTheUsersFolder) {
  // One source file with three schemas must give three files, each named after its schema.
  const std::string three =
      File("three.xml", {{"crew", "urn:crew"}, {"lens", "urn:lens"}, {"slate", "urn:slate"}});
  // Upper-case extension: skipped without a word.
  const std::string upper = File("upper.XML", {{"upper", "urn:upper"}});
  {
    // A single answer is enough: the restart note comes once for the whole import, not once for
    // each file or schema.
    DialogScript script;
    script.AnswerOK(kRestart);
    Import({three, upper});
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_EQ(FilesIn(user), (std::vector<std::string>{"crew.xml", "lens.xml", "slate.xml"}));
  EXPECT_EQ(Namespaces(user + "/lens.xml"), " namespace=\"urn:lens\"");
  // Imported again while the program runs: no conflict, and no file is
  // written over: the next free name.
  {
    // The running program does not yet know the schemas it just imported, so it finds no namespace
    // conflict. The names on disk are taken, though, which moves the copies to "crew (2).xml" and
    // so on.
    DialogScript script;
    script.AnswerOK(kRestart);
    Import({three});
  }
  EXPECT_EQ(FilesIn(user), (std::vector<std::string>{"crew (2).xml", "crew.xml", "lens (2).xml", "lens.xml",
                                                     "slate (2).xml", "slate.xml"}));
  // An empty result would mean that xmllint refused the file or found no schema in it.
  for (const std::string& f : FilesIn(user)) EXPECT_NE(Namespaces(user + "/" + f), "") << f;
}

TEST_F(SchemaImportExport, AnImportedSchemaIsKnownAfterTheRestartAndIsThenReplacedOnAsking) {
  const std::string crew = File("crew.xml", {{"crew", "urn:crew", {"operator", "grip"}}});
  {
    DialogScript script;
    script.AnswerOK(kRestart);
    Import({crew});
  }
  // The import writes files but leaves the running program's schema list alone, hence the restart
  // note.
  EXPECT_EQ(app->FindSchemaWithSameNamespace(yulmetadata::ParseDocumentForDefinitions(U(crew)).front()),
            nullptr);
  // The restart: the metadata set-up reads the user's folder.
  yulmetadata::SetCustomDefinitionsDirectories(U(user), U(common));
  // The list has to be dropped first, so that InitializeMetadata builds it again from the folder.
  ResetMetadataSchemasForTesting();
  InitializeMetadata();
  SchemaRange all = AllSchemasRange();
  auto known =
      std::find_if(all.begin(), all.end(), [](const auto& s) { return s->namespaceURI == "urn:crew"; });
  ASSERT_NE(known, all.end());
  EXPECT_TRUE((*known)->custom);
  EXPECT_EQ((*known)->properties.size(), 2u);
  // The schema remembers the file it was read from; the replacement below relies on this to remove
  // the right one.
  EXPECT_EQ(yulmetadata::FilePathForSchema(*known), U(user + "/crew.xml"));
  // Imported once more, it now replaces the user's schema, after a question.
  DialogScript script;
  script.Answer("Confirm Overwrite", [](yului::ui::OS_Dialog& d) { d.EndDialog(kYes); });
  script.AnswerOK(kRestart);
  Import({crew});
  EXPECT_EQ(script.Remaining(), 0u);
  // The old file goes before the new name is chosen; in the other order the schema would land in
  // "crew (2).xml".
  EXPECT_EQ(FilesIn(user), std::vector<std::string>{"crew.xml"});
}

TEST_F(SchemaImportExport, AHostileFileIsRefusedAloneAndNothingLeavesTheFolder) {
  // The prefix would become part of the file name, and this one holds path separators, so the
  // import must refuse the file.
  const std::string evil = File("evil.xml", {{"../../evil", "urn:evil"}});
  const std::string broken = in + "/broken.xml";
  // The closing tags are left out, so the parser fails.
  Write(broken, "<xmp_definitions><xmp_schema prefix='b' namespace='urn:b'>");
  const std::string good = File("good.xml", {{"good", "urn:good"}});
  DialogScript script;
  // One box is expected for each refused file, in the order of the import. `f` is captured by
  // value because the loop variable is gone by the time the dialog opens.
  for (const std::string& f : {evil, broken})
    script.Answer("Failed to Import Schema", [&, f](yului::ui::OS_Dialog& dialog) {
      EXPECT_EQ(BoxText(dialog, pump), u"Schema import failed:\n\n " + U(f));
      dialog.EndDialog(1);
    });
  script.AnswerOK(kRestart);
  // The good file comes last, so its arrival shows that the two failures before it did not stop
  // the import.
  Import({evil, broken, good});
  EXPECT_EQ(script.Remaining(), 0u);
  EXPECT_EQ(FilesIn(user), std::vector<std::string>{"good.xml"});
  EXPECT_FALSE(fs::exists(home.prefs + "/evil.xml"));
}

TEST(SchemaFileNames, SchemaNamesBecomeLegalFileNames) {
  // Dots and colons are dropped while slashes, backslashes and control characters become
  // underscores: "../x" loses its dots and gives "_x", "a\b:c" gives "a_bc". Names with nothing
  // left fall back to "Schema", and 150 units are cut to 100.
  const struct {
    std::u16string name, file;
  } rows[] = {
      {u"../x", u"_x"},     {u"a/b", u"a_b"},
      {u"", u"Schema"},     {u"...", u"Schema"},
      {u"  ", u"Schema"},   {u"tab\there", u"tab_here"},
      {u"a\\b:c", u"a_bc"}, {std::u16string(150, u'n'), std::u16string(100, u'n')},
  };
  for (const auto& row : rows) EXPECT_EQ(SchemaFileName(row.name), row.file) << yulcore::ToUTF8(row.name);
}

TEST_F(SchemaImportExport, ConflictBoxesListTenNamesThenATail) {
  // Standard namespaces: dc's, repeated under n prefixes.
  const std::string dc = "http://purl.org/dc/elements/1.1/";
  // The box names at most ten schemas. Ten conflicts need no tail, 11 leave one over and take the
  // singular, 12 leave two and take the plural. The last two headers are only beginnings, as the
  // check below compares the start of the text.
  const struct {
    std::size_t conflicts;
    const char* header;
    const char* tail;  // nullptr: none
  } rows[] = {
      {1, "The following schema cannot be imported because it has the same namespace as a standard schema:",
       nullptr},
      {10,
       "The following schemas cannot be imported because they have the same namespaces as standard schemas:",
       nullptr},
      {11, "The following schemas cannot", "and 1 more schema not shown."},
      {12, "The following schemas cannot", "and 2 more schemas not shown."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.conflicts);
    std::vector<Def> defs;
    // The schemas std0, std1 and so on share one namespace, and each still counts as a conflict of
    // its own.
    for (std::size_t i = 0; i < row.conflicts; ++i) defs.push_back({"std" + std::to_string(i), dc});
    const std::string file = File("std.xml", defs);
    DialogScript script;
    // Refusals alone: one stop box and nothing else.
    script.Answer("Schema Import Conflict", [&](yului::ui::OS_Dialog& dialog) {
      const std::string text = yulcore::ToUTF8(BoxText(dialog, pump));
      EXPECT_EQ(text.rfind(row.header, 0), 0u) << text;
      // For 11 conflicts this is 10: "std9" must be in the text, and a line "std10" must not.
      const std::size_t listed = std::min<std::size_t>(row.conflicts, 10);
      EXPECT_NE(text.find("std" + std::to_string(listed - 1)), std::string::npos);
      EXPECT_EQ(text.find("\nstd" + std::to_string(listed) + "\n"), std::string::npos);
      if (row.tail)
        EXPECT_TRUE(text.ends_with(std::string("\n") + row.tail)) << text;
      else
        EXPECT_EQ(text.find("not shown"), std::string::npos);
      dialog.EndDialog(1);
    });
    Import({file});
    // No restart note is scripted, because an import that writes nothing has no reason to ask for
    // one.
    EXPECT_EQ(script.Remaining(), 0u);
    EXPECT_TRUE(FilesIn(user).empty());
  }
}

TEST_F(SchemaImportExport, ReplacingAsksOnceAndPrunesTheOldFilesFirst) {
  // "crew" alone in its file; "lens" shares one with "grip"; "shared" is
  // the common folder's.
  Know(user, "crew.xml", {{"crew", "urn:crew", {"old"}}});
  Know(user, "kit.xml", {{"lens", "urn:lens"}, {"grip", "urn:grip"}});
  Know(common, "shared.xml", {{"shared", "urn:shared"}});
  // One schema for each outcome: crew and lens can be replaced after a question, shared is refused
  // for the common folder, dc2 for a standard namespace, and fresh has no conflict.
  const std::string file = File("new.xml", {{"crew", "urn:crew", {"new"}},
                                            {"lens", "urn:lens"},
                                            {"shared", "urn:shared"},
                                            {"dc2", "http://purl.org/dc/elements/1.1/"},
                                            {"fresh", "urn:fresh"}});
  // Declined: nothing written, nothing deleted, no restart note.
  {
    DialogScript script;
    // Comparing the whole text fixes the order of the parts: standard refusals, common-folder
    // refusals, then the question. "fresh" is not mentioned because it conflicts with nothing.
    script.Answer("Confirm Overwrite", [&](yului::ui::OS_Dialog& dialog) {
      EXPECT_EQ(
          BoxText(dialog, pump),
          u"The following schema cannot be imported because it has the same namespace as a standard "
          u"schema:\n\ndc2\n\nThe following schema cannot be imported because it has the same namespace "
          u"as a schema in the common folder:\n\nshared\n\nThe following schemas have the same namespaces "
          u"as schemas already present in Kelvra. Confirm overwrite?\n\ncrew\nlens");
      dialog.EndDialog(kNo);
    });
    Import({file});
    EXPECT_EQ(script.Remaining(), 0u);
  }
  // Declining drops the whole import, so even the schema without a conflict is not written.
  EXPECT_EQ(FilesIn(user), (std::vector<std::string>{"crew.xml", "kit.xml"}));
  EXPECT_NE(Read(user + "/crew.xml").find("old"), std::string::npos);
  // Confirmed: the old crew file goes and its name is the new crew's; kit
  // keeps grip alone; the refused two are written nowhere.
  {
    DialogScript script;
    script.Answer("Confirm Overwrite", [](yului::ui::OS_Dialog& dialog) { dialog.EndDialog(kYes); });
    script.AnswerOK(kRestart);
    // The same file can be used again because the declined import changed nothing.
    Import({file});
    EXPECT_EQ(script.Remaining(), 0u);
  }
  // "crew.xml" without a "(2)" shows that the old file was deleted before the new name was looked
  // for. lens leaves the shared kit file and gets one of its own.
  EXPECT_EQ(FilesIn(user), (std::vector<std::string>{"crew.xml", "fresh.xml", "kit.xml", "lens.xml"}));
  EXPECT_NE(Read(user + "/crew.xml").find("\"new\""), std::string::npos);
  EXPECT_EQ(Namespaces(user + "/kit.xml"), " namespace=\"urn:grip\"");
  EXPECT_EQ(FilesIn(common), std::vector<std::string>{"shared.xml"});
}

TEST_F(SchemaImportExport, TheContinueQuestionCountsTheSchemasLeft) {
  const std::string dc = "http://purl.org/dc/elements/1.1/";
  // Only the schemas that can still be imported are counted: one is left in the first row, so the
  // question is singular, and two in the second. The second row answers No and must write nothing.
  const struct {
    std::vector<Def> defs;
    const char* question;
    int answer;
    std::vector<std::string> written;
  } rows[] = {
      {{{"a", dc}, {"one", "urn:one"}}, "Continue importing the other schema?", kYes, {"one.xml"}},
      {{{"a", dc}, {"b", dc}, {"x", "urn:x"}, {"y", "urn:y"}},
       "Continue importing the other schemas?",
       kNo,
       {}},
  };
  for (const auto& row : rows) {
    // The first row leaves one.xml behind, which would spoil the second row's listing.
    fs::remove_all(user);
    fs::create_directories(user);
    const std::string file = File("mixed.xml", row.defs);
    DialogScript script;
    script.Answer("Schema Import Conflict", [&](yului::ui::OS_Dialog& dialog) {
      EXPECT_TRUE(BoxText(dialog, pump).ends_with(u"\n\n" + U(row.question)));
      dialog.EndDialog(row.answer);
    });
    // The restart note follows only when something was written.
    if (row.answer == kYes) script.AnswerOK(kRestart);
    Import({file});
    EXPECT_EQ(script.Remaining(), 0u);
    EXPECT_EQ(FilesIn(user), row.written);
  }
}

TEST_F(SchemaImportExport, AFolderThatCannotBeWrittenIsReportedAndNoRestartIsAsked) {
  // The parent of this folder is made a plain file on the next line, so the folder cannot be
  // created and the write fails whatever rights the user has.
  yulmetadata::SetCustomDefinitionsDirectories(U(home.prefs + "/file-in-the-way/defs"), U(common));
  Write(home.prefs + "/file-in-the-way", "x");
  const std::string file = File("a.xml", {{"crew", "urn:crew"}});
  DialogScript script;
  script.Answer("Failed to Import Schema", [&](yului::ui::OS_Dialog& dialog) {
    EXPECT_NE(BoxText(dialog, pump).find(U(home.prefs + "/file-in-the-way/defs")), std::u16string::npos);
    dialog.EndDialog(1);
  });
  // A restart note is not scripted: no schema reached the disk.
  Import({file});
  EXPECT_EQ(script.Remaining(), 0u);
}

// --- the export

struct SchemaExport : SchemaImportExport {
  void SetUp() override {
    // Has to run first, as it empties the folders and starts the program. The order of the three
    // calls after it, crew, lens, grip, is also the order in which the export asks about
    // conflicts, unlike the alphabetical order of FilesIn.
    SchemaImportExport::SetUp();
    Know(user, "crew.xml", {{"crew", "urn:crew", {"slate", "scene"}}});
    Know(user, "lens.xml", {{"lens", "urn:lens", {"focal"}}});
    Know(user, "grip.xml", {{"grip", "urn:grip", {"dolly"}}});
  }
  // The preferences dialog, confirmed as it opens: everything ticked.
  void Preferences(DialogScript& script) { script.AnswerOK("Metadata Display"); }
  // `untick` clicks the box, which toggles it: a box that starts unticked becomes ticked. A null
  // `button` closes the dialog with Escape. The name check ties each dialog to its schema, so a
  // wrong order fails.
  void Overwrite(DialogScript& script, const char* name, bool untick, const char* button) {
    script.Answer("SchemaImportExportWarningDialog", [this, name, untick,
                                                      button](yului::ui::OS_Dialog& dialog) {
      UiDriver driver(pump, &dialog);
      EXPECT_EQ(driver.FindAs<yului::controls::UI_StaticText>("ID_TEXT_SCHEMA_NAME")->GetValue(), U(name));
      if (untick) driver.Click("ID_CHECK_APPLY_TO_ALL");
      if (button)
        driver.Click(button);
      else
        driver.Key(Qt::Key_Escape);
    });
  }
  // The script is created here so that it outlives the callback and is still there while the modal
  // dialogs run. `dialogs` adds the answers in the order in which the export opens them.
  void Export(std::function<void(DialogScript&)> dialogs) {
    DialogScript script;
    dialogs(script);
    app->ExportCustomSchemas();
    EXPECT_EQ(script.Remaining(), 0u);
  }
  // Answers the folder chooser with `out`; an empty list in its place cancels the chooser.
  void ChooseOut(DialogScript& script) { script.ChooseFiles("Export Custom Metadata Schemas", {out}); }
};

TEST_F(SchemaExport, ThreeSchemasThreeFilesAndTheFolderIsRemembered) {
  Export([&](DialogScript& s) {
    Preferences(s);
    ChooseOut(s);
  });
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"crew.xml", "grip.xml", "lens.xml"}));
  for (const char* f : {"crew.xml", "grip.xml", "lens.xml"}) EXPECT_NE(Namespaces(out + "/" + f), "") << f;
  EXPECT_EQ(app->SchemaExportDefaultFolder.Get(), U(out));
  // Cancelled at the folder: nothing written, the folder kept.
  fs::remove_all(out);
  // FilesIn throws on a missing folder, so the folder is made again.
  fs::create_directories(out);
  Export([&](DialogScript& s) {
    Preferences(s);
    s.ChooseFiles("Export Custom Metadata Schemas", {});
  });
  EXPECT_TRUE(FilesIn(out).empty());
  EXPECT_EQ(app->SchemaExportDefaultFolder.Get(), U(out));
  // Cancelled at the preferences: no folder asked.
  Export([&](DialogScript& s) { s.AnswerCancel("Metadata Display"); });
  EXPECT_TRUE(FilesIn(out).empty());
}

TEST_F(SchemaExport, ConflictsAreAnsweredOnceOrForAll) {
  // Every target holds its schema's namespace with a property "was".
  const struct {
    // In the fourth row the box starts ticked from the row before. The first click unticks it, so
    // Skip covers crew alone; the second ticks it again, so the answer for lens also covers grip
    // and 1 is stored. The last row unticks it once, gets three separate questions and leaves 0.
    const char* name;
    // per conflict in list order (crew, lens, grip): {untick first, button}
    std::vector<std::pair<bool, const char*>> dialogs;
    std::vector<bool> replaced;  // crew, lens, grip
    std::uint32_t preferenceAfter;
  } rows[] = {
      // Rows run in order: the box each row leaves is the next one's.
      {"ReplaceAll", {{false, "ID_BTN_UPDATE_DATA"}}, {true, true, true}, 1},
      {"SkipAll", {{false, "ID_BTN_SKIP_CLIP"}}, {false, false, false}, 1},
      {"Cancel", {{false, nullptr}}, {false, false, false}, 1},
      {"Skip, then ticked ReplaceAll",
       {{true, "ID_BTN_SKIP_CLIP"}, {true, "ID_BTN_UPDATE_DATA"}},
       {false, true, true},
       1},
      {"Replace, Skip, Replace",
       {{true, "ID_BTN_UPDATE_DATA"}, {false, "ID_BTN_SKIP_CLIP"}, {false, "ID_BTN_UPDATE_DATA"}},
       {true, false, true},
       0},
  };
  const char* names[] = {"crew", "lens", "grip"};
  const char* nss[] = {"urn:crew", "urn:lens", "urn:grip"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The targets are written afresh for each row, because the row before may have replaced their
    // schemas.
    for (int i = 0; i < 3; ++i)
      Write(out + "/" + names[i] + ".xml",
            DefinitionText({{"other", "urn:other-" + std::string(names[i])}, {names[i], nss[i], {"was"}}},
                           "<xmp_type name='Take'><xmp_field name='number'/></xmp_type>"));
    Export([&](DialogScript& s) {
      Preferences(s);
      ChooseOut(s);
      // A row may list fewer than three dialogs: once an answer covers the remaining conflicts, no
      // further dialog opens.
      for (std::size_t i = 0; i < row.dialogs.size(); ++i)
        Overwrite(s, names[i], row.dialogs[i].first, row.dialogs[i].second);
    });
    for (int i = 0; i < 3; ++i) {
      const std::string path = out + "/" + names[i] + ".xml";
      const std::string text = Read(path);
      // DefinitionText uses single quotes and this looks for double ones, so a skipped schema is
      // expected to be written out again with its old property, not left as the original text.
      EXPECT_EQ(text.find("\"was\"") == std::string::npos, row.replaced[i]) << names[i];
      // The file's other schema and its own type stay; a replaced schema
      // comes last.
      EXPECT_NE(text.find("urn:other-"), std::string::npos) << names[i];
      EXPECT_NE(text.find("<xmp_type name=\"Take\">"), std::string::npos) << names[i];
      // The order is the same for both outcomes, since the test file already has its other schema
      // first.
      EXPECT_EQ(Namespaces(path),
                " namespace=\"urn:other-" + std::string(names[i]) + "\" namespace=\"" + nss[i] + "\"");
    }
    EXPECT_EQ(ApplyToAll(), row.preferenceAfter);
  }
}

TEST_F(SchemaExport, AUsersOwnFileIsKeptAndTheSchemaGoesBesideIt) {
  // The two cases differ in content: crew.xml is no definition file and must stay as it is, while
  // lens.xml is one without the lens namespace, so the schema is added to it without a question.
  Write(out + "/crew.xml", "<notes>my own</notes>\n");
  Write(out + "/lens.xml", DefinitionText({{"other", "urn:other"}}));
  testsupport::StatusTexts status;
  // Joined before the export so that its message is not missed.
  app->AddUserNotificationsUIListener(&status);
  Export([&](DialogScript& s) {
    Preferences(s);
    ChooseOut(s);
  });
  EXPECT_EQ(Read(out + "/crew.xml"), "<notes>my own</notes>\n");
  EXPECT_EQ(Namespaces(out + "/crew (2).xml"), " namespace=\"urn:crew\"");
  EXPECT_EQ(Namespaces(out + "/lens.xml"), " namespace=\"urn:other\" namespace=\"urn:lens\"");
  // The status line says where the schema went.
  EXPECT_TRUE(
      status.WaitFor(pump, U(out + "/crew.xml is not a schema file and was kept; the schema was written to " +
                             out + "/crew (2).xml.")));
  // `status` is a local, and the program lives on until TearDown, so it has to leave the list
  // here.
  app->RemoveUserNotificationsUIListener(&status);
}

TEST_F(SchemaExport, UntickedPropertiesAreLeftOutAndEmptySchemasSkipped) {
  Export([&](DialogScript& s) {
    // The boxes are named after prefix and property. Unticking dolly takes grip's only property,
    // so grip gets no file; crew loses scene and keeps slate.
    s.Answer("Metadata Display", [this](yului::ui::OS_Dialog& dialog) {
      UiDriver driver(pump, &dialog);
      for (const char* box : {"ID_CHECK_crew_scene", "ID_CHECK_grip_dolly"}) driver.Click(box);
      dialog.EndDialog(1);
    });
    ChooseOut(s);
  });
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"crew.xml", "lens.xml"}));
  const std::string crew = Read(out + "/crew.xml");
  EXPECT_NE(crew.find("\"slate\""), std::string::npos);
  EXPECT_EQ(crew.find("\"scene\""), std::string::npos);
  // The known schema keeps both.
  EXPECT_NE(Read(user + "/crew.xml").find("scene"), std::string::npos);
}

TEST_F(SchemaExport, AStructLosesItsUntickedFieldsAndTakesItsTypeAlong) {
  // Written by hand because DefinitionText gives its properties the type "text" only, and this
  // case needs a property whose type is a struct defined in the same file.
  const std::string rig =
      "<?xml version='1.0' encoding='UTF-8'?><xmp_definitions>"
      "<xmp_type name='Lens'><xmp_field name='model' label='Model' type='text'/>"
      "<xmp_field name='focal' label='Focal' type='real'/></xmp_type>"
      "<xmp_schema prefix='kvrig' namespace='urn:kv:rig' label='Rig'>"
      "<xmp_property name='lens' category='external' label='Lens' "
      "type='Lens'/></xmp_schema></xmp_definitions>";
  Write(user + "/rig.xml", rig);
  // The same steps as in Know, without writing the file a second time.
  auto schemas = yulmetadata::ParseDocumentForDefinitions(U(user + "/rig.xml"));
  std::set<yulmetadata::SchemaDefinitionPtr> known(schemas.begin(), schemas.end());
  RewriteCustomSchemas(known);
  Export([&](DialogScript& s) {
    s.Answer("Metadata Display", [this](yului::ui::OS_Dialog& dialog) {
      UiDriver driver(pump, &dialog);
      // A struct's field has a box of its own, named after the schema's prefix and the field, not
      // the property "lens".
      driver.Click("ID_CHECK_kvrig_focal");
      dialog.EndDialog(1);
    });
    ChooseOut(s);
  });
  // The file takes its name from the prefix "kvrig", not from the label "Rig".
  const std::string written = out + "/kvrig.xml";
  // The expression stands in single quotes for the shell, so names inside it need double quotes.
  const auto xpath = [&](const std::string& path, const std::string& expression) {
    std::string found = testkit::RunTool("xmllint --xpath '" + expression + "' '" + path + "' 2>/dev/null");
    std::erase(found, '\n');
    return found;
  };
  // The property still names its type, and the type's definition comes along with one of its two
  // fields.
  EXPECT_EQ(xpath(written, "string(//xmp_property[@name=\"lens\"]/@type)"), "Lens");
  EXPECT_EQ(xpath(written, "count(//xmp_type[@name=\"Lens\"]/xmp_field)"), "1");
  EXPECT_EQ(xpath(written, "string(//xmp_type/xmp_field/@name)"), "model");
  // The known schema keeps both fields.
  EXPECT_EQ(xpath(user + "/rig.xml", "count(//xmp_type[@name=\"Lens\"]/xmp_field)"), "2");
}

// --- the overwrite dialog alone

TEST_F(SchemaImportExport, TheOverwriteDialogStartsTickedAndRemembersTheBox) {
  // The pointer keeps the dialog alive after it closes, so its answer can still be read.
  boost::intrusive_ptr<SchemaImportExportWarningDialog> dialog(new SchemaImportExportWarningDialog(u"crew"));
  // The answer before the dialog has run is already SkipAll, so closing it without a button
  // replaces nothing.
  EXPECT_EQ(dialog->GetResult(), SkipAll);
  EXPECT_EQ(dialog->GetTitle(), u"Confirm Overwrite");
  DialogScript script;
  script.Answer("SchemaImportExportWarningDialog", [&](yului::ui::OS_Dialog&) {
    UiDriver driver(pump, dialog.get());
    EXPECT_EQ(driver.FindAs<yului::controls::UI_Checkbox>("ID_CHECK_APPLY_TO_ALL")->GetValue(), 1);
    EXPECT_TRUE(driver.SaveScreenshot(testkit::TempPath("SchemaImportExportWarningDialog.png")));
    // The box is cleared before the button is clicked, so the answer is Replace (0) and not
    // ReplaceAll (1), and 0 is stored as the preference.
    driver.Click("ID_CHECK_APPLY_TO_ALL");
    driver.Click("ID_BTN_UPDATE_DATA");
  });
  dialog->RunModal();
  EXPECT_EQ(dialog->GetResult(), Replace);
  EXPECT_EQ(ApplyToAll(), 0u);
  // Created only after the first dialog has closed, so that it picks up the stored, unticked box.
  boost::intrusive_ptr<SchemaImportExportWarningDialog> next(new SchemaImportExportWarningDialog(u"lens"));
  script.Answer("SchemaImportExportWarningDialog", [&](yului::ui::OS_Dialog&) {
    UiDriver driver(pump, next.get());
    EXPECT_EQ(driver.FindAs<yului::controls::UI_Checkbox>("ID_CHECK_APPLY_TO_ALL")->GetValue(), 0);
    driver.Key(Qt::Key_Escape);
  });
  next->RunModal();
  // Escape gives SkipAll even though the box is unticked; only the Skip button heeds the box.
  EXPECT_EQ(next->GetResult(), SkipAll);
}

}  // namespace
}  // namespace kelvra::ui
