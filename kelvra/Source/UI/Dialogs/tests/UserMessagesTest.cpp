// The localisation testing dialog: each chosen entry is shown and posted to
// the status line as an ordinary message.
#include <gtest/gtest.h>

#include <mutex>

#include "Source/UI/CUserNotification.h"
#include "Source/UI/Dialogs/UserMessages.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "Source/UI/WorkspaceAccess.h"
#include "base/ResourceTable.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

// Takes every message the status-line thread hands over.
struct Receiver : UserNotification_MessageReceiver {
  // Locked by ReceiveMessage on the status-line thread and by the test body before it reads the
  // vectors.
  std::mutex mutex;
  std::vector<std::u16string> texts;
  // These run parallel to texts: the same index in each of the three vectors belongs to one
  // message.
  std::vector<NotificationColor> textColors, backgrounds;
  std::int32_t ReceiveMessage(const std::u16string& text, const NotificationColor& textColor,
                              const NotificationColor& background, std::int16_t) override {
    std::lock_guard hold(mutex);
    // An empty text is dropped before anything is stored, so the three vectors keep equal lengths
    // and the test can count just the real messages.
    if (text.empty()) return 0;
    texts.push_back(text);
    textColors.push_back(textColor);
    backgrounds.push_back(background);
    return 0;
  }
};

struct UserMessagesTest : ::testing::Test {
  yului::harness::UiPump pump;
  Receiver receiver;
  // TearDown runs before the fixture's members are destroyed, so the queue is gone before the
  // receiver it was started with.
  void TearDown() override { CUserNotification::Destroy(); }
};

TEST_F(UserMessagesTest, EachEntryIsShownAndPostedAsAnOrdinaryMessage) {
  CUserNotification* queue = CUserNotification::Get();
  ASSERT_EQ(queue->Start(&receiver), 0);
  ASSERT_TRUE(pump.Clock().WaitForPendingTimers(1));
  boost::intrusive_ptr<UserMessages> dialog(new UserMessages(DialogSupplier()));
  ASSERT_EQ(dialog->GetMessages().size(), 34u);
  // The order matters twice: the script chooses the entries in this order, and the received texts
  // are later compared with the table by index.
  struct {
    int entry;
    std::u16string text;
  } cases[] = {
      {0, u"Clip spawned from \"^1\" due to a discontinuity in the HDV video stream."},
      {14, u"Still captured to: <SomeFileName>"},
      {29, u"Warning: Disk space below <SomeNumber> MB."},
      {30, u"Disk Full! Disk space below Stop threshold. <SomeNumber> MB remaining."},
      {31, u"The clip cannot be played while generating alerts and audio peaks."},
  };
  yului::harness::DialogScript script;
  // This has to be registered before RunModal, which blocks until the script closes the dialog. A
  // failed ASSERT inside the lambda leaves just the lambda, not the test.
  script.Answer("UserMessages", [&](yului::ui::OS_Dialog&) {
    auto popup = boost::intrusive_ptr<yului::controls::UI_Popup>(
        dynamic_cast<yului::controls::UI_Popup*>(dialog->UI_ChildGetFromID("ID_POPUP_MESSAGE").get()));
    auto text = boost::intrusive_ptr<yului::controls::UI_StaticText>(
        dynamic_cast<yului::controls::UI_StaticText*>(dialog->UI_ChildGetFromID("ID_TEXT_MESSAGE").get()));
    ASSERT_TRUE(popup && text);
    // GetMessages holds 34 entries but the popup offers 32, labelled up to 31, so case 31 is the
    // last one that can be chosen.
    ASSERT_EQ(popup->GetItems().size(), 32u);
    EXPECT_EQ(popup->GetItems().back(), u"31");
    for (const auto& c : cases) {
      popup->SetValue(c.entry);
      popup->SendControlMessages();
      EXPECT_EQ(text->GetValue(), c.text) << c.entry;
    }
    dialog->GetOkButton()->SendControlMessages();  // OK closes it
  });
  dialog->SetOkButtonOnFocus(true);
  EXPECT_EQ(dialog->RunModal(), yului::ui::UI_DialogViewContainer::kOK);

  // The status-line thread hands them over one a cycle, each in the
  // ordinary colours.
  for (int cycle = 0; cycle < 8; ++cycle) {
    // Five messages at one a cycle need five cycles; the loop runs eight, so a message posted
    // twice would show up in the count below.
    pump.Clock().Advance(CUserNotification::kCycleMs * 1000);
    ASSERT_TRUE(pump.Clock().WaitForPendingTimers(1));
  }
  std::lock_guard hold(receiver.mutex);
  // An ASSERT rather than an EXPECT, because the loop below indexes five elements of each vector.
  ASSERT_EQ(receiver.texts.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(receiver.texts[i], cases[i].text);
    EXPECT_EQ(receiver.textColors[i], CUserNotification::ThemeColor(305));
    EXPECT_EQ(receiver.backgrounds[i], CUserNotification::ThemeColor(277));
  }
}

TEST_F(UserMessagesTest, ALayoutWithoutThePopupStillOpens) {
  std::span<const std::uint8_t> original = base::ResourceTable::Get().Find("xml", "UserMessages");
  // The table is handed a pointer and a length, so the string is static to keep its bytes in place
  // after the test returns.
  static const std::string layout = [&] {
    std::string text(original.begin(), original.end());
    std::size_t at = text.find("ID_POPUP_MESSAGE");
    // Both ids are 16 characters long, so nothing else in the layout shifts. Were the id absent,
    // find would give npos and replace would throw.
    return text.replace(at, 16, "ID_POPUP_OTHER__");
  }();
  base::ResourceTable::Get().Add("xml", "UserMessages",
                                 {reinterpret_cast<const std::uint8_t*>(layout.data()), layout.size()});
  boost::intrusive_ptr<UserMessages> dialog(new UserMessages(DialogSupplier()));
  // The original layout goes back at once, so other users of the table are not affected. The
  // dialog must have read the changed one in its constructor, since ID_POPUP_OTHER__ is found in
  // it below.
  base::ResourceTable::Get().Add("xml", "UserMessages", original);
  yului::harness::DialogScript script;
  script.AnswerOK("UserMessages");
  dialog->RunModal();
  EXPECT_EQ(dialog->GetMessages().size(), 34u);
  auto other = dynamic_cast<yului::controls::UI_Popup*>(dialog->UI_ChildGetFromID("ID_POPUP_OTHER__").get());
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->GetItems().empty());
}

}  // namespace
}  // namespace kelvra::ui
