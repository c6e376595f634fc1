/*
 * Runs media documents and clips against a scripted importer plug-in and checks the results, the
 * handler calls and the exact selectors the plug-in receives. A Module scripts a harness plug-in
 * and registers it with the factory under its own extension, so a path with that extension leads
 * to it. Tests queue the plug-in's answers first, then open a document, then a clip made from it.
 * Completions run inside the call or are held until the test releases them, which is how pending
 * states are reached.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "AsyncOperationManager.h"
#include "Importer/MediaImporterModule.h"
#include "KWBFoundation/RegistryKey.h"
#include "MediaDocuments.h"
#include "MediaImporterHarness.h"
#include "Tapewell/Source.h"

namespace {

namespace fs = std::filesystem;
using ingesthub::IMediaClip;
using ingesthub::IMediaDocument;
using ingesthub_test::MediaHarness;

// The codes have their top bit set, so as signed integers they are negative, and a test for less
// than zero recognises failure.
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kBusy = static_cast<std::int32_t>(0xA00704B2u);

constexpr std::int32_t kIdentify = kMediaImporterSelector_IdentifyFile,
                       kOpenDoc = kMediaImporterSelector_OpenDocument,
                       kCloseDoc = kMediaImporterSelector_CloseDocument,
                       kClipDesc = kMediaImporterSelector_GetClipDescription,
                       kDocFiles = kMediaImporterSelector_GetDocumentFiles,
                       kOpenClip = kMediaImporterSelector_OpenClip,
                       kCloseClip = kMediaImporterSelector_CloseClip,
                       kStreamDesc = kMediaImporterSelector_GetStreamDescription,
                       kClipFiles = kMediaImporterSelector_GetClipFiles,
                       kExtendClip = kMediaImporterSelector_ExtendClipOpen;

// A loaded harness module registered with the factory for one extension.
struct Module {
  explicit Module(const std::string& extension, std::int32_t priority) {
    // The answers are scripted before the module gets its plug-in, so that they are in place for
    // the first selector it sends.
    harness.Script();
    harness.ScriptInit(priority, extension + ";Test clip");
    module = ingesthub::MediaImporterModule::Create();
    module->SetPlugin(KWB::InterfaceRef<KWB::KWBUnknown>(harness.plugin.Get()));
    KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Kelvra\\MediaDocumentsTest");
    std::uint8_t cacheable = 0;
    EXPECT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
    // The factory is one shared instance, so the module remains registered with it after this
    // test's own reference has gone.
    ingesthub::MediaImporterFactory::Instance()->ModuleReady(
        KWB::InterfaceRef<QV::IPluginModule>(module.Get()));
  }
  // The document open completes at once with `clips` clips named in order.
  void AnswerDocument(std::int32_t clips, const std::vector<std::string>& files = {}, std::int32_t result = 0,
                      std::int32_t mode = kHarnessMIComplete_Inline) {
    MediaImporterDocumentRecord record{clips, 0};
    harness.Complete(kOpenDoc, mode, result, record);
    // Stops at eight names so that a test can announce a billion clips without queuing a text for
    // each.
    for (std::int32_t i = 0; i < clips && i < 8; ++i)
      harness.QueueText(kClipDesc, 2, 4, "clip" + std::to_string(i));
    for (const std::string& file : files) harness.addFile(QV::SDKString::Allocate(file));
  }
  // The clip open completes with `flags` open and these stream kinds.
  void AnswerClip(std::int32_t flags, const std::vector<std::int32_t>& kinds, std::int32_t result = 0,
                  std::int32_t mode = kHarnessMIComplete_Inline, std::int32_t count = -1) {
    // A count of -1 means as many streams as kinds given; a test passes another count to announce
    // more than it describes.
    MediaImporterClipRecord record{flags, count >= 0 ? count : static_cast<std::int32_t>(kinds.size()), 0};
    harness.Complete(kOpenClip, mode, result, record);
    // Scripted as well so that a clip that is already open and is asked for further modes gets the
    // same answer.
    harness.Complete(kExtendClip, mode, result, record);
    harness.QueueStreamDescriptions(kinds);
    MediaImporterStreamRecord stream{};
    // Streams open with the clip's flags, and always inline, even when the clip's own completion
    // is held.
    stream.streamFlags = flags;
    harness.Complete(kMediaImporterSelector_OpenStream, kHarnessMIComplete_Inline, 0, stream);
  }

  // Declared before module, so it is destroyed after this struct has dropped its module reference.
  MediaHarness harness;
  KWB::InterfaceRef<ingesthub::MediaImporterModule> module;
};

class MediaDocuments : public ::testing::Test {
 protected:
  void SetUp() override { factory_ = ingesthub::MediaImporterFactory::Instance(); }
  // A fresh extension per test: the factory lists every module made.
  static std::string Extension() {
    // Shared by all the tests in the process, so no later test meets a module registered by an
    // earlier one.
    static int serial = 0;
    return "kvd" + std::to_string(serial++);
  }
  static std::string Path(const std::string& extension) { return "/media/card/A001." + extension; }

  // Opens and waits for the inline completion; the handler's result.
  static std::int32_t OpenDocument(const KWB::InterfaceRef<IMediaDocument>& document,
                                   std::int32_t* started = nullptr) {
    // Stays 1, neither success nor failure code, if the handler has not run by the time Open
    // returns.
    std::int32_t result = 1;
    std::int64_t id = 0;
    // The handler captures a local by reference, so this helper suits only completions that run
    // inside Open; a held one would outlive the variable.
    const std::int32_t code = document->Open([&](std::int32_t r) { result = r; }, &id);
    if (started != nullptr) *started = code;
    // When the open does not start, the returned code is the answer, as the handler may never have
    // been called.
    return code < 0 ? code : result;
  }

  KWB::InterfaceRef<ingesthub::MediaImporterFactory> factory_;
};

TEST_F(MediaDocuments, OpenNamesTheClipsAndListsTheFiles) {
  const std::string ext = Extension();
  Module m(ext, 1);
  m.AnswerDocument(
      2, {"/media/card/A001.mxf", "relative/A002.mxf", "/media/card/../etc/passwd", "/media/card/A003.wav"});
  auto document = ingesthub::CreateMediaDocumentFromFile(Path(ext), ingesthub::ImportMediaMode::Default);
  // Before the open there is no count at all, which is different from a count of zero.
  EXPECT_EQ(document->GetStreamCount().IsValid(), false);
  EXPECT_EQ(OpenDocument(document), 0);
  // The order matters: each clip is described before the files are asked for, with one description
  // call per clip.
  EXPECT_EQ(m.harness.Selectors(),
            (std::vector<std::int32_t>{0, kIdentify, kOpenDoc, kClipDesc, kClipDesc, kDocFiles}));
  EXPECT_EQ(document->GetStreamCount().Value(), 2u);
  EXPECT_EQ(document->GetStreamName(1), "clip1");
  // Names are indexed from 0, so 2 is one past the last of two clips and yields an empty text, not
  // an error.
  EXPECT_EQ(document->GetStreamName(2), "");
  // Only absolute paths without ".." steps are kept.
  void* found = nullptr;
  ASSERT_EQ(document->QueryInterface(ingesthub::kIID_IMediaFileOwner, &found), 0);
  auto owner =
      KWB::InterfaceRef<ingesthub::IMediaFileOwner>::Adopt(static_cast<ingesthub::IMediaFileOwner*>(found));
  ASSERT_TRUE(owner->GetFileCount().IsValid());
  ASSERT_EQ(owner->GetFileCount().Value(), 2u);
  EXPECT_EQ(owner->GetFile(0)->GetPath(), "/media/card/A001.mxf");
  EXPECT_EQ(owner->GetFile(1)->GetPath(), "/media/card/A003.wav");
  EXPECT_FALSE(owner->GetFile(2));
  // The path went to the plug-in as a text; a second open while none is
  // pending opens again, one pending is refused.
  std::string path;
  const CvSDKString handle = MediaHarness::Param1<CvSDKString>(m.harness.Calls(kIdentify).at(0));
  EXPECT_FALSE(QV::SDKString::Find(handle, &path));  // freed after the attempt
}

TEST_F(MediaDocuments, CandidatesInPriorityOrderUntilOneIdentifiesAndOpens) {
  const std::string ext = Extension();
  Module refuses(ext, 1), opens(ext, 2);
  refuses.harness.setAnswer(kIdentify, -3);
  opens.AnswerDocument(0);
  auto document = ingesthub::CreateMediaDocumentFromFile(Path(ext), ingesthub::ImportMediaMode::Default);
  EXPECT_EQ(OpenDocument(document), 0);
  // One open in all: a module that refuses to identify the file is not asked to open it.
  EXPECT_EQ(refuses.harness.Calls(kOpenDoc).size() + opens.harness.Calls(kOpenDoc).size(), 1u);
  EXPECT_EQ(opens.harness.Calls(kOpenDoc).size(), 1u);
  // An asynchronous failure falls back on the next candidate before the
  // handler hears anything.
  const std::string ext2 = Extension();
  Module fails(ext2, 1), second(ext2, 2);
  fails.AnswerDocument(0, {}, -1);
  second.AnswerDocument(0);
  auto other = ingesthub::CreateMediaDocumentFromFile(Path(ext2), ingesthub::ImportMediaMode::Default);
  std::vector<std::int32_t> results;
  std::int64_t id = 0;
  EXPECT_EQ(other->Open([&](std::int32_t r) { results.push_back(r); }, &id), 0);
  // A single success is heard; the failure of another candidate would have added a second entry.
  EXPECT_EQ(results, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(second.harness.Calls(kOpenDoc).size(), 1u);
}

TEST_F(MediaDocuments, OpenRefusals) {
  auto none =
      ingesthub::CreateMediaDocumentFromFile("/media/card/A001.nothing", ingesthub::ImportMediaMode::Default);
  EXPECT_EQ(OpenDocument(none), static_cast<std::int32_t>(0xA0070077u));
  // Pending: a second open is refused.
  const std::string ext = Extension();
  Module m(ext, 1);
  // Holding the completion keeps the first open pending while the second is tried.
  m.AnswerDocument(0, {}, 0, kHarnessMIComplete_Held);
  auto document = ingesthub::CreateMediaDocumentFromFile(Path(ext), ingesthub::ImportMediaMode::Default);
  std::int64_t id = 0;
  std::vector<std::int32_t> results;
  ASSERT_EQ(document->Open([&](std::int32_t r) { results.push_back(r); }, &id), 0);
  EXPECT_EQ(document->Open([](std::int32_t) {}, &id), kBusy);
  // Just one completion was waiting, so the refused open never reached the plug-in.
  EXPECT_EQ(m.harness.runHeld(), 1);
  EXPECT_EQ(results, (std::vector<std::int32_t>{0}));
}

TEST_F(MediaDocuments, AnOpenThatDoesNotStartLeavesNoOperation) {
  const std::string ext = Extension();
  Module m(ext, 1);
  // Here the selector itself fails, so no completion follows and the operation made for it must be
  // removed again.
  m.harness.setAnswer(kOpenDoc, -1);
  auto manager = ingesthub::AsyncOperationManager::Instance();
  // The id needs more than 32 bits, so a cut to 32 bits anywhere on its way to the plug-in would
  // show up as 5.
  manager->SetNextOperationIDForTesting(0x1'0000'0005);
  auto document = ingesthub::CreateMediaDocumentFromFile(Path(ext), ingesthub::ImportMediaMode::Default);
  EXPECT_EQ(OpenDocument(document), kFailed);
  EXPECT_FALSE(manager->FindOperation(0x1'0000'0005));
  const auto open = MediaHarness::Param1<MediaImporterDocumentOpenRecord>(m.harness.Calls(kOpenDoc).at(0));
  // The unary plus copies the field into a temporary, since EXPECT_EQ binds its arguments by
  // reference.
  EXPECT_EQ(+open.operationID, 0x1'0000'0005);
}

// Once closed the plug-in hears nothing more of a document or clip: a
// failed clip listing closes it and the file listing is not asked for.
TEST_F(MediaDocuments, NoSelectorAfterAClose) {
  const std::string ext = Extension();
  Module m(ext, 1);
  m.AnswerDocument(2);
  // The first of the two descriptions fails, so the second is not requested either.
  m.harness.setAnswer(kClipDesc, -1);
  {
    auto document = ingesthub::CreateMediaDocumentFromFile(Path(ext), ingesthub::ImportMediaMode::Default);
    EXPECT_EQ(OpenDocument(document), kFailed);
    // A document whose open failed still gives out a clip; the failure reaches the requester
    // through the clip's handler while Open itself returns 0.
    auto clip = ingesthub::CreateMediaClipFromMediaDocument(document, "clip0");
    ASSERT_TRUE(clip);
    std::int32_t result = 1;
    std::int64_t id = 0;
    EXPECT_EQ(clip->Open(
                  2, [&](std::int32_t r) { result = r; }, &id),
              0);
    EXPECT_EQ(result, kFailed);
  }
  // Compared after the document and clip are gone, so a second close sent on release would appear
  // in the list.
  EXPECT_EQ(m.harness.Selectors(), (std::vector<std::int32_t>{0, kIdentify, kOpenDoc, kClipDesc, kCloseDoc}));
}

TEST_F(MediaDocuments, ABillionClipsOrStreamsAreRefused) {
  const std::string ext = Extension();
  Module m(ext, 1);
  m.AnswerDocument(1'000'000'000);
  auto document = ingesthub::CreateMediaDocumentFromFile(Path(ext), ingesthub::ImportMediaMode::Default);
  EXPECT_EQ(OpenDocument(document), kFailed);
  // The count is refused before the first description, not after working through some of them.
  EXPECT_TRUE(m.harness.Calls(kClipDesc).empty());

  const std::string ext2 = Extension();
  Module n(ext2, 1);
  n.AnswerDocument(1);
  // No kinds are queued; only the announced count is huge.
  n.AnswerClip(0x1, {}, 0, kHarnessMIComplete_Inline, 1'000'000'000);
  auto other = ingesthub::CreateMediaDocumentFromFile(Path(ext2), ingesthub::ImportMediaMode::Default);
  ASSERT_EQ(OpenDocument(other), 0);
  auto clip = ingesthub::CreateMediaClipFromMediaDocument(other, "clip0");
  std::int32_t result = 1;
  std::int64_t id = 0;
  ASSERT_EQ(clip->Open(
                2, [&](std::int32_t r) { result = r; }, &id),
            0);
  EXPECT_EQ(result, kFailed);
  EXPECT_TRUE(n.harness.Calls(kStreamDesc).empty());
  // The plug-in had opened the clip by the time its count was refused, so it must be told to close
  // it, once.
  EXPECT_EQ(n.harness.Calls(kCloseClip).size(), 1u);
  // The first failure came through the handler with Open returning 0; from now on Open returns the
  // code itself.
  EXPECT_EQ(clip->Open(
                2, [](std::int32_t) {}, &id),
            kFailed);  // sticky
}

TEST_F(MediaDocuments, FilesAreDeletedOnlyAsRegularFilesAndOnRelease) {
  const std::string dir = kelvra::testkit::TempPath("media-documents-delete");
  fs::create_directories(dir);
  const std::string file = dir + "/A001.mxf", target = dir + "/keep.mxf", link = dir + "/A002.mxf";
  std::ofstream(file) << "x";
  std::ofstream(target) << "y";
  // Clears the link left by an earlier run, because create_symlink throws when the name exists.
  fs::remove(link);
  fs::create_symlink(target, link);
  const std::string ext = Extension();
  Module m(ext, 1);
  // One regular file, one link and the folder itself, so each kind meets the same delete request.
  m.AnswerDocument(0, {file, link, dir});
  {
    auto document = ingesthub::CreateMediaDocumentFromFile(Path(ext), ingesthub::ImportMediaMode::Default);
    ASSERT_EQ(OpenDocument(document), 0);
    void* found = nullptr;
    ASSERT_EQ(document->QueryInterface(ingesthub::kIID_IMediaFileOwner, &found), 0);
    auto owner =
        KWB::InterfaceRef<ingesthub::IMediaFileOwner>::Adopt(static_cast<ingesthub::IMediaFileOwner*>(found));
    // All three are listed: the kind of a path is judged when it is deleted, not when it is
    // listed.
    ASSERT_EQ(owner->GetFileCount().Value(), 3u);
    EXPECT_EQ(owner->GetFile(1)->Delete(), kFailed);  // a link
    EXPECT_EQ(owner->GetFile(2)->Delete(), kFailed);  // a folder
    // Deletion happens when the document and owner are released at the end of this scope, which is
    // why the checks stand outside it.
    owner->SetDeleteFilesOnRelease(true);
  }
  EXPECT_FALSE(fs::exists(file));
  // Looks at the link itself, while the next check looks at its target; following the link would
  // have removed the target.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(MediaDocuments, BrowseListsImportableFilesAndFolders) {
  const std::string ext = Extension();
  Module m(ext, 1);
  const std::string dir = kelvra::testkit::TempPath("media-documents-browse");
  // Leftovers of an earlier run would appear in the listing, as each run may use another
  // extension.
  fs::remove_all(dir);
  fs::create_directories(dir + "/CONTENTS");
  std::ofstream(dir + "/A001." + ext) << "x";
  std::ofstream(dir + "/notes.txt") << "x";
  int calls = 0;
  std::vector<std::string> paths, folders;
  std::int64_t id = 0;
  EXPECT_EQ(ingesthub::InitiateBrowseDirectory(
                [&](const auto& documents, const auto& names, std::int32_t result) {
                  ++calls;
                  EXPECT_EQ(result, 0);
                  for (const auto& d : documents) paths.push_back(d->GetPath());
                  folders = names;
                },
                &id, dir),
            0);
  // The handler has already run when the call returns, so the captured locals are still alive.
  EXPECT_EQ(calls, 1);
  // Documents carry full paths, folders come as bare names, and notes.txt is left out because no
  // importer takes it.
  EXPECT_EQ(paths, (std::vector<std::string>{dir + "/A001." + ext}));
  EXPECT_EQ(folders, (std::vector<std::string>{"CONTENTS"}));
  EXPECT_EQ(ingesthub::InitiateBrowseDirectory([&](auto&&...) { ++calls; }, &id, dir + "/notes.txt"),
            static_cast<std::int32_t>(0xA00F0004u));
  // A path that is not a folder is reported twice over: by the returned code and by one more call
  // of the handler.
  EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------------------

class MediaClips : public MediaDocuments {
 protected:
  // An opened document of a harness module and a clip of it.
  void Open(std::int32_t clipFlags, const std::vector<std::int32_t>& kinds,
            std::int32_t mode = kHarnessMIComplete_Inline) {
    ext_ = Extension();
    module_ = std::make_unique<Module>(ext_, 1);
    module_->AnswerDocument(1);
    module_->AnswerClip(clipFlags, kinds, 0, mode);
    document_ = ingesthub::CreateMediaDocumentFromFile(Path(ext_), ingesthub::ImportMediaMode::Default);
    ASSERT_EQ(OpenDocument(document_), 0);
    clip_ = ingesthub::CreateMediaClipFromMediaDocument(document_, "clip0");
    ASSERT_TRUE(clip_);
  }
  std::string ext_;
  // Declared before the document and clip, so those are released first, while the harness can
  // still take their close selectors.
  std::unique_ptr<Module> module_;
  KWB::InterfaceRef<IMediaDocument> document_;
  KWB::InterfaceRef<IMediaClip> clip_;
};

TEST_F(MediaClips, OpensEveryStreamInTheClipsModes) {
  Open(0x03, {1, 2, 1, 2});
  std::vector<std::int32_t> results;
  std::int64_t id = 0;
  ASSERT_EQ(clip_->Open(
                0x06, [&](std::int32_t r) { results.push_back(r); }, &id),
            0);
  EXPECT_EQ(results, (std::vector<std::int32_t>{0}));
  const auto open =
      MediaHarness::Param1<MediaImporterClipOpenRecord>(module_->harness.Calls(kOpenClip).at(0));
  // The plug-in's flags are the host's moved down one bit: 0x02 becomes 0x01 and 0x04 becomes
  // 0x02, so 0x06 arrives as 0x03.
  EXPECT_EQ(+open.streamFlags, 0x03);  // host 0x06
  std::string name;
  EXPECT_EQ(clip_->GetStreamCount().Value(), 4u);
  EXPECT_TRUE(clip_->GetStreamCount().IsValid());
  // Four streams have the indexes 0 to 3; index 4 gives an empty reference.
  EXPECT_FALSE(clip_->GetStream(4));
  auto audio = clip_->GetStream(0), video = clip_->GetStream(1);
  EXPECT_EQ(audio->GetMediaType(), YW::kMediaType_Audio);
  EXPECT_EQ(video->GetMediaType(), YW::kMediaType_Video);
  EXPECT_EQ(module_->harness.Calls(kMediaImporterSelector_OpenStream).size(), 4u);
  // Each stream was opened with the clip's record and modes.
  const auto streamOpen = MediaHarness::Param2<MediaImporterStreamOpenRecord>(
      module_->harness.Calls(kMediaImporterSelector_OpenStream).at(3));
  EXPECT_EQ(+streamOpen.streamFlags, 0x03);
  // Modes open already are answered before Open returns, with nothing sent.
  const std::int32_t calls = module_->harness.callCount();
  ASSERT_EQ(clip_->Open(
                0x02, [&](std::int32_t r) { results.push_back(r); }, &id),
            0);
  EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(module_->harness.callCount(), calls);
  // A stream face keeps its clip: the clip closes when the last face goes.
  clip_.Reset();
  EXPECT_TRUE(module_->harness.Calls(kCloseClip).empty());
  audio.Reset();
  video.Reset();
  EXPECT_EQ(module_->harness.Calls(kCloseClip).size(), 1u);
  // All four streams are closed, though only two were ever handed out.
  EXPECT_EQ(module_->harness.Calls(kMediaImporterSelector_CloseStream).size(), 4u);
}

TEST_F(MediaClips, RequestsQueueAndAreAnsweredInOrder) {
  Open(0x01, {1}, kHarnessMIComplete_Held);
  std::vector<std::string> answers;
  std::int64_t first = 0, second = 0;
  ASSERT_EQ(clip_->Open(
                0x02, [&](std::int32_t r) { answers.push_back("first " + std::to_string(r)); }, &first),
            0);
  ASSERT_EQ(clip_->Open(
                0x02, [&](std::int32_t r) { answers.push_back("second " + std::to_string(r)); }, &second),
            0);
  EXPECT_NE(first, second);
  // The second request waits behind the first instead of sending its own open.
  EXPECT_EQ(module_->harness.Calls(kOpenClip).size(), 1u);
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(module_->harness.runHeld(), 1);
  // One completion answers both requests in the order they were made, each through its own
  // handler.
  EXPECT_EQ(answers, (std::vector<std::string>{"first 0", "second 0"}));
  // The first open already covers the second request's mode, so nothing has to be extended.
  EXPECT_TRUE(module_->harness.Calls(kExtendClip).empty());
}

TEST_F(MediaClips, FurtherModesGoThroughTheExtendedOpen) {
  Open(0x01, {2});
  std::int32_t result = 1;
  std::int64_t id = 0;
  ASSERT_EQ(clip_->Open(
                0x02, [&](std::int32_t r) { result = r; }, &id),
            0);
  // Scripted anew between the two opens: the first must report only flag 0x01 open, the second
  // both.
  module_->AnswerClip(0x03, {2});
  ASSERT_EQ(clip_->Open(
                0x04, [&](std::int32_t r) { result = r; }, &id),
            0);
  EXPECT_EQ(result, 0);
  const auto extended =
      MediaHarness::Param2<MediaImporterClipOpenRecord>(module_->harness.Calls(kExtendClip).at(0));
  // The request carries the modes already open plus the new one: 0x01 | 0x02 for host modes 0x02
  // and 0x04. The clip record sent with it still shows just 0x01.
  EXPECT_EQ(+extended.streamFlags, 0x03);
  EXPECT_EQ(
      +MediaHarness::Param1<MediaImporterClipRecord>(module_->harness.Calls(kExtendClip).at(0)).streamFlags,
      0x01);
}

TEST_F(MediaClips, AFailedOpenIsStickyAndAFailedStartIsNot) {
  Open(0x01, {1});
  module_->harness.setAnswer(kOpenClip, -1);
  std::vector<std::int32_t> results;
  std::int64_t id = 0;
  EXPECT_EQ(clip_->Open(
                0x02, [&](std::int32_t r) { results.push_back(r); }, &id),
            0);
  EXPECT_EQ(results, (std::vector<std::int32_t>{kFailed}));  // the start failed: the requester hears it
  module_->harness.setAnswer(kOpenClip, 0);
  // The open now starts and its completion reports -2. That the plug-in is asked again shows that
  // the failed start left no mark on the clip.
  module_->AnswerClip(0x01, {1}, -2);
  EXPECT_EQ(clip_->Open(
                0x02, [&](std::int32_t r) { results.push_back(r); }, &id),
            0);
  EXPECT_EQ(results.back(), static_cast<std::int32_t>(0xA00F0006u));
  // After a failed completion the clip keeps the error, and Open returns it directly instead of
  // passing it to the handler.
  EXPECT_EQ(clip_->Open(
                0x02, [&](std::int32_t r) { results.push_back(r); }, &id),
            static_cast<std::int32_t>(0xA00F0006u));
}

TEST_F(MediaClips, ClipsFromSerializedDataAndTheRegistry) {
  auto clip = ingesthub::CreateMediaClipFromSerializedData("/media/card/A001.mxf", {1, 2, 3});
  const auto data = clip->GetSerializedData();
  EXPECT_EQ(data.Value(), (std::vector<std::uint8_t>{1, 2, 3}));
  // Data supplied by the caller is pending yet valid: it can be read although no open has taken
  // place.
  EXPECT_EQ(data.State(), ingesthub::MediaPropertyState::Pending);
  EXPECT_TRUE(data.IsValid());
  EXPECT_EQ(ingesthub::QuietAllClips(), 0);
  EXPECT_EQ(ingesthub::RefreshAllClips(), 0);
  // A document that was never opened yields no clip, unlike one whose open was tried and failed.
  EXPECT_FALSE(ingesthub::CreateMediaClipFromMediaDocument(
      ingesthub::CreateMediaDocumentFromFile("/x.kvz", ingesthub::ImportMediaMode::Default), "c"));
}

}  // namespace
