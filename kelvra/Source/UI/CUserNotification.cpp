/*
 * Queues short status messages and delivers them to a receiver from one worker thread. PostMessage
 * and PostUpdate build a record with its colours and pass it to Post, which queues it under lock_;
 * Run takes records from the front under the same lock. Start has to succeed first, since Post
 * drops everything until running_ is set. The theme colours have a lock of their own, shared by
 * the whole process.
 */
#include "Source/UI/CUserNotification.h"

#include <cstdio>
#include <cstring>

#include "com/Result.h"
#include "yului/ui/Theme.h"

namespace kelvra::ui {

namespace {

CUserNotification*& Instance() {
  static CUserNotification* instance = nullptr;
  return instance;
}

qd::os::CriticalSection& ThemeLock() {
  // Never deleted, so the lock stays valid while static objects are destroyed at exit.
  static auto* lock = new qd::os::CriticalSection;
  return *lock;
}

CUserNotification::ThemeColors& Theme() {
  static CUserNotification::ThemeColors colors;
  return colors;
}

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace

CUserNotification* CUserNotification::Get() {
  if (Instance() == nullptr) Instance() = new CUserNotification();
  return Instance();
}

void CUserNotification::Destroy() {
  delete Instance();
  Instance() = nullptr;
}

CUserNotification::~CUserNotification() {
  // Set before the wake, so the loop sees it as soon as its sleep ends. The thread uses the queue,
  // the lock and both events, so it must have ended before they go; calling this from the
  // receiver's callback would make the thread wait for itself.
  stop_ = true;
  wake_.Set();
  if (thread_ != nullptr) {
    thread_->Wait(kInfinite);
    thread_->Release();
  }
  started_.Close();
  wake_.Close();
}

void CUserNotification::SetThemeColors(ThemeColors colors) {
  qd::os::CriticalSectionLock hold(ThemeLock());
  Theme() = std::move(colors);
}

NotificationColor CUserNotification::ThemeColor(int id) {
  {
    qd::os::CriticalSectionLock hold(ThemeLock());
    // Called with the lock held, so SetThemeColors cannot replace the function while it runs.
    if (Theme()) return Theme()(id);
  }
  const yului::ui::UI_Color c = yului::ui::GetColor(id);
  return {c.red, c.green, c.blue, c.alpha};
}

std::int32_t CUserNotification::Start(UserNotification_MessageReceiver* receiver) {
  receiver_ = receiver;
  thread_ = qd::os::Thread::Create(this, "QDUser Messaging Thread");
  if (thread_ == nullptr) return startStatus_ = static_cast<std::int32_t>(0x8007000E);
  thread_->SetPriority(3);
  if (thread_->Start() < 0) {
    thread_->Release();
    thread_ = nullptr;
    return startStatus_ = com::E_FAIL;
  }
  // The thread reports its start before its first cycle.
  started_.Wait(kInfinite);
  // Run stores 0 before it sets started_, so this reads the thread's own status and not the
  // initial -1. Each failure path clears thread_, which leaves the destructor nothing to wait for.
  const std::int32_t status = startStatus_;
  if (status < 0) {
    thread_->Wait(kInfinite);
    thread_->Release();
    thread_ = nullptr;
    return status;
  }
  running_ = true;
  return status;
}

CUserNotification::Record CUserNotification::MakeRecord(const std::u16string& text, double seconds, int kind,
                                                        std::int8_t emphasis) {
  Record record;
  record.text = text;
  record.emphasis = emphasis;
  record.seconds = seconds;
  if (kind == kError) {
    record.background = {1.0f, 0.1f, 0.1f, 1.0f};
    record.textColor = ThemeColor(305);
  } else if (kind == kCaution) {
    record.background = {220.0f / 255.0f, 195.0f / 255.0f, 110.0f / 255.0f, 1.0f};
    record.textColor = {0, 0, 0, 1.0f};
  } else {
    // Any kind other than kError and kCaution ends up here. Theme colours are looked up when the
    // message is posted, so a later theme change does not alter a queued one.
    record.background = ThemeColor(277);
    record.textColor = ThemeColor(305);
  }
  return record;
}

std::int32_t CUserNotification::Post(Record record, bool flush) {
  if (!running_) return 0;
  qd::os::CriticalSectionLock hold(lock_);
  if (flush) {
    queue_.clear();
    // Ends the current message's time, so the next cycle can deliver the flushing one without
    // waiting.
    remaining_ = 0;
  }
  if (record.tag != nullptr) {
    // The newer value takes the waiting one's place: moved to the back each
    // time, a value posted more often than the messages ahead of it are
    // shown would never come to the front.
    for (Record& waiting : queue_) {
      if (waiting.tag == nullptr || std::strcmp(waiting.tag, record.tag) != 0) continue;
      waiting = std::move(record);
      return 0;
    }
    queue_.push_back(std::move(record));
    // The blank lasts 0 seconds and so holds up nothing behind it. It is added only with a new
    // entry; a replacement above takes over the old place and adds no second blank.
    queue_.push_back(MakeRecord(u"", 0, kOrdinary, 0));
    return 0;
  }
  queue_.push_back(std::move(record));
  return 0;
}

std::int32_t CUserNotification::PostMessage(const std::u16string& text, double seconds, int kind,
                                            std::int8_t emphasis, bool flush) {
  return Post(MakeRecord(text, seconds, kind, emphasis), flush);
}

std::int32_t CUserNotification::PostUpdate(const char* tag, const std::u16string& text, double seconds,
                                           int kind, std::int8_t emphasis) {
  Record record = MakeRecord(text, seconds, kind, emphasis);
  // Only the pointer is kept, so the tag's characters must outlive the queued record. Post
  // compares tags by content, so equal strings at different addresses match.
  record.tag = tag;
  return Post(std::move(record), false);
}

int CUserNotification::Run() {
  startStatus_ = 0;
  started_.Set();
  while (!stop_) {
    {
      // One cycle's work under the lock, the delivery included, so a flush
      // never falls between taking a record and putting a refused one back.
      qd::os::CriticalSectionLock hold(lock_);
      if (!queue_.empty()) {
        if (remaining_ <= 0) {
          Record record = std::move(queue_.front());
          queue_.pop_front();
          // A refusal leaves remaining_ as it was, so the next cycle goes straight on to the
          // record now in front. Posting threads wait for lock_ while the receiver runs.
          if (receiver_ == nullptr || receiver_->ReceiveMessage(record.text, record.textColor,
                                                                record.background, record.emphasis) < 0) {
            queue_.push_back(std::move(record));  // offered again in a later cycle
          } else {
            // With more messages waiting, 0.25 s gives 250; this cycle and the next two each take
            // off 100, ending at -50, and the fourth delivers the next message. Times thus round
            // up to whole cycles.
            remaining_ = static_cast<std::int32_t>(record.seconds * 1000.0);
          }
        }
        if (remaining_ > 0) remaining_ -= static_cast<std::int32_t>(kCycleMs);
      }
    }
    wake_.Wait(kCycleMs);  // the process clock's 100 ms, or until stopped
  }
  std::fputs("UserNotification thread exiting...\n", stdout);
  return 0;
}

}  // namespace kelvra::ui
