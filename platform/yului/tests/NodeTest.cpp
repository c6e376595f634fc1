/*
 * Exercises the node tree with small recording nodes: finding and moving children, resizing by
 * constraints, mouse and key delivery, focus, timers and tooltip wrapping. Tests that need input
 * show a window, drain the pump and send events to the window's widget with QTest. An event starts
 * at the target node and goes up through its parents until a handler returns true. A Probe returns
 * false by default, so one event leaves a line in the target's log and in that of each Probe above
 * it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <QToolTip>
#include <vector>

#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/UI_Node.h"
#include "yului/ui/UI_NodeManager.h"
#include "yului/ui/UI_Window.h"

namespace {

using namespace yului::ui;

// A drawn node that records what reaches it.
struct Probe : UI_Node {
  std::vector<std::string> log;
  // The result of UI_DoMouseEvent; true ends the event at this node, so its parent does not hear
  // of it.
  bool takeMouse = false;
  int timerFires = 0;
  int focusChanges = 0;
  bool UI_DoMouseEvent(UI_Node* target, const MouseEvent& e) override {
    // Taken in this node's coordinates, not the target's, so the same press is logged with another
    // position at each level.
    PointF p = e.GetLocalPoint(this);
    log.push_back(GetID() + " mouse " + std::to_string(e.GetAction()) + " from " + target->GetID() + " at " +
                  std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    return takeMouse;
  }
  // Returns false whatever the key, so a key goes on to the parent after it is logged.
  bool UI_DoKeyboardEvent(UI_Node* target, const KeyboardEvent& e) override {
    log.push_back(GetID() + " key " + std::to_string(e.GetCode()) + " from " + target->GetID());
    return false;
  }
  void UI_DoTimerNotify(std::uint32_t) override { ++timerFires; }
  void UI_FocusChanged() override { ++focusChanges; }
};

// The frame is in the parent's coordinates. Probes do not ask for the focus unless told to, which
// lets one serve as a plain container in the Tab test.
boost::intrusive_ptr<Probe> MakeProbe(const char* id, RectF frame, bool focusable = false) {
  boost::intrusive_ptr<Probe> p(new Probe);
  p->SetID(id);
  p->UI_SetLocalRectF(frame);
  p->SetWantsKeyboardFocus(focusable);
  return p;
}

TEST(NodeTest, TreeFindsByIdMovesChildrenAndGrowsByConstraints) {
  yului::harness::UiPump pump;
  UI_NodeP root(new UI_Node);
  // The children's frames belong to this size; the constraints act on the difference when the root
  // is resized below.
  root->UI_SetLocalRectF({0, 0, 200, 100});
  auto a = MakeProbe("a", {10, 10, 50, 20});
  auto b = MakeProbe("b", {100, 10, 50, 20});
  auto inner = MakeProbe("inner", {5, 5, 10, 10});
  a->SetConstraints(constraint::kGrowWidth);
  b->SetConstraints(constraint::kMoveRight | constraint::kGrowHeight);
  root->ChildPushBack(a);
  root->ChildPushBack(b);
  a->ChildPushBack(inner);
  EXPECT_EQ(root->UI_ChildGetFromID("inner").get(), inner.get());
  EXPECT_FALSE(root->UI_ChildGetFromID("missing"));
  b->ChildPushBack(inner);  // a node that has a parent moves
  EXPECT_EQ(inner->UI_GetParent(), b.get());
  EXPECT_TRUE(a->UI_GetChildren().empty());
  a->ChildPushBack(root);  // a cycle is refused
  EXPECT_EQ(root->UI_GetParent(), nullptr);

  // The root gains 100 in width and 50 in height. Node a takes the width, 50 + 100 = 150. Node b
  // moves right from 100 to 200 and takes the height, 20 + 50 = 70.
  root->UI_SetLocalRectF({0, 0, 300, 150});
  EXPECT_EQ(a->UI_GetLocalRectF(true), (RectF{10, 10, 150, 20}));
  EXPECT_EQ(b->UI_GetLocalRectF(true), (RectF{200, 10, 50, 70}));
  // The origin of inner adds up through its new parent: 200 + 5 across and 10 + 5 down. With no
  // constraints set, inner keeps its place although b has grown.
  EXPECT_EQ(inner->UI_GetSelfToSpecificParentMatrix(root.get()).Map(PointF{0, 0}), (PointF{205, 15}));
}

TEST(NodeTest, PointerEventsReachTheNodeUnderThePointerAndBubble) {
  yului::harness::UiPump pump;
  boost::intrusive_ptr<UI_Window> window(new UI_Window(u"probe"));
  window->UI_SetLocalRectF({0, 0, 200, 100});
  auto panel = MakeProbe("panel", {20, 20, 100, 60});
  auto button = MakeProbe("button", {10, 10, 30, 20});
  panel->ChildPushBack(button);
  window->ChildPushBack(panel);
  window->ShowWindow();
  pump.Drain();

  QWidget* w = window->GetWindowWidget();
  // The window point 35,35 is 15,15 in the panel, which sits at 20,20, and 5,5 in the button,
  // which sits at 10,10 inside the panel.
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(35, 35));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(35, 35));
  // One line for the press and one for the release. The check is fatal because the next one reads
  // the first entry.
  ASSERT_EQ(button->log.size(), 2u);
  EXPECT_EQ(button->log[0], "button mouse 1 from button at 5,5");
  EXPECT_EQ(panel->log[0], "panel mouse 1 from button at 15,15");
  button->takeMouse = true;
  panel->log.clear();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(35, 35));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(35, 35));
  EXPECT_TRUE(panel->log.empty());  // handled by the button
}

TEST(NodeTest, TabWalksTheFocusOrderAndKeysGoToTheFocusedNode) {
  yului::harness::UiPump pump;
  boost::intrusive_ptr<UI_Window> window(new UI_Window(u"focus"));
  window->UI_SetLocalRectF({0, 0, 200, 100});
  auto first = MakeProbe("first", {0, 0, 20, 20}, true);
  auto group = MakeProbe("group", {0, 30, 100, 50});
  auto second = MakeProbe("second", {0, 0, 20, 20}, true);
  auto hidden = MakeProbe("hidden", {30, 0, 20, 20}, true);
  auto third = MakeProbe("third", {60, 0, 20, 20}, true);
  window->ChildPushBack(first);
  window->ChildPushBack(group);
  group->ChildPushBack(second);
  group->ChildPushBack(hidden);
  group->ChildPushBack(third);
  // Hidden but focusable, this node stands between second and third and has to be passed over by
  // the walk.
  hidden->UI_Hide();
  window->ShowWindow();
  pump.Drain();
  QWidget* w = window->GetWindowWidget();
  std::vector<std::string> order;
  // Three nodes can take the focus, so the fourth Tab shows the wrap back to the first. The group
  // is not a stop itself, but its children are.
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(w, Qt::Key_Tab);
    order.push_back(window->UI_GetFocusedNode()->GetID());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third", "first"}));
  QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(window->UI_GetFocusedNode()->GetID(), "third");
  // Without an argument a node also answers for the nodes inside it, and third has the focus here;
  // with true only the node itself counts.
  EXPECT_TRUE(group->UI_HasKeyboardFocus());
  EXPECT_FALSE(group->UI_HasKeyboardFocus(true));

  // Emptied so that entry 0 is the A key, whatever the Tab keys left in the logs.
  third->log.clear();
  group->log.clear();
  QTest::keyClick(w, Qt::Key_A);
  ASSERT_FALSE(third->log.empty());
  EXPECT_EQ(third->log[0], "third key " + std::to_string(keycode::Character(u'A')) + " from third");
  EXPECT_EQ(group->log[0], "group key " + std::to_string(keycode::Character(u'A')) + " from third");

  // Removing the focused node's branch clears the focus.
  window->ChildRemove(group.get());
  EXPECT_EQ(window->UI_GetFocusedNode(), nullptr);
}

TEST(NodeTest, TimersFireOnAdvanceUntilRemoved) {
  yului::harness::UiPump pump;
  auto probe = MakeProbe("timed", {0, 0, 1, 1});
  std::uint32_t id = UI_NodeManager::Get().GetUniqueTimerID();
  // The period is in seconds while Advance counts milliseconds: 0.1 is due at 100, so 99 fires
  // nothing and one more fires it once.
  probe->UI_InstallTimer(0.1, id);
  pump.Advance(99);
  EXPECT_EQ(probe->timerFires, 0);
  pump.Advance(1);
  EXPECT_EQ(probe->timerFires, 1);
  // One long advance fires the timer for each period it spans: 1000 / 100 = 10, and with the one
  // before that makes 11.
  pump.Advance(1000);
  EXPECT_EQ(probe->timerFires, 11);
  probe->UI_RemoveTimer(id);
  pump.Advance(1000);
  EXPECT_EQ(probe->timerFires, 11);
}

// A tooltip with a width shows in lines no wider than it, broken between
// words; without one it keeps its own lines.
TEST(NodeToolTip, AWidthWrapsTheTextBetweenWords) {
  // QFontMetrics and the tooltip font need an application object, and this test has no pump.
  yului::harness::EnsureTestApplication();
  UI_NodeP node(new UI_Node);
  const std::u16string text =
      u"Mute pass-through to speakers for live source, and a much longer explanation that no "
      u"tooltip of four hundred pixels can hold on one line (Ctrl+Shift+M)";
  node->UI_SetToolTip(text, 400);
  // The node hands back the text without line breaks; they are put in by UI_WrapToolTip, which the
  // test calls itself.
  EXPECT_EQ(node->UI_GetToolTip(), text);
  EXPECT_EQ(node->UI_GetToolTipWidth(), 400);
  const QString shown = UI_WrapToolTip(text, 400);
  const QStringList lines = shown.split(u'\n');
  EXPECT_GE(lines.size(), 2);
  // Widths depend on the font, so the lines are measured in the one Qt uses for tooltips.
  const QFontMetrics metrics(QToolTip::font());
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), 400) << line.toStdString();
  // Each break stands in for one space, so turning the breaks back into spaces must give the text
  // again. The copy is needed because replace changes the string it is called on.
  EXPECT_EQ(QString(shown).replace(u'\n', u' '), QString::fromStdU16String(text)) << "no word lost";
  // Text that fits comes back unbroken, and a width of 0 turns wrapping off even for long text.
  EXPECT_EQ(UI_WrapToolTip(u"short", 400), QString("short"));
  EXPECT_EQ(UI_WrapToolTip(text, 0), QString::fromStdU16String(text));
  // Setting a tooltip without a width also clears the 400 set before.
  node->UI_SetToolTip(u"plain");
  EXPECT_EQ(node->UI_GetToolTipWidth(), 0);
}

}  // namespace
