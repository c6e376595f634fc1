// The shortcut capture field, fed real key presses and clicks through Qt.
#include <gtest/gtest.h>

#include <QTest>

#include "Source/UI/ShortcutField.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeAdapterBase.h"
#include "yului/ui/UI_Window.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {
namespace {

namespace kc = yului::ui::keycode;
namespace mod = yului::ui::modifier;

// Sends Qt mouse and key events to a shown window holding two shortcut fields, and checks what the
// first one captures and when it takes the focus. SetUp builds the window, counts the first
// field's change messages and drains the pump so that the window is up before a test starts. Click
// then gives the field the focus, key events go to the window's widget, and Text reads the
// captured shortcut back as a string.
struct ShortcutFieldTest : ::testing::Test {
  // Declared first, so it is built before the window and the fields and destroyed after them.
  yului::harness::UiPump pump;
  boost::intrusive_ptr<yului::ui::UI_Window> window{new yului::ui::UI_Window(u"field")};
  boost::intrusive_ptr<ShortcutField> field;
  // Gives the focus another place to be, both before a click and after Tab.
  boost::intrusive_ptr<ShortcutField> other;
  int changes = 0;

  void SetUp() override {
    // Made as a layout makes it, by its adapter's name.
    const yului::ui::UI_NodeAdapterBase* adapter = yului::ui::UI_NodeAdapterBase::Find("zul::ShortcutField");
    ASSERT_NE(adapter, nullptr);
    field = boost::intrusive_ptr<ShortcutField>(dynamic_cast<ShortcutField*>(adapter->Create().get()));
    ASSERT_TRUE(field);
    // The width the field is created with, read before the next line replaces it.
    EXPECT_EQ(field->UI_GetLocalRectF(true).width, 80);
    field->UI_SetLocalRectF({10, 10, 160, 19});
    other = new ShortcutField;
    other->UI_SetLocalRectF({10, 40, 160, 19});
    window->UI_SetLocalRectF({0, 0, 200, 80});
    window->ChildPushBack(field);
    window->ChildPushBack(other);
    field->NotifyWhenChanged([this](const yului::controls::UI_ControlChangedMessage& m) {
      EXPECT_EQ(m.GetNode().get(), field.get());
      ++changes;
    });
    window->ShowWindow();
    pump.Drain();
  }
  QWidget* Widget() { return window->GetWindowWidget(); }
  std::u16string Text() {
    yului::ui::KeyboardCode key = 0;
    yului::ui::Modifiers modifiers;
    field->GetShortcut(key, modifiers);
    return zul::uisupport::KeyCommandManager::GetShortcutString(key, modifiers);
  }
  // The default point (30, 18) lies in the first field, which covers y 10 to 29; the second starts
  // at 40.
  void Click(Qt::MouseButton button, int y = 18) {
    QTest::mouseClick(Widget(), button, {}, QPoint(30, y));
    pump.Drain();
  }
};

TEST_F(ShortcutFieldTest, CapturesAKeyWithItsModifiersButNotAModifierAloneNorTab) {
  Click(Qt::LeftButton);
  ASSERT_TRUE(field->UI_HasKeyboardFocus());
  // Starts at 1 so that the 0 checked below must have been written by GetShortcut, even though it
  // returns false.
  yului::ui::KeyboardCode key = 1;
  yului::ui::Modifiers modifiers;
  EXPECT_FALSE(field->GetShortcut(key, modifiers));  // nothing captured yet
  EXPECT_EQ(key, 0u);

  QTest::keyPress(Widget(), Qt::Key_Control, Qt::ControlModifier);
  QTest::keyPress(Widget(), Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Text(), u"");
  // A click is a press and a release, yet the count rises by one only.
  QTest::keyClick(Widget(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Text(), u"Ctrl+Shift+K");
  QTest::keyClick(Widget(), Qt::Key_F5);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Text(), u"F5");
  QTest::keyRelease(Widget(), Qt::Key_F6);  // a release changes nothing
  EXPECT_EQ(Text(), u"F5");

  // Tab (key code 3) is never taken: it moves the focus on.
  QTest::keyClick(Widget(), Qt::Key_Tab);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Text(), u"F5");
  EXPECT_TRUE(other->UI_HasKeyboardFocus());

  // The program's own setting sends no change message.
  field->SetShortcut(kc::Character(u'Z'), mod::kCommand);
  EXPECT_EQ(Text(), u"Ctrl+Z");
  EXPECT_EQ(changes, 2);
}

TEST_F(ShortcutFieldTest, OnlyALeftClickOnAnEnabledFieldTakesTheFocus) {
  // With the focus on the other field, a refused click can be told from a field that had the focus
  // already.
  other->UI_GainKeyboardFocus();
  Click(Qt::RightButton);
  EXPECT_FALSE(field->UI_HasKeyboardFocus());
  field->UI_SetDisabled(true);
  EXPECT_EQ(field->GetTextColor(), yului::ui::GetColor(281));
  Click(Qt::LeftButton);
  EXPECT_FALSE(field->UI_HasKeyboardFocus());
  field->UI_SetDisabled(false);
  EXPECT_EQ(field->GetTextColor(), yului::ui::GetColor(280));
  EXPECT_EQ(field->GetBackgroundColor(), yului::ui::GetColor(278));
  // The same click that was refused while the field was disabled, so only the disabled state can
  // have stopped it.
  Click(Qt::LeftButton);
  EXPECT_TRUE(field->UI_HasKeyboardFocus());
}

}  // namespace
}  // namespace kelvra::ui
