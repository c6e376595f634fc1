/*
 * Tests how the record of the creating application is written into XMP metadata, read back and
 * used to reopen a project in that application. A test registry file, named by an environment
 * variable, supplies the open command for an extension, and a spawn hook catches launch requests,
 * so they can be compared without starting a process; one test starts a real script instead.
 * Packets pass through the library's own reader and, if installed, through exiftool as a second
 * opinion. The last test goes through the importer factory, with fake modules that differ in the
 * metadata they offer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CVM/CVM.h"
#include "CreatorAtom.h"
#include "CreatorAtomChecks.h"
#include "FakeMediaModule.h"
#include "ImportableFileTypeUtils.h"
#include "Importer/FileTypeServer.h"
#include "Importer/ImporterFactory.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "shell/ShellExecute.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "testing/Wait.h"
#include "yulcore/Utf16.h"

namespace {

namespace fs = std::filesystem;
using kelvra::testkit::TempPath;

// The classes registry of the test: the document type of ".cvproj" and its
// open command, as the test writes it.
class ClassesRegistry {
 public:
  // Writes a registry export with two keys: the extension names the document type, and the type's
  // shell\open\command holds the command. Both are written as the default value of their key,
  // marked by @.
  explicit ClassesRegistry(const std::string& command, const std::string& extension = ".cvproj") {
    std::string escaped;
    for (char c : command) {
      // Quoted values in this format need a backslash before a quote or a backslash, so "%1" is
      // written as \"%1\".
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    const std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\" + extension +
                             "]\n@=\"Corvane.Project\"\n\n"
                             "[HKEY_CLASSES_ROOT\\Corvane.Project\\shell\\open\\command]\n@=\"" +
                             escaped + "\"\n";
    EXPECT_TRUE(kelvra::testkit::WriteFile(path_, text));
    // The variable holds for the whole process, so only one such object should exist at a time:
    // the first destructor to run would unset it for both.
    setenv("KELVRA_CLASSES_REGISTRY", path_.c_str(), 1);
  }
  ~ClassesRegistry() { unsetenv("KELVRA_CLASSES_REGISTRY"); }

 private:
  std::string path_ = TempPath("classes.reg");
};

// Records what would have been started.
class SpawnRecorder {
 public:
  SpawnRecorder() {
    // The hook captures this object, so the destructor must take it out again before the object is
    // gone.
    shell::ShellExecute::SetSpawnHook([this](const shell::ShellExecuteRequest& request) {
      started.push_back(request);
      return true;
    });
  }
  ~SpawnRecorder() { shell::ShellExecute::SetSpawnHook(nullptr); }
  std::vector<shell::ShellExecuteRequest> started;
};

// An existing file whose path takes `bytes` bytes, in folders of at most
// 200 characters.
std::string LongPath(std::size_t bytes) {
  std::string path = kelvra::testkit::TempDir();
  // Each turn adds 201 bytes, a slash and 200 letters, and the loop ends with at most 201 left for
  // the file. With a folder of 20 bytes and 330 wanted, 310 are missing: one turn leaves 109, so
  // the file name gets 108 letters. The wanted size must exceed the folder's, since the unsigned
  // difference would wrap.
  while (bytes - path.size() > 201) {
    path += "/" + std::string(200, 'd');
    fs::create_directories(path);
  }
  path += "/" + std::string(bytes - path.size() - 1, 'f');
  EXPECT_TRUE(kelvra::testkit::WriteFile(path, "p"));
  EXPECT_EQ(path.size(), bytes);
  return path;
}

SXMPMeta WithAtom(const CreatorAtom& atom) {
  SXMPMeta packet;
  atom.WriteToXMP(packet);
  return packet;
}

TEST(CreatorAtom, EachHostWritesItsTargetAndReadsItBack) {
  struct Case {
    std::int32_t host;
    std::optional<CreatorAtom> written;
  };
  // Hosts 1, 2 and 5 embed an atom of their own; 3 and 9 leave the packet without one.
  const Case cases[] = {{1, LatewellEditOriginal()},
                        {2, WavecraftEditOriginal()},
                        {5, CorvaneEditOriginal()},
                        {3, std::nullopt},
                        {9, std::nullopt}};
  for (const Case& c : cases) {
    CVM::Initialize(c.host, "Host", "1", false);
    SXMPMeta packet;
    // The tool name is put in by the test and must come back as creatorTool, so reading joins the
    // atom with this separate property.
    packet.SetProperty(kXMP_NS_XMP, "xmp:CreatorTool", "Vostrel Host 1");
    QV::EmbedCreatorAtom(&packet);
    CreatorAtom read;
    EXPECT_EQ(read.ReadFromXMP(packet), c.written.has_value()) << c.host;
    if (!c.written) continue;
    EXPECT_EQ(read.extension, c.written->extension);
    EXPECT_EQ(read.invocationFlags, c.written->invocationFlags);
    EXPECT_EQ(read.applicationCode, c.written->applicationCode);
    EXPECT_EQ(read.invocationAppleEvent, c.written->invocationAppleEvent);
    EXPECT_EQ(read.creatorTool, "Vostrel Host 1");
  }
  // The application type is global, so it is set back for the tests that run after this one.
  CVM::Initialize(CVM::kApplicationTypeUnknown, "", "", false);
  // A null packet must be tolerated; an atom that was never filled in must be refused when
  // written.
  QV::EmbedCreatorAtom(nullptr);
  SXMPMeta empty;
  EXPECT_THROW(CreatorAtom().WriteToXMP(empty), CreatorAtom::invalid_creator_atom_exception);
}

TEST(CreatorAtom, ExiftoolReadsTheAtomAndTheProjectPathOfASidecar) {
  if (!kelvra::testkit::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  SXMPMeta packet = WithAtom(CorvaneEditOriginal());
  // The umlaut and the blank in the path check that the text survives the change from UTF-16 to
  // the packet and back.
  QV::EmbedProjectPath(&packet, u"/projects/Day 1/Läufer.cvproj");
  std::string text;
  packet.SerializeToBuffer(&text, 0, 0, "\n");
  const std::string sidecar = TempPath("take.xmp");
  ASSERT_TRUE(kelvra::testkit::WriteFile(sidecar, text));
  // With -n exiftool prints raw values and with -s -s plain tag names followed by a colon, which
  // gives the fixed text searched for below.
  const std::string out = kelvra::testkit::RunTool(
      "exiftool -n -s -s -XMP-creatorAtom:all -XMP-xmpDM:ProjectRefType " + kelvra::testkit::Quote(sidecar));
  EXPECT_NE(out.find("WindowsAtomExtension: .cvproj"), std::string::npos) << out;
  EXPECT_NE(out.find("WindowsAtomInvocationFlags: /L"), std::string::npos) << out;
  EXPECT_NE(out.find("WindowsAtomUncProjectPath: /projects/Day 1/Läufer.cvproj"), std::string::npos) << out;
  EXPECT_NE(out.find("MacAtomApplicationCode: " + std::to_string(kCorvaneCreatorCode)), std::string::npos)
      << out;
  EXPECT_NE(out.find("MacAtomInvocationAppleEvent: " + std::to_string(kCorvaneInvocationEvent)),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ProjectRefType: movie"), std::string::npos) << out;

  SXMPMeta reread(text.data(), static_cast<XMP_StringLen>(text.size()));
  EXPECT_EQ(QV::GetEmbeddedProjectPath(&reread), u"/projects/Day 1/Läufer.cvproj");
  SXMPMeta none;
  EXPECT_EQ(QV::GetEmbeddedProjectPath(&none), u"");
  EXPECT_EQ(QV::GetEmbeddedProjectPath(nullptr), u"");
}

// The atom of each host that embeds one, as exiftool and ReadFromXMP read it
// back from a sidecar.
TEST(CreatorAtom, ExiftoolReadsTheAtomOfEveryHostThatWritesOne) {
  if (!kelvra::testkit::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const std::pair<std::int32_t, CreatorAtom> atoms[] = {
      {1, LatewellEditOriginal()}, {2, WavecraftEditOriginal()}, {5, CorvaneEditOriginal()}};
  for (const auto& [host, atom] : atoms) {
    // Names the host in the message of a failed check inside the shared helpers, which are not
    // passed it.
    SCOPED_TRACE(host);
    std::string text;
    WithAtom(atom).SerializeToBuffer(&text, 0, 0, "\n");
    const std::string sidecar = TempPath("host" + std::to_string(host) + ".xmp");
    ASSERT_TRUE(kelvra::testkit::WriteFile(sidecar, text));
    ingesthub_testing::ExpectExiftoolReadsCreatorAtom(sidecar, atom);
    ingesthub_testing::ExpectPacketHoldsCreatorAtom(text, atom);
  }
}

TEST(CreatorAtom, AnAtomWithoutItsApplicationCodeCannotBeLaunched) {
  // The extension has an open command throughout, so the refusals below come from the packet.
  ClassesRegistry classes("\"/opt/Corvane/bin/corvane\" \"%1\"");
  SXMPMeta whole = WithAtom(CorvaneEditOriginal());
  whole.SetProperty(kXMP_NS_XMP, "xmp:CreatorTool", "Vostrel Corvane Pro");
  EXPECT_TRUE(QV::CanInvokeEmbeddedCreator(&whole));
  EXPECT_EQ(QV::GetEmbeddedCreatorName(&whole), u"Vostrel Corvane Pro");

  SXMPMeta partial = whole;
  // Removes the structure that carries the application code. The Windows half and the tool name
  // remain, yet the packet counts as having no creator at all.
  partial.DeleteProperty(kXMP_NS_CreatorAtom, "creatorAtom:macAtom");
  EXPECT_FALSE(QV::CanInvokeEmbeddedCreator(&partial));
  EXPECT_EQ(QV::GetEmbeddedCreatorName(&partial), u"");
  EXPECT_FALSE(QV::CanInvokeEmbeddedCreator(nullptr));
  EXPECT_EQ(QV::InvokeEmbeddedCreator(nullptr, u""), static_cast<std::int32_t>(0xA00F0001u));
}

TEST(CreatorAtom, LaunchStartsTheOpenCommandsProgramWithPlainArguments) {
  const std::string project = TempPath("Day 1.cvproj");
  ASSERT_TRUE(kelvra::testkit::WriteFile(project, "p"));
  const std::string longProject = LongPath(330);
  const std::u16string path = yulcore::ToUTF16(project);
  struct Case {
    const char* name;
    std::string command;
    std::string flags;
    std::u16string project;
    std::optional<shell::ShellExecuteRequest> started;
  };
  const std::string tool = "/opt/Apps/Tool/tool";
  // Only the program is taken from the command: its own -x and %1 are dropped, and the flags and
  // the project take their place. The working folder is the program's parent. Without quotes the
  // program ends at the first blank, so /opt/Apps/My Tool/tool gives /opt/Apps/My in /opt/Apps.
  // Flags split at blanks, and a run of blanks yields no empty argument. Shell characters and a
  // line break reach the program as plain text.
  const Case cases[] = {
      {"quoted, with its own argument", "\"" + tool + "\" -x \"%1\"", "/L", path,
       shell::ShellExecuteRequest{tool, {"/L", project}, "/opt/Apps/Tool"}},
      {"unquoted, stops at the first blank", "/opt/Apps/My Tool/tool -x", "/L", path,
       shell::ShellExecuteRequest{"/opt/Apps/My", {"/L", project}, "/opt/Apps"}},
      {"empty project path", "\"" + tool + "\"", "/L", u"",
       shell::ShellExecuteRequest{tool, {"/L"}, "/opt/Apps/Tool"}},
      {"flags split at blanks", tool, "-EIA  -x ", path,
       shell::ShellExecuteRequest{tool, {"-EIA", "-x", project}, "/opt/Apps/Tool"}},
      {"a ; stays an argument", tool, "-a;rm -rf ~", path,
       shell::ShellExecuteRequest{tool, {"-a;rm", "-rf", "~", project}, "/opt/Apps/Tool"}},
      {"$(...) stays an argument", tool, "$(touch /tmp/owned)", path,
       shell::ShellExecuteRequest{tool, {"$(touch", "/tmp/owned)", project}, "/opt/Apps/Tool"}},
      {"a line break stays an argument", tool, "-a\nreboot", path,
       shell::ShellExecuteRequest{tool, {"-a\nreboot", project}, "/opt/Apps/Tool"}},
      {"missing project", tool, "/L", u"/no/such/project.cvproj", std::nullopt},
      // 290 + ".cvproj" + the folder: well over 323 bytes with the flags.
      {"parameters over 323 bytes", tool, "/L", yulcore::ToUTF16(longProject), std::nullopt},
      {"program of more than 260 characters", "/" + std::string(300, 't'), "/L", path, std::nullopt},
      {"empty command", "", "/L", path, std::nullopt},
  };
  for (const Case& c : cases) {
    ClassesRegistry classes(c.command);
    SpawnRecorder spawns;
    CreatorAtom atom(".cvproj", c.flags.c_str(), kCorvaneCreatorCode, kCorvaneInvocationEvent);
    SXMPMeta packet = WithAtom(atom);
    EXPECT_EQ(QV::InvokeEmbeddedCreator(&packet, c.project),
              c.started ? 0 : static_cast<std::int32_t>(0xA00F0001u))
        << c.name;
    if (c.started) {
      ASSERT_EQ(spawns.started.size(), 1u) << c.name;
      EXPECT_EQ(spawns.started[0], *c.started) << c.name;
    } else {
      EXPECT_TRUE(spawns.started.empty()) << c.name;
    }
  }
}

TEST(CreatorAtom, TheParameterTextMayTakeExactly323Bytes) {
  // "/L", a blank and the quoted path: 323 bytes in all, then one more.
  const std::string fits = LongPath(323 - 2 - 3);
  const std::string over = LongPath(323 - 2 - 3 + 1);
  ClassesRegistry classes("/opt/tool");
  SpawnRecorder spawns;
  CorvaneEditOriginal atom;
  // Called directly, Launch throws on failure, where InvokeEmbeddedCreator returns a code.
  EXPECT_NO_THROW(atom.Launch(yulcore::ToUTF16(fits)));
  EXPECT_THROW(atom.Launch(yulcore::ToUTF16(over)), CreatorAtom::launch_failed_exception);
  EXPECT_EQ(spawns.started.size(), 1u);
}

TEST(CreatorAtom, OnlyAPlainExtensionIsLookedUp) {
  struct Case {
    const char* extension;
    bool launchable;
  };
  // A leading dot is required and so is something after it, up to 15 letters: the entry with 16 is
  // refused. So are those with a blank or a backslash.
  const Case cases[] = {{".cvproj", true},
                        {".abcdefghijklmno", true},  // 15 letters
                        {".abcdefghijklmnop", false},
                        {".", false},
                        {"cvproj", false},
                        {".cv proj", false},
                        {".cv\\proj", false},
                        {"..\\x", false},
                        {"", false}};
  for (const Case& c : cases) {
    // The registry names the same extension as the atom, so cvproj without its dot does have an
    // entry and is still refused.
    ClassesRegistry classes("/opt/tool", c.extension);
    CreatorAtom atom(c.extension, "/L", kCorvaneCreatorCode, kCorvaneInvocationEvent);
    EXPECT_EQ(atom.CanLaunch(), c.launchable) << c.extension;
  }
}

TEST(CreatorAtom, LaunchesARealProgramInItsFolder) {
  // A script that writes its folder and arguments beside the project.
  const fs::path folder = fs::path(kelvra::testkit::TempDir()) / "app";
  fs::create_directories(folder);
  const fs::path script = folder / "editor";
  // The blank, the semicolon and $(x) would each be acted on by a shell; the output must show the
  // name as one argument.
  const fs::path project = folder / "Day 1;$(x).cvproj";
  const fs::path out = folder / "out.txt";
  // The script writes to out.tmp and renames it at the end, so out.txt does not appear half
  // written. Both names are relative, so the files land beside the project only if the working
  // folder was set.
  ASSERT_TRUE(kelvra::testkit::WriteFile(script.string(),
                                         "#!/bin/sh\npwd > out.tmp\nfor a; do echo \"[$a]\" >> "
                                         "out.tmp; done\nmv out.tmp out.txt\n"));
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(kelvra::testkit::WriteFile(project.string(), "p"));
  ClassesRegistry classes("\"" + script.string() + "\" \"%1\"");
  SXMPMeta packet = WithAtom(CorvaneEditOriginal());
  ASSERT_EQ(QV::InvokeEmbeddedCreator(&packet, yulcore::ToUTF16(project.string())), 0);
  // The program runs as a process of its own, so its output may come after the launch call has
  // returned.
  EXPECT_TRUE(kelvra::testkit::WaitFor([&] { return fs::exists(out); }));
  EXPECT_EQ(kelvra::testkit::ReadFile(out.string()),
            folder.string() + "\n[/L]\n[" + project.string() + "]\n");
}

}  // namespace

namespace {

// The metadata face of an opened file: its XMP packet and nothing else.
class PacketMetadata final : public JQ::Deprecated::IMediaMetaData {
 public:
  explicit PacketMetadata(std::string packet) : packet_(std::move(packet)) {}
  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override {
    const std::int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  bool CanWriteMetaData() override { return false; }
  // From here on, setters and fillers answer -1 and getters give neutral values, since the test
  // needs GetXMP alone.
  std::int32_t SetLoggingInfo(yulmediatypes::TickTime, yulmediatypes::TickTime, const std::u16string&,
                              const std::u16string&, const std::u16string&, const yulmediatypes::FrameRate&,
                              bool) override {
    return -1;
  }
  yulmediatypes::TickTime GetStartTime() override { return 0; }
  yulmediatypes::TickTime GetAltTime() override { return 0; }
  std::u16string GetLogComment() override { return {}; }
  std::u16string GetTapeName() override { return {}; }
  std::u16string GetAltTapeName() override { return {}; }
  bool IsDropFrame() override { return false; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override {
    return yulmediatypes::kPixelAspectRatio_Square;
  }
  std::int32_t GetFieldOrder() override { return 0; }
  bool HasAltTimecode() override { return false; }
  std::int32_t UpdateMetadataFromInfo(const JQ::Deprecated::LoggingInfo*,
                                      const JQ::Deprecated::CodecInfo*) override {
    return -1;
  }
  std::int32_t GetLoggingInfo(std::u16string*, std::u16string*, std::u16string*, std::u16string*,
                              std::u16string*, std::u16string*, std::u16string*, std::u16string*,
                              std::int64_t*, bool*) override {
    return -1;
  }
  std::int32_t UpdateMetadataFromStreams(bool) override { return -1; }
  std::int32_t GetXMP(std::int32_t, const KWB::ImmutableString&, std::int32_t,
                      YW::BinaryData& packet) override {
    // An empty string stands for a file without a packet and is reported as a failure, not as a
    // packet of zero bytes.
    if (packet_.empty()) return -1;
    packet = YW::BinaryData(packet_.data(), static_cast<std::int32_t>(packet_.size()));
    return 0;
  }
  std::int32_t SetXMP(std::int32_t, const KWB::ImmutableString&, std::int32_t,
                      const YW::BinaryData&) override {
    return -1;
  }
  std::vector<std::pair<yulmediatypes::TickTime, yulmediatypes::TickTime>> GetTimeRanges() override {
    return {};
  }
  bool HadNoAlpha() override { return false; }
  KWB::ImmutableString GetStation() override { return {}; }
  bool IsXMPWritable() override { return false; }

 private:
  std::string packet_;
  std::atomic<std::int32_t> count_{0};
};

TEST(CreatorAtom, TheProjectPathOfAFileIsReadThroughItsImporter) {
  SXMPMeta packet;
  QV::EmbedProjectPath(&packet, u"/projects/Day 2.cvproj");
  std::string withPath;
  packet.SerializeToBuffer(&withPath, 0, 0, "\n");
  // A packet that lacks the project path, to test a missing field apart from a missing packet.
  SXMPMeta plain;
  std::string withoutPath;
  plain.SerializeToBuffer(&withoutPath, 0, 0, "\n");

  struct Case {
    const char16_t* file;
    const char16_t* project;
  };
  const Case cases[] = {{u"/m/take.kxa", u"/projects/Day 2.cvproj"},
                        {u"/m/take.kxb", u""},   // a packet without the field
                        {u"/m/take.kxc", u""},   // no packet
                        {u"/m/take.kxd", u""},   // no metadata face
                        {u"/m/take.zzz", u""}};  // nothing reads it
  auto factory = QV::ImporterFactory::Instance();
  // The string is the packet the module serves: empty means metadata without a packet, and "-"
  // means no metadata at all. The patterns are in capitals and the files are not, so matching must
  // ignore case.
  const std::pair<const char16_t*, std::string> modules[] = {
      {u"*.KXA", withPath}, {u"*.KXB", withoutPath}, {u"*.KXC", ""}, {u"*.KXD", "-"}};
  std::vector<KWB::InterfaceRef<QV::IMediaModule>> held;
  std::int32_t type = 9100;
  for (const auto& [pattern, bytes] : modules) {
    auto module =
        ingesthub_testing::FakeMediaModule::Make(100, pattern, false, type++, QV::kFileTypeAudioVideo);
    // The creation function gets its own copy of the string, because it runs after the loop has
    // ended.
    static_cast<ingesthub_testing::FakeMediaModule*>(module.Get())->creation =
        [bytes = bytes](KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* info, const std::u16string&,
                        std::int32_t, YW::BinaryData&, QV::ImporterOptions&, std::uint8_t*) {
          auto made =
              stackroot_testing::Make<stackroot_testing::MediaInfo>(KWB::InterfaceRef<KWB::KWBUnknown>());
          if (bytes != "-")
            made->metadata = KWB::InterfaceRef<JQ::Deprecated::IMediaMetaData>(new PacketMetadata(bytes));
          *info = stackroot_testing::As<JQ::Deprecated::IMediaInfo>(made);
          return 0;
        };
    factory->AddImporterModule(module);
    held.push_back(module);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(QV::GetEmbeddedProjectPath(std::u16string(c.file)), c.project) << yulcore::ToUTF8(c.file);
  }
}

}  // namespace
