#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Source/UI/CUserNotification.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "base/Clock.h"

namespace kelvra::ui {
namespace {

// The status line on the manual clock: each Cycle lets the messaging
// thread run one 100 ms cycle, and the UI shows what it was handed.
class StatusLine : public ::testing::Test, public UserNotificationsUIListener {
 protected:
  void SetUp() override {
    receiver_.Listeners().AddListener(this);
    queue_ = CUserNotification::Get();
  }
  void TearDown() override {
    CUserNotification::Destroy();
    receiver_.Listeners().RemoveListener(this);
  }
  void StartThread() {
    ASSERT_EQ(queue_->Start(&receiver_), 0);
    ASSERT_TRUE(clock_.WaitForPendingTimers(1));  // the first cycle is done
    ShowPending();
  }
  // Runs `count` cycles, the UI's idle pass showing each delivered message.
  void Cycle(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock_.Advance(100'000);
      ASSERT_TRUE(clock_.WaitForPendingTimers(1));
      ++cycle_;
      ShowPending();
    }
  }
  void ShowPending() {
    if (uiRuns_) receiver_.DeliverPending();
  }
  void UserNotificationChanged(UserNotificationReceiver* current) override {
    shown_.push_back({cycle_, std::string(current->Text().begin(), current->Text().end()),
                      current->TextColor(), current->BackgroundColor(), current->Emphasis()});
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& s : shown_) texts.push_back(s.text);
    return texts;
  }

  struct Shown {
    int cycle;
    std::string text;
    NotificationColor textColor, background;
    std::int16_t emphasis;
  };
  base::ManualClock clock_;
  base::ScopedClock useClock_{clock_};
  UserNotificationReceiver receiver_;
  CUserNotification* queue_ = nullptr;
  std::vector<Shown> shown_;
  int cycle_ = 0;
  bool uiRuns_ = true;
};

TEST_F(StatusLine, MessagesFollowEachOtherAfterTheirTimeAndAFlushLeavesTheLast) {
  StartThread();
  for (const char* text : {"one", "two", "three"})
    queue_->PostMessage(std::u16string(text, text + std::strlen(text)), 5, 1, 0, false);
  Cycle(101);
  ASSERT_EQ(Texts(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(shown_[1].cycle - shown_[0].cycle, 50);
  EXPECT_EQ(shown_[2].cycle - shown_[1].cycle, 50);

  shown_.clear();
  for (const char* text : {"a", "b", "c"}) queue_->PostMessage(std::u16string(text, text + 1), 5, 1, 0, true);
  Cycle();
  Cycle(60);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"c"}));
}

TEST_F(StatusLine, QueueClearWaitsForTheMessageAndClearAllDoesNot) {
  StartThread();
  queue_->PostMessage(u"Recording Started", 5, 1, 0, true);
  queue_->QueueClear();
  Cycle(51);
  ASSERT_EQ(Texts(), (std::vector<std::string>{"Recording Started", ""}));
  EXPECT_EQ(shown_[1].cycle - shown_[0].cycle, 50);

  shown_.clear();
  queue_->PostMessage(u"Disk almost full", 5, 2, 2, true);
  queue_->PostMessage(u"queued", 5, 1, 0, false);
  Cycle();
  queue_->ClearAll();
  Cycle();
  Cycle(60);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Disk almost full", ""}));
}

// A running count posted every second but shown for two never falls
// behind, and messages posted after it never hold it back: a newer count
// takes the place of the one still waiting, and each comes with its blank.
// Here a one-second message comes with every count, so more is posted than
// the strip can show; moved to the back with each post, the count would
// wait for as long as the posts went on.
TEST_F(StatusLine, AnUpdateTakesThePlaceOfTheOneOfItsTagStillWaiting) {
  StartThread();
  queue_->PostMessage(u"Recording Started", 4, 1, 0, false);
  queue_->QueueClear();
  int firstCount = -1;
  for (int n = 1; n <= 8; ++n) {
    queue_->PostMessage(u"Buffering", 1, 1, 0, false);
    const std::string text = std::to_string(n) + " frames dropped";
    queue_->PostUpdate("count", std::u16string(text.begin(), text.end()), 2, 2, 2);
    Cycle(10);
    if (firstCount < 0)
      for (const Shown& s : shown_)
        if (s.text.find("frames dropped") != std::string::npos) firstCount = s.cycle;
  }
  ASSERT_GE(firstCount, 0) << "no count shown while they were posted";
  EXPECT_LE(firstCount, 60) << "right after the message that was on the strip and the one posted before it";
  Cycle(300);
  const std::vector<std::string> texts = Texts();
  std::vector<std::string> counts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].find("frames dropped") == std::string::npos) continue;
    counts.push_back(texts[i]);
    EXPECT_TRUE(i + 1 < texts.size() && texts[i + 1].empty()) << texts[i] << " is followed by its blank";
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), "8 frames dropped");
  EXPECT_LT(counts.size(), 8u) << "counts out of date were replaced";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Buffering"), 8) << "other messages keep theirs";
}

// While the UI does not show messages the receiver refuses the next one,
// which goes to the end of the queue: none is lost, and they come in the
// order of their retries once the UI runs again.
TEST_F(StatusLine, ARefusedMessageIsOfferedAgain) {
  StartThread();
  uiRuns_ = false;
  queue_->PostMessage(u"first", 0, 1, 0, false);
  queue_->PostMessage(u"second", 0, 1, 0, false);
  queue_->PostMessage(u"third", 0, 1, 0, false);
  Cycle(5);
  EXPECT_TRUE(shown_.empty());
  uiRuns_ = true;
  Cycle(5);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "third", "second"}));
}

TEST_F(StatusLine, AMessagePostedBeforeStartIsDropped) {
  EXPECT_EQ(queue_->PostMessage(u"too early", 5, 1, 0, false), 0);
  StartThread();
  queue_->PostMessage(u"on time", 1, 1, 0, false);
  Cycle(3);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"on time"}));
}

TEST_F(StatusLine, ColoursByKindAndTheBoldStyle) {
  CUserNotification::SetThemeColors([](int id) {
    return id == 277 ? NotificationColor{0.25f, 0.25f, 0.25f, 1} : NotificationColor{0.9f, 0.9f, 0.9f, 1};
  });
  StartThread();
  const NotificationColor theme277{0.25f, 0.25f, 0.25f, 1}, theme305{0.9f, 0.9f, 0.9f, 1};
  int kinds[] = {1, 2, 3, 7};
  for (int kind : kinds)
    queue_->PostMessage(u"m", 0, kind, static_cast<std::int8_t>(kind == 2 ? 2 : 0), false);
  Cycle(5);
  CUserNotification::SetThemeColors(nullptr);
  ASSERT_EQ(shown_.size(), 4u);
  EXPECT_EQ(shown_[0].background, theme277);
  EXPECT_EQ(shown_[0].textColor, theme305);
  EXPECT_EQ(shown_[1].background, (NotificationColor{1.0f, 0.1f, 0.1f, 1.0f}));
  EXPECT_EQ(shown_[1].textColor, theme305);
  EXPECT_EQ(shown_[2].background, (NotificationColor{220 / 255.0f, 195 / 255.0f, 110 / 255.0f, 1.0f}));
  EXPECT_EQ(shown_[2].textColor, (NotificationColor{0, 0, 0, 1}));
  EXPECT_EQ(shown_[3].background, shown_[0].background) << "any other kind looks like kind 1";
  EXPECT_EQ(shown_[3].textColor, shown_[0].textColor);
  EXPECT_STREQ(NotificationFontStyle(shown_[1].emphasis), "Bold");
  EXPECT_STREQ(NotificationFontStyle(1), "Normal");
  EXPECT_STREQ(NotificationFontStyle(0), "Normal");
}

}  // namespace
}  // namespace kelvra::ui
