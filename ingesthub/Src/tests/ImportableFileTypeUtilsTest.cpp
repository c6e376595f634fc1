/*
 * Checks the open-dialog filter texts, extension sets and type numbers built from the registered
 * importer modules, and the byte callback that passes the texts to plug-ins. Tests register fake
 * modules with the factory, ask for a file type and compare the whole answer, embedded NULs
 * included. Filter texts are kept process-wide from the first request, so the caches are cleared
 * before each fixture test, and modules and application type must be set before anything is asked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CVM/CVM.h"
#include "FakeMediaModule.h"
#include "ImportableFileTypeUtils.h"
#include "Importer/FileTypeServer.h"
#include "Importer/IMediaModule.h"
#include "Importer/ImporterFactory.h"
#include "KWBFoundation/InterfaceRef.h"
#include "yulcore/Utf16.h"

namespace {

using namespace std::string_literals;

// The audio-video kind puts a format in the movie group, while the audio-only kind below puts it
// in the audio group; both appear under all supported media.
QV::FileDesc Movie(std::int32_t type, std::u16string display, std::u16string patterns) {
  return QV::FileDesc{type, std::move(display), std::move(patterns), QV::kFileTypeAudioVideo, {}};
}
QV::FileDesc Audio(std::int32_t type, std::u16string display, std::u16string patterns) {
  return QV::FileDesc{type, std::move(display), std::move(patterns), QV::kFileTypeAudioOnly, {}};
}

// The importer factory, held for the test, with the modules registered.
class FileTypes : public ::testing::Test {
 protected:
  // One call makes one module that lists all the given formats, so a test can spread formats over
  // several modules or put them in one.
  void Register(std::vector<QV::FileDesc> formats) {
    factory->AddImporterModule(ingesthub_testing::FakeMediaModule::MakeListing(std::move(formats)));
  }
  // Two AVI importers alike, a QuickTime one and a WAV one; no still images.
  void RegisterUsual() {
    Register({Movie(1001, u"AVI Movie (*.avi)", u"*.AVI")});
    Register({Movie(1001, u"AVI Movie (*.avi)", u"*.AVI")});
    Register({Movie(1002, u"QuickTime (*.mov,*.mp4)", u"*.MOV;*.MP4")});
    Register({Audio(1003, u"WAV Audio (*.wav)", u"*.WAV")});
  }
  // The text starts with a marker, so a request that leaves it alone can be told from one that
  // replaces it.
  static std::u16string Filter(std::int32_t type) {
    std::u16string text = u"left as it was";
    QV::ImportableFileTypeUtils::GetImportableFileFilter(type, false, text);
    return text;
  }
  // The same marker idea: LEFT survives only where the call does not replace the set.
  static std::set<std::u16string> Extensions(std::int32_t type) {
    std::set<std::u16string> set{u"LEFT"};
    QV::ImportableFileTypeUtils::GetImportableFileExtensions(type, set);
    return set;
  }
  // Without this a test would get the texts kept from the modules of an earlier one.
  void SetUp() override { QV::ImportableFileTypeUtils::ClearCachesForTesting(); }
  // Undoes the editor test's application type, which would otherwise add project entries to later
  // answers.
  void TearDown() override { CVM::Initialize(CVM::kApplicationTypeUnknown, "", "", false); }

  KWB::InterfaceRef<QV::ImporterFactory> factory = QV::ImporterFactory::Instance();
};

TEST_F(FileTypes, FilterTextsListEachPatternOfTheModules) {
  RegisterUsual();
  struct Case {
    std::int32_t type;
    std::u16string text;
    std::set<std::u16string> extensions;
  };
  // A text is a run of label, NUL, patterns, NUL, closed by one more NUL. The s suffix keeps the
  // embedded NULs; a plain literal would end at the first. Extensions are the patterns without
  // "*." and in upper case, so "*.lwp" gives LWP and "*.*" gives "*".
  const Case cases[] = {
      // No still-image module: an entry with an empty pattern list.
      {QV::kStillImageFiles, u"Still Image Files\0\0\0"s, {}},
      {QV::kAudioFiles, u"Audio Files\0*.WAV;\0WAV Audio (*.wav)\0*.WAV\0\0"s, {u"WAV"}},
      // Two alike descriptions give one entry and one pattern; the movie
      // group also offers the project patterns.
      {QV::kMovieFiles,
       u"Movie Files\0*.AVI;*.MOV;*.MP4;*.lwp;*.lwpx;\0"
       u"AVI Movie (*.avi)\0*.AVI\0QuickTime (*.mov,*.mp4)\0*.MOV;*.MP4\0\0"s,
       {u"AVI", u"MOV", u"MP4", u"LWP", u"LWPX"}},
      {QV::kAllSupportedMedia,
       u"All Supported Media\0*.AVI;*.MOV;*.MP4;*.WAV;*.lwp;*.lwpx;\0"
       u"AVI Movie (*.avi)\0*.AVI\0QuickTime (*.mov,*.mp4)\0*.MOV;*.MP4\0WAV Audio (*.wav)\0*.WAV\0"
       u"All Files (*.*)\0*.*\0\0"s,
       {u"AVI", u"MOV", u"MP4", u"WAV", u"LWP", u"LWPX", u"*"}},
      {QV::kAllSupportedWithProjects,
       u"All Supported Media\0*.AVI;*.MOV;*.MP4;*.WAV;*.lwp;*.lwpx;\0"
       u"AVI Movie (*.avi)\0*.AVI\0QuickTime (*.mov,*.mp4)\0*.MOV;*.MP4\0WAV Audio (*.wav)\0*.WAV\0"
       u"All Files (*.*)\0*.*\0\0"s,
       {u"AVI", u"MOV", u"MP4", u"WAV", u"LWP", u"LWPX", u"*"}},
      // Types outside the list leave text and set alone; without a project
      // converter type 4 adds nothing.
      {QV::kProjectConverterFiles, u"left as it was", {u"LEFT"}},
      {7, u"left as it was", {u"LEFT"}},
      {0, u"left as it was", {u"LEFT"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filter(c.type), c.text) << "type " << c.type;
    EXPECT_EQ(Extensions(c.type), c.extensions) << "type " << c.type;
  }

  // Kept from the first request: a module registered later does not show.
  Register({Movie(1004, u"MPEG (*.mpg)", u"*.MPG")});
  // Index 2 is the movie row, so a row inserted above it would break this check.
  EXPECT_EQ(Filter(QV::kMovieFiles), cases[2].text);
}

TEST_F(FileTypes, PatternsSplitAtTheSeparatorAreListedOncePerToken) {
  // The formats share *.MOV but differ as whole pattern lists, so the group line names it twice,
  // while the extension set holds it once.
  Register({Movie(1, u"A (*.avi,*.mov)", u"*.AVI;*.MOV"), Movie(2, u"B (*.mov,*.mp4)", u"*.MOV;*.MP4")});
  EXPECT_EQ(Filter(QV::kMovieFiles),
            u"Movie Files\0*.AVI;*.MOV;*.MOV;*.MP4;*.lwp;*.lwpx;\0"
            u"A (*.avi,*.mov)\0*.AVI;*.MOV\0B (*.mov,*.mp4)\0*.MOV;*.MP4\0\0"s);
  EXPECT_EQ(Extensions(QV::kMovieFiles), (std::set<std::u16string>{u"AVI", u"MOV", u"MP4", u"LWP", u"LWPX"}));
}

TEST_F(FileTypes, TheEditorAddsItsProjectEntries) {
  CVM::Initialize(CVM::kApplicationTypeEditor, "Editor", "1.0", false);
  Register({Movie(1001, u"AVI Movie (*.avi)", u"*.AVI")});
  const std::u16string media = u"All Supported Media\0*.AVI;*.lwp;*.lwpx;\0AVI Movie (*.avi)\0*.AVI\0"s;
  // These follow the media entries and precede the all-files entry, which stays last.
  const std::u16string editorEntries =
      u"Vostrel Latewell Projects (*.lwp)\0*.lwp\0Vostrel Latewell Projects (*.lwpx)\0*.lwpx\0"
      u"CMX3600 EDLs (*.edl)\0*.edl\0"s;
  const std::u16string allFiles = u"All Files (*.*)\0*.*\0\0"s;
  EXPECT_EQ(Filter(QV::kAllSupportedMedia), media + editorEntries + allFiles);
  // The project entries come before the editor's fixed ones, which are then
  // there already by name.
  EXPECT_EQ(
      Filter(QV::kAllSupportedWithProjects),
      media +
          u"Vostrel Corvane 6 Bins (*.clb)\0*.clb\0Vostrel Corvane 6 Storyboards (*.csq)\0*.csq\0"
          u"Vostrel Corvane 6 Projects (*.cpj)\0*.cpj\0Vostrel Corvane Pro Projects (*.cvproj)\0*.cvproj\0"
          u"Vostrel Latewell Projects (*.lwp)\0*.lwp\0Vostrel Latewell Projects (*.lwpx)\0*.lwpx\0"
          u"CMX3600 EDLs (*.edl)\0*.edl\0"s +
          allFiles);
  // CLB, CSQ, CPJ, CVPROJ and EDL come from the single entries, since the group line names only
  // *.AVI, *.lwp and *.lwpx.
  EXPECT_EQ(
      Extensions(QV::kAllSupportedWithProjects),
      (std::set<std::u16string>{u"AVI", u"LWP", u"LWPX", u"EDL", u"CLB", u"CSQ", u"CPJ", u"CVPROJ", u"*"}));

  std::map<std::u16string, QV::FilterDescriptor> sets;
  // An entry already in the map must survive, as this call adds to what it is given. Keys are the
  // description up to its bracket, so they end in a space, and two descriptions with one name
  // share an entry, as LWP and LWPX do.
  sets[u"Kept "] = {{u"KEPT"}, {7}};
  QV::ImportableFileTypeUtils::GetFileExtensionSets(sets);
  const std::map<std::u16string, QV::FilterDescriptor> expected = {
      {u"Kept ", {{u"KEPT"}, {7}}},
      {u"AVI Movie ", {{u"AVI"}, {1001}}},
      {u"Vostrel Latewell Projects ", {{u"LWP", u"LWPX"}, {}}},
      {u"CMX3600 EDLs ", {{u"EDL"}, {}}},
      {u"Vostrel Corvane Pro Projects ", {{u"CVPROJ"}, {}}},
      {u"AAF ", {{u"AAF"}, {}}},
      {u"Final Cut XML ", {{u"XML"}, {}}},
      {u"Vostrel Corvane 6 Bins ", {{u"CLB"}, {}}},
      {u"Vostrel Corvane 6 Storyboards ", {{u"CSQ"}, {}}},
      {u"Vostrel Corvane 6 Projects ", {{u"CPJ"}, {}}},
  };
  EXPECT_EQ(sets, expected);
}

TEST_F(FileTypes, ExtensionSetsMergeDescriptionsOfOneName) {
  // The second format shares the first one's name and adds DIVX. The third has no name before its
  // bracket and the fourth has no patterns, so neither gets a set.
  Register({Movie(1001, u"AVI Movie (*.avi)", u"*.AVI"), Movie(1002, u"AVI Movie (*.divx)", u"*.DIVX;*.AVI"),
            Movie(1003, u"(*.xyz)", u"*.XYZ"), Movie(1004, u"Nothing (*.n)", u"")});
  std::map<std::u16string, QV::FilterDescriptor> sets;
  QV::ImportableFileTypeUtils::GetFileExtensionSets(sets);
  const std::map<std::u16string, QV::FilterDescriptor> expected = {
      {u"AVI Movie ", {{u"AVI", u"DIVX"}, {1001, 1002}}}};
  EXPECT_EQ(sets, expected);

  // Unlike the map above, this set is replaced: 99 must be gone. Types 1003 and 1004 are reported
  // although they got no extension set.
  std::set<std::uint32_t> types{99};
  QV::ImportableFileTypeUtils::GetImportableFileTypes(types);
  EXPECT_EQ(types, (std::set<std::uint32_t>{1001, 1002, 1003, 1004, QV::kFileTypeLatewellProject,
                                            QV::kFileTypeLatewellXMLProject}));
}

TEST(ImportableFileTypeUtils, RecognisesProjectsByExtension) {
  struct Case {
    std::u16string path;
    bool latewell;
    bool corvane;
  };
  // Only what follows the last dot of the file name counts, in either case: a.LWPX is a project,
  // a.lwp.bak is not, and the dot in the folder shots.v2 is no extension.
  const Case cases[] = {
      {u"", false, false},
      {u"/shots/take", false, false},
      {u"/shots.v2/take", false, false},
      {u"/p/a.lwp", true, false},
      {u"/p/a.LWPX", true, false},
      {u"/p/a.CVPROJ", false, true},
      {u"/p/a.cvproj.bak", false, false},
      {u"/p/a.lwp.bak", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QV::ImportableFileTypeUtils::IsLatewellProject(c.path), c.latewell) << yulcore::ToUTF8(c.path);
    EXPECT_EQ(QV::ImportableFileTypeUtils::IsCorvaneProject(c.path), c.corvane) << yulcore::ToUTF8(c.path);
  }
}

TEST_F(FileTypes, TheProjectConverterWritesIntoTheCallersText) {
  QV::ImportableFileTypeUtils::RegisterProjectConverterFileFilterHandler(
      [](bool allFiles, std::u16string& text, std::set<std::u16string>& extensions) {
        // Appends, because the handler works directly on the caller's text; that is why "Before"
        // and LEFT are still there below.
        text += allFiles ? u"All\0*.*\0"s : u"Conv (*.cnv)\0*.cnv\0"s;
        extensions.insert(u"CNV");
      });
  std::u16string text = u"Before\0"s;
  QV::ImportableFileTypeUtils::GetImportableFileFilter(QV::kProjectConverterFiles, false, text);
  EXPECT_EQ(text, u"Before\0Conv (*.cnv)\0*.cnv\0"s);
  EXPECT_EQ(Extensions(QV::kProjectConverterFiles), (std::set<std::u16string>{u"LEFT", u"CNV"}));
  // No module is registered, so the group line holds just the project patterns, and the
  // converter's entry goes in ahead of the all-files one.
  EXPECT_EQ(Filter(QV::kAllSupportedWithProjects),
            u"All Supported Media\0*.lwp;*.lwpx;\0Conv (*.cnv)\0*.cnv\0All Files (*.*)\0*.*\0\0"s);
  // The handler is process-wide; left in place, it would answer the converter type in other tests
  // too.
  QV::ImportableFileTypeUtils::RegisterProjectConverterFileFilterHandler(nullptr);
}

TEST_F(FileTypes, TheAllFilesFlagMatchesEveryFileAndIsNotKept) {
  RegisterUsual();
  std::u16string text;
  QV::ImportableFileTypeUtils::GetImportableFileFilter(QV::kMovieFiles, true, text);
  // The flag changes only the group's own patterns to *.*; the entries of the single formats keep
  // theirs.
  EXPECT_EQ(text, u"Movie Files\0*.*\0AVI Movie (*.avi)\0*.AVI\0QuickTime (*.mov,*.mp4)\0*.MOV;*.MP4\0\0"s);
  QV::ImportableFileTypeUtils::GetImportableFileFilter(QV::kAllSupportedMedia, true, text);
  // The label changes too, from Media to Files: 19 letters and a NUL, then three characters and a
  // NUL, make 24.
  EXPECT_EQ(text.substr(0, 24), u"All Supported Files\0*.*\0"s);
  // A request with the flag first does not decide what the others get.
  EXPECT_EQ(Filter(QV::kMovieFiles).substr(0, 30), u"Movie Files\0*.AVI;*.MOV;*.MP4;"s);
}

TEST_F(FileTypes, TheCallbackHandsPlugInsTheTextAsBytes) {
  RegisterUsual();
  const std::string audio = "Audio Files\0*.WAV;\0WAV Audio (*.wav)\0*.WAV\0\0"s;
  struct Case {
    std::uint32_t kind;
    std::uint32_t size;
    std::int32_t result;
    std::string written;
  };
  // The text is 44 bytes long, so a buffer of 45 is accepted and one of 44 refused.
  const auto n = static_cast<std::uint32_t>(audio.size());
  const Case cases[] = {
      {2, n + 1, 0, audio},  // one byte to spare
      {2, n + 40, 0, audio},
      {2, n, -1, std::string(1, '\0')},  // exactly its length: no room
      {9, 100, -1, std::string(1, '\0')},
      {0, 100, -1, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    // Filled with x so that bytes the callback did not write can be recognised.
    std::string buffer(c.size, 'x');
    EXPECT_EQ(QV::FileFilterCallback(c.kind, buffer.data(), c.size), c.result) << c.kind << "/" << c.size;
    EXPECT_EQ(buffer.substr(0, c.written.size()), c.written) << c.kind << "/" << c.size;
    if (c.result == 0) {
      // Nothing may be written past the text. The index is in range because success needs at least
      // one spare byte.
      EXPECT_EQ(buffer[c.written.size()], 'x');
    }
  }
  char one = 'x';
  EXPECT_EQ(QV::FileFilterCallback(2, &one, 0), -1);
  // With size 0 there is no room even for the NUL that other refusals write.
  EXPECT_EQ(one, 'x');
  EXPECT_EQ(QV::FileFilterCallback(2, nullptr, 10), -1);
  std::string movies(1000, 'x');
  EXPECT_EQ(QV::FileFilterCallback(3, movies.data(), 1000), 0);
  EXPECT_EQ(movies.substr(0, 12), "Movie Files\0"s);
}

TEST_F(FileTypes, ThreadsAskingFirstAllGetTheOneText) {
  RegisterUsual();
  // Sized before the threads start, so each writes its own element without a lock and nothing is
  // reallocated.
  std::vector<std::u16string> seen(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &seen] {
      // Even threads ask for all media with projects and odd ones for movies, so two kinds of text
      // are first requested at the same time.
      seen[t] = Filter(t % 2 == 0 ? QV::kAllSupportedWithProjects : QV::kMovieFiles);
      std::set<std::u16string> set;
      QV::ImportableFileTypeUtils::GetImportableFileExtensions(QV::kAllSupportedWithProjects, set);
      // AVI, MOV, MP4, WAV, LWP, LWPX and "*".
      EXPECT_EQ(set.size(), 7u);
    });
  }
  for (auto& thread : threads) thread.join();
  // Even results are compared with seen[0] and odd ones with seen[1], after the joins have made
  // all the writes visible.
  for (int t = 2; t < 8; ++t) EXPECT_EQ(seen[t], seen[t % 2]);
  EXPECT_EQ(seen[1].substr(0, 12), u"Movie Files\0"s);
}

}  // namespace
