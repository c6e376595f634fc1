/*
 * Runs ClipLocator against a scripted host and real files in a temporary folder. Each test creates
 * clips whose stored folder is missing, queues the dialog answers, calls the locator, then
 * compares the questions asked with the clips' paths, status and undo steps. The host's clip list
 * serves both as the run's input and as the set searched for duplicate names, so a clip made by
 * the fixture takes part in both. Answers are consumed in order, so each test must queue them
 * before the call that asks.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "model/ClipLocator.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"

namespace {

using cliptest::CClipInfo;
using cliptest::CClipInfoPtr;
using kelvra::ui::ClipLocator;
using kelvra::ui::UndoRedoMgr;
namespace fs = std::filesystem;

// A project whose clips are `clips`, and the Locate Missing Clips dialog
// answered from a script: (answer, chosen path) pairs, in order.
struct LocatorHost : cliptest::TestHost {
  std::vector<CClipInfoPtr> clips;
  std::deque<std::pair<std::int32_t, std::string>> answers;
  // The pointers serve only for identity checks against clips held elsewhere.
  std::vector<std::pair<const CClipInfo*, bool>> asked;  // clip, apply-to-all offered as checked
  std::vector<std::u16string> alerts;

  // Leaves `found` untouched when nothing matches. `skip` keeps a clip from being reported as a
  // duplicate of itself.
  bool FindClipByFileName(const std::u16string& name, const CClipInfo* skip, CClipInfoPtr& found) override {
    // Folds ASCII letters only, so "TAKEN.MOV" equals "Taken.mov", while accented letters must
    // match exactly.
    auto lower = [](std::u16string text) {
      for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      return text;
    };
    for (const CClipInfoPtr& clip : clips)
      if (clip.get() != skip && lower(clip->GetFileName()) == lower(name)) {
        found = clip;
        return true;
      }
    return false;
  }
  std::int32_t RunLocateClipDialog(const CClipInfoPtr& clip, bool, bool applyToAll, bool,
                                   std::u16string& chosen) override {
    asked.emplace_back(clip.get(), applyToAll);
    EXPECT_FALSE(answers.empty()) << "an unexpected Locate Missing Clips dialog";
    // front() on an empty deque is undefined, so an unscripted question fails the test above and
    // then ends the run with a skip for all.
    if (answers.empty()) return ClipLocator::kSkipAll;
    auto [answer, path] = answers.front();
    answers.pop_front();
    chosen = yulcore::ToUTF16(path);
    return answer;
  }
  void ShowStopAlert(const std::u16string& title, const std::u16string&) override { alerts.push_back(title); }
};

struct ClipLocatorTest : ::testing::Test {
  cliptest::FreshUndo undo;
  LocatorHost host;
  std::string root = kelvra::testkit::TempPath("locate");

  void SetUp() override {
    // Files left by an earlier test would otherwise turn up in a search that should fail.
    fs::remove_all(root);
    fs::create_directories(root + "/new");
  }
  // An online clip "<name>" whose media was in root/old and now is in
  // root/new when `moved`.
  CClipInfoPtr Missing(const std::string& name, bool moved = true) {
    CClipInfoPtr clip = cliptest::MakeClip(&host);
    clip->SetFileName(yulcore::ToUTF16(name));
    clip->SetExtensionFromFileName(yulcore::ToUTF16(name), false);
    // SetUp creates only root/new, so this folder is absent whatever `moved` says.
    clip->SetImportPath(yulcore::ToUTF16(root + "/old"));
    clip->SetFileFormat(7);
    clip->SetStatus(3, false);
    // Five bytes is the length of the "media" text written below, so the record and the file
    // agree.
    clip->SetFileSize(5);
    if (moved) std::ofstream(root + "/new/" + name) << "media";
    host.clips.push_back(clip);
    return clip;
  }
  std::u16string In(const char* folder) const { return yulcore::ToUTF16(root + "/" + folder); }
};

TEST_F(ClipLocatorTest, AFileChosenForAllLinksTheOthersFromItsFolderAsStepsOfTheirOwn) {
  CClipInfoPtr a = Missing("A.mov"), b = Missing("B.mov"), c = Missing("C.mov"),
               gone = Missing("D.mov", false);
  // Two answers serve four clips: A's choice covers B and C, and D, which has no file in root/new,
  // uses the second.
  host.answers = {{ClipLocator::kLinkAll, root + "/new/A.mov"}, {ClipLocator::kSkip, ""}};
  ClipLocator locator;
  locator.LocateClips(host.clips, false, false);

  ASSERT_EQ(host.asked.size(), 2u) << "A and D are asked for; B and C are found";
  EXPECT_EQ(host.asked[0].first, a.get());
  // The true shows that the apply-to-all choice made for A is offered again for D.
  EXPECT_EQ(host.asked[1], std::make_pair(static_cast<const CClipInfo*>(gone.get()), true));
  for (const CClipInfoPtr& clip : {a, b, c}) {
    EXPECT_EQ(clip->GetImportPath(), In("new"));
    EXPECT_FALSE(clip->IsRelativePath());
    EXPECT_EQ(clip->GetStatus(), 3u);
  }
  EXPECT_EQ(gone->GetStatus(), 5u) << "a skipped clip goes offline";
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Link Media");

  // Each link is its own step: one undo takes C back only.
  UndoRedoMgr::Get()->Undo();
  // C was the last clip linked, so its step is on top; skipping D afterwards put nothing above it.
  EXPECT_EQ(c->GetImportPath(), In("old"));
  EXPECT_EQ(b->GetImportPath(), In("new"));
  UndoRedoMgr::Get()->Redo();
  EXPECT_EQ(c->GetImportPath(), In("new"));
}

TEST_F(ClipLocatorTest, ADuplicateNameIsRefusedAndTheClipsOwnNameAccepted) {
  CClipInfoPtr clip = Missing("A.mov");
  // Only the record exists under this name; the file below differs from it in case alone, so the
  // refusal depends on the case-blind lookup.
  Missing("Taken.mov", false)->SetNeverAskToLocate(true);
  std::ofstream(root + "/new/TAKEN.MOV") << "other";
  // Both answers are used by one Locate call: the refused file raises the alert and the dialog is
  // shown again.
  host.answers = {{ClipLocator::kLink, root + "/new/TAKEN.MOV"}, {ClipLocator::kLink, root + "/new/A.mov"}};
  ClipLocator locator;
  locator.Locate(clip, false, true, true);
  EXPECT_EQ(host.alerts, std::vector<std::u16string>{u"Duplicate File"});
  EXPECT_EQ(host.asked.size(), 2u);
  EXPECT_EQ(clip->GetImportPath(), In("new"));
  EXPECT_EQ(clip->GetFileName(), u"A.mov");
}

TEST_F(ClipLocatorTest, WhoIsAskedForAndOfflineForAllOfARun) {
  // A placeholder and a clip whose media is there are not asked for unless forced.
  CClipInfoPtr placeholder = cliptest::MakeClip(&host);
  placeholder->SetStatus(1, false);
  CClipInfoPtr present = Missing("P.mov");
  // The fixture wrote P.mov to root/new, so pointing the clip there makes its media present.
  present->SetImportPath(In("new"));
  ClipLocator locator;
  locator.LocateClips({placeholder, present}, true, false);
  EXPECT_TRUE(host.asked.empty());
  host.answers = {{ClipLocator::kSkip, ""}};
  locator.Locate(present, false, true, true);
  EXPECT_EQ(host.asked.size(), 1u);

  // Offline for all: one dialog; every further clip of the run is marked
  // never to be asked for, and the next opening asks for none of them.
  host.asked.clear();
  host.clips.clear();
  std::vector<CClipInfoPtr> lost = {Missing("X.mov", false), Missing("Y.mov", false),
                                    Missing("Z.mov", false)};
  // One answer for three clips: a second dialog would find the queue empty and fail in the host.
  host.answers = {{ClipLocator::kOfflineAll, ""}};
  locator.LocateClips(lost, false, false);
  EXPECT_EQ(host.asked.size(), 1u);
  for (const CClipInfoPtr& clip : lost) {
    EXPECT_TRUE(clip->GetNeverAskToLocate());
    EXPECT_EQ(clip->GetStatus(), 5u);
  }
  // A fresh locator holds no choice from the previous run, so its silence must come from the mark
  // on the clips.
  ClipLocator next;
  next.LocateClips(lost, false, false);
  EXPECT_EQ(host.asked.size(), 1u);
  // The Project panel's command asks anyway.
  host.answers = {{ClipLocator::kSkipAll, ""}};
  next.LocateClips(lost, true, false);
  EXPECT_EQ(host.asked.size(), 2u) << "skip for all ends the run's questions";
}

}  // namespace
