/*
 * Checks what a file importer does when its file is refreshed, with a scripted module standing in
 * for the plug-in. Refreshing writes a small temporary file, opens an importer over the module and
 * listens on the importer's station. A test then changes the module's answers or the file itself
 * and refreshes. The result code, the number of opens, the message ids and the video length show
 * which way the importer went. The UI queue is drained after the open and after a refresh, so that
 * what was queued there has run before anything is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "FileImporterFixture.h"
#include "Importer/FileImporter.h"
#include "Importer/VideoImporterStream.h"
#include "ImporterObjectFakes.h"
#include "KWBMessaging/Station.h"
#include "Stackroot/MediaMessages.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"

namespace {

using ingesthub_test::FakeModule;
using QV::FileImporter;

// The handler has no case for closing a file; closes are counted from the module's list of calls
// instead.
constexpr std::int32_t kOpenFile = 39, kCloseFile = 9, kGetInfo = 37, kQueryContentState = 57;

class Messages : public KWB::Listener {
 public:
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    // Ids are kept in the order they arrive, so a case that expects two messages checks their
    // order too.
    ids.push_back(message.GetMessageID());
  }
  std::vector<KWB::MessageID> ids;
};

// A file importer over a scripted module whose content-state answer a test
// sets: the answer, and the id text it gives.
struct Refreshing {
  // The handler captures this object, so a Refreshing must stay where it was built. The serial
  // number in the path keeps the cases from sharing a file.
  Refreshing() {
    path = kelvra::testkit::TempPath("refresh-" + std::to_string(serial++) + ".kvr");
    std::ofstream(path) << "clip";
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr", 0, {}});
    module->handler = [this](std::int32_t selector, std::intptr_t p1, std::intptr_t p2) -> std::int32_t {
      switch (selector) {
        case kOpenFile:
          ++opens;
          return 0;
        case kGetInfo: {
          const QV::FileInformation info = ingesthub_test::MovieInfo(frames);
          std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
          return 0;
        }
        case kQueryContentState: {
          struct Record {
            const char16_t* path;
            char text[37];
          }* record = reinterpret_cast<Record*>(p1);
          // The id is handed over only with the answer 0. Exactly 36 characters are copied, so
          // contentText must not be shorter than that.
          if (contentAnswer == 0) std::memcpy(record->text, contentText.c_str(), 36);
          return contentAnswer;
        }
        default:
          return 0;
      }
    };
    wide = std::u16string(path.begin(), path.end());
    opened = ingesthub_test::OpenFileImporter(module, wide, &object, &importer);
    base::UiQueue::Get().Drain();
    // Listening starts after the open and its drain, so messages from opening the file do not
    // count towards a case.
    KWB::StationUtils::AddListener(importer->GetStationName(), &messages);
  }
  // The station must let go of the listener before messages, a member of this object, is
  // destroyed.
  ~Refreshing() { KWB::StationUtils::RemoveListener(importer->GetStationName(), &messages); }

  // Clears the recorded calls and the open count first, so both describe this one refresh and not
  // the open in the constructor.
  std::int32_t Refresh() {
    JQ::DependencyMap dependencies;
    module->calls.clear();
    opens = 0;
    const std::int32_t result = importer->Refresh(wide, {}, dependencies);
    base::UiQueue::Get().Drain();
    return result;
  }

  static inline int serial = 0;
  std::string path;
  std::u16string wide;
  std::int32_t contentAnswer = 0;
  // A case that leaves this text alone makes the plug-in report the same content as before, which
  // is how a merely touched file is told from a changed one.
  std::string contentText = "6F1D0C44-2B8A-4E55-9C1E-0A3B5C7D9E01";
  // At the movie's 25 frames a second, 100 frames last 4 seconds.
  std::int32_t frames = 100;
  int opens = 0;
  KWB::InterfaceRef<FakeModule> module;
  KWB::InterfaceRef<QV::IImporterObject> object;
  FileImporter* importer = nullptr;
  std::int32_t opened = -1;
  Messages messages;
};

TEST(FileImporterRefresh, Table) {
  const KWB::MessageID deleted = JQ::Deprecated::MediaInfoDeletedMessage::ID();
  const KWB::MessageID changed = JQ::Deprecated::MediaInfoChangedMessage::ID();
  const KWB::MessageID metadata = JQ::Deprecated::MediaMetaDataChangedMessage::ID();
  struct Case {
    const char* name;
    std::function<void(Refreshing&)> change;
    std::int32_t result;
    int opens;
    std::vector<KWB::MessageID> messages;
    yulmediatypes::TickTime duration;
  } cases[] = {
      {"the plug-in says gone",
       [](Refreshing& r) { r.contentAnswer = 38; },
       static_cast<std::int32_t>(0xA00C012Du),
       0,
       {deleted},
       4 * yulmediatypes::kTicksPerSecond},
      {"vanished without an answer",
       [](Refreshing& r) {
         // The answer 3 carries no id, so the missing file has to decide; the outcome is the same
         // as when the plug-in itself says the file is gone.
         r.contentAnswer = 3;
         std::filesystem::remove(r.path);
       },
       static_cast<std::int32_t>(0xA00C012Du),
       0,
       {deleted},
       4 * yulmediatypes::kTicksPerSecond},
      {"touched but unchanged",
       [](Refreshing& r) { std::ofstream(r.path, std::ios::app) << " "; },
       0,
       0,
       {metadata},
       4 * yulmediatypes::kTicksPerSecond},
      {"changed",
       [](Refreshing& r) {
         // The new id differs in its last digit alone. With 50 frames the reopened file lasts 2
         // seconds, which shows that the file information was read again.
         r.contentText = "6F1D0C44-2B8A-4E55-9C1E-0A3B5C7D9E02";
         r.frames = 50;
       },
       0,
       1,
       {changed, metadata},
       2 * yulmediatypes::kTicksPerSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refreshing r;
    ASSERT_GE(r.opened, 0);
    c.change(r);
    EXPECT_EQ(r.Refresh(), c.result);
    EXPECT_EQ(r.opens, c.opens);
    EXPECT_EQ(r.messages.ids, c.messages);
    // Holds for the deleted cases as well: the importer keeps its stream and the old length. It is
    // an assertion because the next line uses stream 0.
    ASSERT_EQ(r.importer->Importer::GetStreamFileCount(), 1);
    EXPECT_EQ(r.importer->GetVideoStream(0)->GetDuration(), c.duration);
    if (c.opens > 0) {
      // Instance 0 was closed before it was opened again.
      EXPECT_EQ(r.module->calls.front(), kQueryContentState);
      EXPECT_EQ(std::count(r.module->calls.begin(), r.module->calls.end(), kCloseFile), 1);
      EXPECT_EQ(r.importer->GetInstanceCount(), 1u);
    }
  }
}

// A refresh for a path that is not the importer's own succeeds without a single call to the
// plug-in, not even the content-state query.
TEST(FileImporterRefresh, AnotherPathChangesNothing) {
  Refreshing r;
  JQ::DependencyMap dependencies;
  r.module->calls.clear();
  EXPECT_EQ(r.importer->Refresh(u"/elsewhere.kvr", {}, dependencies), 0);
  EXPECT_TRUE(r.module->calls.empty());
}

}  // namespace
