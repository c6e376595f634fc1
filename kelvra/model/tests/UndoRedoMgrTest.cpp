/*
 * Checks how undo groups turn executed items into steps, and how undo, redo, limits, labels,
 * nesting and failures treat them. LogItem writes each successful run, each revert and its own
 * destruction to a log shared through the fixture, so one comparison shows both the order of the
 * work and when items are released. Most tests drive the UndoRedoMgr singleton, which the fixture
 * recreates around each test; the ones on change hooks and RevertTo use a local UndoRedoable
 * subclass that logs its hooks. Items are handed over as raw pointers and belong to the history
 * after Execute.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/UndoRedoMgr.h"

namespace kelvra::ui {
namespace {

// An item that logs its runs as "+name" and "-name"; its Do can be made to
// fail or throw from a given run on.
class LogItem : public UndoRedoable::UndoRedoItem {
 public:
  // kFail makes Do return -1 and kThrow makes it throw; the tests expect the history to treat both
  // alike.
  enum class Fails { kNever, kFail, kThrow };
  // failFromRun counts the calls of Do from 1. With 2, the first run in Execute succeeds and the
  // redo, which is the second run, fails.
  LogItem(std::string name, std::vector<std::string>* log, Fails fails = Fails::kNever, int failFromRun = 1)
      : name_(std::move(name)), log_(log), fails_(fails), failFromRun_(failFromRun) {}
  // Writes to the log when the history lets go of the item, so the log has to outlive every
  // history that still holds items.
  ~LogItem() override { log_->push_back("~" + name_); }
  std::int32_t Do() override {
    ++runs_;
    // Fails before anything is logged: a failed run has no "+name" entry, as it did nothing that
    // would need reverting.
    if (fails_ != Fails::kNever && runs_ >= failFromRun_) {
      if (fails_ == Fails::kThrow) throw std::runtime_error("disk gone");
      return -1;
    }
    log_->push_back("+" + name_);
    // Called after the item's own entry, so whatever it executes appears behind "+name" or "-name"
    // in the log.
    if (inside) inside();
    return 0;
  }
  std::int32_t Undo() override {
    log_->push_back("-" + name_);
    if (inside) inside();
    return 0;
  }
  std::function<void()> inside;

 private:
  std::string name_;
  std::vector<std::string>* log_;
  Fails fails_;
  int failFromRun_;
  int runs_ = 0;
};

class UndoRedoMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops a manager left by earlier code in the same process, so that no old steps or labels
    // leak into this test.
    UndoRedoMgr::Destroy();
    mgr = UndoRedoMgr::Get();
    mgr->SetUndoLimit(250);
  }
  // Releases the remaining items while the log member still exists; their destructors write to it.
  void TearDown() override { UndoRedoMgr::Destroy(); }

  // The caller passes the result on to Execute, which takes over the item; nothing here deletes
  // it.
  LogItem* Item(const std::string& name, LogItem::Fails fails = LogItem::Fails::kNever, int from = 1) {
    return new LogItem(name, &log, fails, from);
  }
  // Commits one complete step holding an item for each name, in the order given.
  void Step(const std::u16string& label, std::initializer_list<const char*> names) {
    mgr->BeginUndoGroup(label);
    for (const char* n : names) mgr->Execute(Item(n));
    mgr->EndUndoGroup();
  }

  UndoRedoMgr* mgr = nullptr;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(UndoRedoMgrTest, AnItemWithoutAGroupRunsAndIsReleased) {
  mgr->Execute(Item("a"));
  // With no group open there is no step to hold the item, so it is destroyed as soon as it has
  // run.
  EXPECT_EQ(log, (Log{"+a", "~a"}));
  EXPECT_FALSE(mgr->CanUndo());
  EXPECT_FALSE(mgr->CanRedo());
}

TEST_F(UndoRedoMgrTest, AGroupThatRecordedNothingAddsNoStepAndKeepsRedo) {
  Step(u"Rename", {"a"});
  mgr->Undo();
  ASSERT_TRUE(mgr->CanRedo());
  mgr->BeginUndoGroup(u"Nothing");
  mgr->EndUndoGroup();
  mgr->BeginUndoGroup(u"Failed");
  mgr->Execute(Item("f", LogItem::Fails::kFail));
  mgr->EndUndoGroup();
  EXPECT_FALSE(mgr->CanUndo());
  // Redo is emptied when a step is committed, not when a group is opened; otherwise an edit that
  // failed would cost the user the redo history.
  EXPECT_TRUE(mgr->CanRedo());
  EXPECT_EQ(std::u16string(mgr->GetRedoLabel()), u"Rename");
}

TEST_F(UndoRedoMgrTest, CommittingAfterAnUndoEmptiesRedo) {
  Step(u"One", {"a"});
  mgr->Undo();
  Step(u"Two", {"b"});
  EXPECT_FALSE(mgr->CanRedo());
  EXPECT_EQ(std::u16string(mgr->GetUndoLabel()), u"Two");
  EXPECT_EQ(std::u16string(mgr->GetRedoLabel()), u"");
}

TEST_F(UndoRedoMgrTest, The251stStepDropsTheOldest) {
  // The fixture's limit is 250, so the last of these 251 steps pushes out the first.
  for (int i = 0; i < 251; ++i) Step(u"Step " + std::u16string(1, u'0' + i % 10), {"s"});
  int undos = 0;
  while (mgr->CanUndo()) {
    mgr->Undo();
    ++undos;
  }
  EXPECT_EQ(undos, 250);
  mgr->SetUndoLimit(2);  // trims at once
  for (int i = 0; i < 5; ++i) mgr->Redo();
  // The loop above had moved all steps to the redo side, so the limit is applied again after the
  // redos to test it on a filled undo history.
  mgr->SetUndoLimit(2);
  undos = 0;
  while (mgr->CanUndo()) {
    mgr->Undo();
    ++undos;
  }
  EXPECT_EQ(undos, 2);
}

TEST_F(UndoRedoMgrTest, NestedGroupsMakeOneStepNamedByTheOutermostLabel) {
  mgr->BeginUndoGroup(u"Import");
  mgr->Execute(Item("a"));
  mgr->BeginUndoGroup(u"Auto New Shot");
  mgr->Execute(Item("b"));
  mgr->EndUndoGroup();
  EXPECT_FALSE(mgr->CanUndo()) << "the inner end commits nothing";
  mgr->EndUndoGroup();
  EXPECT_EQ(std::u16string(mgr->GetUndoLabel()), u"Import");
  mgr->Undo();
  EXPECT_FALSE(mgr->CanUndo());
}

TEST_F(UndoRedoMgrTest, EditsFromInsideAnItemBelongToNoStep) {
  auto* outer = Item("outer");
  // Runs during Do and Undo of the outer item and makes a new inner item each time, because the
  // previous one has already been released.
  outer->inside = [&] { mgr->Execute(Item("inner")); };
  mgr->BeginUndoGroup(u"Edit");
  mgr->Execute(outer);
  mgr->EndUndoGroup();
  mgr->Undo();
  mgr->Redo();
  // Three runs of the outer item: execute, undo, redo. Each "~inner" directly follows "+inner":
  // the nested edit ran but was not recorded, although a group was open during the first run. Were
  // it recorded, undo would revert it twice.
  EXPECT_EQ(log,
            (Log{"+outer", "+inner", "~inner", "-outer", "+inner", "~inner", "+outer", "+inner", "~inner"}));
  mgr->Undo();
  EXPECT_FALSE(mgr->CanUndo()) << "undo and redo created no step";
}

TEST_F(UndoRedoMgrTest, LabelsKeepTheirFirst1023Characters) {
  const std::u16string label(2000, u'x');
  Step(label, {"a"});
  EXPECT_EQ(std::u16string(mgr->GetUndoLabel()), label.substr(0, 1023));
}

TEST_F(UndoRedoMgrTest, UndoRevertsLastFirstAndRedoRunsInOrder) {
  Step(u"Three", {"A", "B", "C"});
  log.clear();
  mgr->Undo();
  mgr->Redo();
  EXPECT_EQ(log, (Log{"-C", "-B", "-A", "+A", "+B", "+C"}));
}

// A redo that fails part-way reverts what it redid and keeps the step on
// the redo history; undo never sees items that were not redone.
TEST_F(UndoRedoMgrTest, APartialRedoIsRolledBack) {
  for (auto fails : {LogItem::Fails::kFail, LogItem::Fails::kThrow}) {
    // The two clears below destroy the previous round's items, which log their "~" entries after
    // this point; the log is therefore cleared again just before the redo.
    log.clear();
    mgr->ClearUndo();
    mgr->ClearRedo();
    mgr->BeginUndoGroup(u"Merge");
    mgr->Execute(Item("A"));
    mgr->Execute(Item("B"));
    mgr->Execute(Item("C", fails, 2));  // fails on its redo
    mgr->Execute(Item("D"));
    mgr->EndUndoGroup();
    mgr->Undo();
    log.clear();
    mgr->Redo();
    // C fails without an entry and D is never reached, so only B and A are reverted, latest first.
    EXPECT_EQ(log, (Log{"+A", "+B", "-B", "-A"}));
    EXPECT_FALSE(mgr->CanUndo());
    EXPECT_TRUE(mgr->CanRedo());
    EXPECT_EQ(std::u16string(mgr->GetRedoLabel()), u"Merge");
  }
}

// A throwing item is a failed item: it is not recorded, and recording goes
// on for the rest of the edit and later ones.
TEST_F(UndoRedoMgrTest, AThrowingItemFailsAloneAndRecordingGoesOn) {
  mgr->BeginUndoGroup(u"Edit");
  mgr->Execute(Item("T", LogItem::Fails::kThrow));
  mgr->Execute(Item("a"));
  mgr->EndUndoGroup();
  Step(u"Later", {"b"});
  // Two undos for two steps: the first reverts b of "Later", the second reverts a, the one item
  // that "Edit" recorded.
  mgr->Undo();
  mgr->Undo();
  EXPECT_EQ(log, (Log{"~T", "+a", "+b", "-b", "-a"}));
  EXPECT_FALSE(mgr->CanUndo());
}

TEST_F(UndoRedoMgrTest, AnUnmatchedEndDoesNothing) {
  mgr->EndUndoGroup();
  mgr->EndUndoGroup();
  // If the stray ends had lowered the nesting depth below zero, this group would not be seen as
  // the outermost one and its step would be lost.
  Step(u"One", {"a"});
  EXPECT_TRUE(mgr->CanUndo());
  EXPECT_EQ(std::u16string(mgr->GetUndoLabel()), u"One");
}

// The hooks run once per operation for each undoable whose items ran.
TEST_F(UndoRedoMgrTest, ChangeHooksBracketEachOperation) {
  struct Hooked : UndoRedoable {
    std::vector<std::string>* log;
    void BeginChanges() override { log->push_back("begin"); }
    void EndChanges() override { log->push_back("end"); }
  } stack;
  stack.log = &log;
  stack.BeginUndoGroup(u"x");
  stack.Execute(Item("a"));
  stack.Execute(Item("b"));
  stack.EndUndoGroup();
  stack.Undo();
  // The opening hook waits for the first item and the closing one comes with the end of the group,
  // so two items still give one pair.
  EXPECT_EQ(log, (Log{"begin", "+a", "+b", "end", "begin", "-b", "-a", "end"}));
}

// An edit that cannot finish takes back what it did since its mark: those
// items are reverted latest first and released; what ran before the mark
// stays, and a group left empty makes no step.
TEST_F(UndoRedoMgrTest, RevertToTakesBackTheItemsAfterTheMark) {
  struct Hooked : UndoRedoable {
    std::vector<std::string>* log;
    void BeginChanges() override { log->push_back("begin"); }
    void EndChanges() override { log->push_back("end"); }
  } stack;
  stack.log = &log;
  stack.BeginUndoGroup(u"Edit");
  stack.Execute(Item("a"));
  // The mark is the number of items recorded so far, here 1, so RevertTo(mark) keeps the first
  // item and takes back the two after it.
  const std::size_t mark = stack.GetOpenItemCount();
  stack.Execute(Item("b"));
  stack.Execute(Item("c"));
  stack.RevertTo(mark);
  EXPECT_EQ(stack.GetOpenItemCount(), 1u);
  stack.EndUndoGroup();
  // Each item is released right after its own revert, before the next one is reverted. RevertTo
  // adds no hook calls, as it runs inside the group's open pair.
  EXPECT_EQ(log, (Log{"begin", "+a", "+b", "+c", "-c", "~c", "-b", "~b", "end"}));
  log.clear();
  stack.Undo();
  EXPECT_EQ(log, (Log{"begin", "-a", "end"}));

  log.clear();
  stack.BeginUndoGroup(u"Nothing left");
  stack.Execute(Item("d"));
  stack.RevertTo(0);
  stack.EndUndoGroup();
  // The hooks still come in a pair because an item did run, even though the group ends without a
  // step.
  EXPECT_EQ(log, (Log{"begin", "+d", "-d", "~d", "end"}));
  EXPECT_EQ(std::u16string(stack.GetUndoLabel()), u"") << "no step";
  EXPECT_EQ(std::u16string(stack.GetRedoLabel()), u"Edit") << "the redo history stays";
  stack.RevertTo(0);  // without an open group: nothing
}

}  // namespace
}  // namespace kelvra::ui
