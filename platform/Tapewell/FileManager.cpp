/*
 * Keeps a process-wide count of open files per owner and asks owners to close when the count
 * passes a cap. The static functions at the end forward to one shared Book, whose mutex guards the
 * registrations, the count and the list of requests under way. Requests run with that mutex
 * released, so an owner can unregister from inside one, and unregistering waits for requests
 * running on other threads.
 */
#include "Tapewell/FileManager.h"

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace YW {

namespace {

std::int32_t DefaultCap() {
  rlimit limit{};
  // A failed query or an unlimited soft limit gives 256; otherwise a limit of 1024 gives 256, and
  // a limit of 3 divides to 0 and is raised to 1.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
  return static_cast<std::int32_t>(std::max<rlim_t>(limit.rlim_cur / 4, 1));
}

struct Registration {
  std::u16string path;
  std::int32_t files = 0;
  std::uint64_t touch = 0;
};

class Book {
 public:
  static Book& Get() {
    static Book book;
    return book;
  }

  void Register(IOpenFileOwner* owner, const std::u16string& path, std::int32_t files) {
    std::vector<IOpenFileOwner*> oldest;
    {
      std::lock_guard lock(mutex_);
      Registration& r = owners_[owner];
      // Adds only the difference: an owner going from 3 files to 5 raises the count by 2, while a
      // new entry starts at 0 files. Negative counts are taken as 0.
      open_ += std::max(files, 0) - r.files;
      r = {path, std::max(files, 0), ++clock_};
      if (open_ <= cap_) return;
      for (const auto& [o, reg] : owners_)
        if (o != owner) oldest.push_back(o);
      std::sort(oldest.begin(), oldest.end(),
                [&](IOpenFileOwner* a, IOpenFileOwner* b) { return owners_[a].touch < owners_[b].touch; });
    }
    // The pointers may be stale by now, so Ask looks each one up again before calling it.
    for (IOpenFileOwner* o : oldest) {
      {
        std::lock_guard lock(mutex_);
        if (open_ <= cap_) return;
      }
      Ask(o, [](const Registration&) { return true; });
    }
  }

  void Touch(IOpenFileOwner* owner) {
    std::lock_guard lock(mutex_);
    auto it = owners_.find(owner);
    if (it != owners_.end()) it->second.touch = ++clock_;
  }

  void Unregister(IOpenFileOwner* owner) {
    std::unique_lock lock(mutex_);
    Forget(owner);
    const std::thread::id self = std::this_thread::get_id();
    // The wait releases the mutex so that Ask can take its note out. Calls made by this thread are
    // left out, or an owner unregistering inside its own RequestCloseFile would wait for itself.
    idle_.wait(lock, [&] {
      return std::none_of(calls_.begin(), calls_.end(),
                          [&](const auto& c) { return c.first == owner && c.second != self; });
    });
  }

  std::int32_t TryToClose(const std::u16string& path) {
    std::vector<IOpenFileOwner*> holders;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [o, reg] : owners_)
        if (reg.path == path) holders.push_back(o);
    }
    std::int32_t result = 0;
    // One refusal does not end the loop; the remaining holders are still asked.
    for (IOpenFileOwner* o : holders)
      if (Ask(o, [&](const Registration& r) { return r.path == path; }) < 0) result = -1;
    return result;
  }

  void SetCap(std::int32_t count) {
    // Only stores the cap; owners are asked at the next registration that leaves the count above
    // it.
    std::lock_guard lock(mutex_);
    cap_ = std::max(count, 1);
  }
  std::int32_t Cap() {
    std::lock_guard lock(mutex_);
    return cap_;
  }
  std::int32_t Open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  void Forget(IOpenFileOwner* owner) {
    auto it = owners_.find(owner);
    if (it == owners_.end()) return;
    open_ -= it->second.files;
    owners_.erase(it);
  }

  // Asks `owner` to close, outside the lock, when it is still registered
  // and `still` holds for its registration. An owner that says it closed is
  // forgotten even when it did not unregister itself.
  template <class Still>
  std::int32_t Ask(IOpenFileOwner* owner, Still still) {
    const std::thread::id self = std::this_thread::get_id();
    {
      std::lock_guard lock(mutex_);
      auto it = owners_.find(owner);
      if (it == owners_.end() || !still(it->second)) return 0;
      // Noted under the same lock as the lookup, so Unregister either removes the owner first or
      // sees this call and waits.
      calls_.emplace_back(owner, self);
    }
    const std::int32_t answer = owner->RequestCloseFile(0);
    {
      std::lock_guard lock(mutex_);
      calls_.erase(std::find(calls_.begin(), calls_.end(), std::make_pair(owner, self)));
      // Does nothing when the owner already unregistered itself, so its files are not subtracted
      // twice.
      if (answer >= 0) Forget(owner);
    }
    idle_.notify_all();
    return answer;
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<IOpenFileOwner*, Registration> owners_;
  std::vector<std::pair<IOpenFileOwner*, std::thread::id>> calls_;
  // The sum of `files` over all registrations.
  std::int32_t open_ = 0;
  std::int32_t cap_ = DefaultCap();
  std::uint64_t clock_ = 0;
};

}  // namespace

void FileManager::RegisterOpenFile(IOpenFileOwner* owner, const std::u16string& path, std::int32_t,
                                   std::int32_t fileCount) {
  if (owner != nullptr) Book::Get().Register(owner, path, fileCount);
}
void FileManager::TouchOpenFile(IOpenFileOwner* owner) { Book::Get().Touch(owner); }
void FileManager::UnregisterOpenFile(IOpenFileOwner* owner) { Book::Get().Unregister(owner); }
std::int32_t FileManager::TryToCloseFileWithoutBlocking(const std::u16string& path) {
  return Book::Get().TryToClose(path);
}
void FileManager::SetMaxOpenFiles(std::int32_t count) { Book::Get().SetCap(count); }
std::int32_t FileManager::GetMaxOpenFiles() { return Book::Get().Cap(); }
std::int32_t FileManager::GetOpenFileCount() { return Book::Get().Open(); }

}  // namespace YW
