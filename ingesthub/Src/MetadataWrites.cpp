#include "MetadataWrites.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "CVM/CVM.h"
#include "Importer/MetadataFileUse.h"
#include "IngesthubInitialize.h"
#include "KWBMessaging/AsyncCall.h"
#include "Sprigwell/SDKString.h"
#include "Stackroot/Backend.h"
#include "Tapewell/FileManager.h"
#include "base/Clock.h"
#include "xmp/XMP.h"
#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"
#include "yulcore/XercesRuntime.h"

namespace ingesthub {
namespace {

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kMissing = static_cast<std::int32_t>(0xA00F0003u);
constexpr std::int32_t kNoMemory = static_cast<std::int32_t>(0xA00F0006u);
constexpr std::int32_t kChangedSinceRead = static_cast<std::int32_t>(0xA00F0009u);
constexpr std::int32_t kInconsistent = static_cast<std::int32_t>(0xA0070077u);
constexpr std::int64_t kRetryMilliseconds = 10000;
// Read with the format's own handler, scanning little; update the same way.
constexpr XMP_OptionBits kReadFlags =
    kXMPFiles_OpenForRead | kXMPFiles_OpenUseSmartHandler | kXMPFiles_OpenLimitedScanning;
constexpr XMP_OptionBits kUpdateFlags =
    kXMPFiles_OpenForUpdate | kXMPFiles_OpenUseSmartHandler | kXMPFiles_OpenLimitedScanning;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr std::uint64_t kEpochDifference = 11644473600ull;

struct PendingMetadataWrite {
  std::u16string path;
  std::string packet;
  MetadataWriteCompletion completion;
  std::int32_t attempts = 0;
  std::int32_t retryLimit = -1;
  std::uint64_t knownModTime = 0;
  bool abandoned = false;
};
using WriteTable = std::map<std::u16string, std::unique_ptr<PendingMetadataWrite>>;

// Everything below is guarded by QV::MetadataMutex().
std::map<std::u16string, std::string> sMetadataOverlay;
std::map<std::u16string, std::uint64_t> sMetadataModTimes;
WriteTable sPendingMetadataWrites;
yulcore::threads::AsyncThreadedExecutorPtr sMetadataWriteExecutor;
// A run is posted and has not started.
bool sMetadataWriteScheduled = false;
// The time-out after which a write that could not be done is tried again.
// A file's last use ending does not wait for it, and a run that leaves
// nothing to write ends it, so no timer outlives the writes it is for. Its
// callback never takes the lock, so it may be destroyed under it (destroying
// it waits for a callback under way).
std::unique_ptr<base::Timeout> sMetadataRetry;
// A file's last use ended since the running write task took the queued
// writes out of the table: the release found nothing queued, so the task
// itself posts its next run at once instead of leaving the write it could
// not make to the retry.
bool sMetadataFileReleased = false;
std::function<yulcore::threads::AsyncThreadedExecutorPtr()> sExecutorMaker;

using Hold = std::lock_guard<std::recursive_mutex>;

ReadMetadataFromPathFunction readHook = nullptr;

struct FileFacts {
  bool exists = false;
  bool regular = false;
  bool writable = false;  // the owner may write it (not read-only)
  std::uint64_t time = 0;
  std::time_t seconds = 0;
};

FileFacts Facts(const std::string& path) {
  FileFacts facts;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.regular = S_ISREG(st.st_mode);
  facts.writable = (st.st_mode & S_IWUSR) != 0;
  facts.seconds = st.st_mtim.tv_sec;
  facts.time = (static_cast<std::uint64_t>(st.st_mtim.tv_sec) + kEpochDifference) * 10000000ull +
               static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
  return facts;
}

// The local date of a modification, 30 s before it: a packet saved in the
// moment the file was written still counts as describing it.
XMP_DateTime ModDate(std::time_t seconds) {
  const std::time_t earlier = seconds - 30;
  std::tm local{};
  ::localtime_r(&earlier, &local);
  XMP_DateTime date;
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  date.hour = local.tm_hour;
  date.minute = local.tm_min;
  date.second = local.tm_sec;
  date.hasDate = date.hasTime = date.hasTimeZone = 1;
  const long offset = local.tm_gmtoff / 60;
  date.tzSign = offset > 0 ? kXMP_TimeEastOfUTC : offset < 0 ? kXMP_TimeWestOfUTC : kXMP_TimeIsUTC;
  date.tzHour = static_cast<XMP_Int32>((offset < 0 ? -offset : offset) / 60);
  date.tzMinute = static_cast<XMP_Int32>((offset < 0 ? -offset : offset) % 60);
  return date;
}

bool InTheFuture(const XMP_DateTime& date) {
  XMP_DateTime now;
  SXMPUtils::CurrentDateTime(&now);
  return SXMPUtils::CompareDateTime(date, now) > 0;
}

std::string SidecarPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + ".xmp";
}

void Complete(PendingMetadataWrite& write, std::int32_t result) {
  if (!write.completion) return;
  KWB::AsyncCallFromMainThread([completion = std::move(write.completion), result] { completion(result); });
  write.completion = nullptr;
}

void RunWrites(bool retry);

// Under the lock: the write task runs next (or, for a retry, after the
// delay), unless such a run is already posted.
void Schedule(std::int64_t delay) {
  if (!sMetadataWriteExecutor) return;
  if (delay > 0) {
    if (sMetadataWriteScheduled || sMetadataRetry) return;
    std::weak_ptr<yulcore::threads::AsyncThreadedExecutor> executor = sMetadataWriteExecutor;
    sMetadataRetry = std::make_unique<base::Timeout>(delay * 1000, [executor] {
      if (auto writes = executor.lock()) writes->Post([] { RunWrites(true); }, 0);
    });
  } else {
    if (sMetadataWriteScheduled) return;
    sMetadataWriteScheduled = true;
    sMetadataWriteExecutor->Post([] { RunWrites(false); }, 0);
  }
}

// Puts the packet into the file; the file update runs without the lock.
std::int32_t Write(PendingMetadataWrite& write) {
  const std::string path = yulcore::ToUTF8(write.path);
  std::int32_t result = kFailed;
  try {
    SXMPMeta meta(write.packet.data(), static_cast<XMP_StringLen>(write.packet.size()));
    SXMPDocOps doc;
    doc.OpenXMP(&meta, "", path.c_str());
    doc.NoteChange("/metadata");
    doc.PrepareForSave("");
    const FileFacts facts = Facts(path);
    if (!facts.exists || !facts.regular || !facts.writable) {
      write.abandoned = true;
      return kMissing;
    }
    SXMPFiles file;
    if (!file.OpenFile(path, kXMP_UnknownFile, kUpdateFlags))
      throw XMP_Error(kXMPErr_NoFileHandler, "The file does not open for an update");
    file.PutXMP(meta);
    file.CloseFile();
    result = 0;
  } catch (const XMP_Error& error) {
    // Only a failure outside the toolkit (the disk, a lock) may pass.
    if (error.GetID() != kXMPErr_ExternalFailure) write.retryLimit = 0;
    result = kFailed;
  } catch (...) {
    write.retryLimit = 0;
    result = kFailed;
  }
  ++write.attempts;
  return result;
}

std::int32_t Attempt(PendingMetadataWrite& write, bool askOwners = true) {
  if (write.knownModTime != 0) {
    std::uint64_t now = 0;
    GetMetadataModificationTime(write.path, true, &now, nullptr);
    if (now > write.knownModTime) {
      write.retryLimit = 0;
      write.abandoned = true;
      return kChangedSinceRead;
    }
  }
  std::int32_t result = askOwners ? YW::FileManager::TryToCloseFileWithoutBlocking(write.path) : 0;
  if (result < 0) return result;
  result = QV::BeginMetadataFileWrite(write.path);
  if (result < 0) return result;
  result = Write(write);
  QV::EndMetadataFileWrite();
  return result;
}

bool Finished(const PendingMetadataWrite& write, std::int32_t result) {
  return result >= 0 || write.abandoned || (write.retryLimit >= 0 && write.attempts > write.retryLimit);
}

void RunWrites(bool retry) {
  WriteTable local;
  std::unique_ptr<base::Timeout> fired, unneeded;
  {
    Hold hold(QV::MetadataMutex());
    local.swap(sPendingMetadataWrites);
    sMetadataFileReleased = false;
    if (retry) {
      fired = std::move(sMetadataRetry);
    } else {
      sMetadataWriteScheduled = false;
    }
  }
  fired.reset();
  std::vector<std::unique_ptr<PendingMetadataWrite>> finished;
  for (auto it = local.begin(); it != local.end();) {
    const std::int32_t result = Attempt(*it->second);
    if (Finished(*it->second, result)) {
      Complete(*it->second, result);
      finished.push_back(std::move(it->second));
      it = local.erase(it);
    } else {
      ++it;
    }
  }
  Hold hold(QV::MetadataMutex());
  for (const auto& write : finished) {
    if (sPendingMetadataWrites.count(write->path) != 0) continue;
    sMetadataOverlay.erase(write->path);
    sMetadataModTimes.erase(write->path);
  }
  for (auto& [path, write] : local) {
    if (sPendingMetadataWrites.count(path) != 0) {
      Complete(*write, kFailed);
    } else {
      sPendingMetadataWrites[path] = std::move(write);
    }
  }
  if (sPendingMetadataWrites.empty() || sMetadataFileReleased) unneeded = std::move(sMetadataRetry);
  if (!sPendingMetadataWrites.empty()) Schedule(sMetadataFileReleased ? 0 : kRetryMilliseconds);
}

// The last period of use of a file ended: a write waiting for it goes now,
// and the retry it waited for is not needed any more (the run sets a new one
// if a write is still left).
void FileReleased(const std::u16string&) {
  sMetadataFileReleased = true;
  if (sPendingMetadataWrites.empty()) return;
  Schedule(0);
  sMetadataRetry.reset();
}

bool MayWriteFiles() { return CVM::GetApplicationType() != 1 || !CVM::GetIsHeadless(); }

// Ends the writer: a run under way finishes and puts back what it could not
// write, no run starts after it, and each write still queued gets one last
// attempt here, so nothing a crew logged goes without a word. `tell` runs
// the completions; at the end of the process there is nobody left to tell,
// and no file's owner is asked to close it then (their plug-ins may be
// going already).
void StopWriter(bool tell) {
  yulcore::threads::AsyncThreadedExecutorPtr last;
  std::unique_ptr<base::Timeout> retry;
  {
    Hold hold(QV::MetadataMutex());
    last = std::move(sMetadataWriteExecutor);
    sMetadataWriteExecutor.reset();
    sMetadataWriteScheduled = false;
    retry = std::move(sMetadataRetry);
  }
  retry.reset();
  if (last) last->Stop();
  WriteTable left;
  {
    Hold hold(QV::MetadataMutex());
    left.swap(sPendingMetadataWrites);
  }
  for (auto& [path, write] : left) {
    if (!tell) write->completion = nullptr;
    Complete(*write, Attempt(*write, tell));
  }
  Hold hold(QV::MetadataMutex());
  for (const auto& [path, write] : left) {
    if (sPendingMetadataWrites.count(path) != 0) continue;
    sMetadataOverlay.erase(path);
    sMetadataModTimes.erase(path);
  }
}

// A process that ends without the last stop (a test program, a tool that
// never stops the library) must not leave the writer running into the
// tables, the file-use table or the file manager while they are destroyed.
// Registered when the first writer is made, after every table it touches
// exists, so it runs before any of them is destroyed.
void StopWriterAtExit() { StopWriter(false); }

}  // namespace

bool CanWriteMetadataToFile(const std::u16string& path) {
  try {
    const XMP_FileFormat format = SXMPFiles::CheckFileFormat(yulcore::ToUTF8(path).c_str());
    if (format == kXMP_UnknownFile) return false;
    XMP_OptionBits flags = 0;
    return SXMPFiles::GetFormatInfo(format, &flags);
  } catch (...) {
    return false;
  }
}

void GetMetadataModificationTime(const std::u16string& path, bool preferSidecar, std::uint64_t* modTime,
                                 XMP_DateTime* modDate) {
  const std::string media = yulcore::ToUTF8(path);
  const FileFacts file = Facts(media);
  std::uint64_t time = file.exists ? file.time : 0;
  XMP_DateTime date = file.exists ? ModDate(file.seconds) : XMP_DateTime{};
  if (time != 0 && InTheFuture(date)) time = 0;
  const FileFacts sidecar = Facts(SidecarPath(media));
  if (sidecar.exists && sidecar.regular) {
    const XMP_DateTime sidecarDate = ModDate(sidecar.seconds);
    if (!InTheFuture(sidecarDate) && (preferSidecar || sidecar.time > time)) {
      time = sidecar.time;
      date = sidecarDate;
    }
  }
  if (modTime != nullptr) *modTime = time;
  if (modDate != nullptr) *modDate = date;
}

std::int32_t ReadMetadataFromPathDefault(const std::u16string& path, bool allowWrite, YW::BinaryData& packet,
                                         bool* canWrite, bool* contentStale) {
  Hold hold(QV::MetadataMutex());
  const auto overlay = sMetadataOverlay.find(path);
  if (overlay != sMetadataOverlay.end()) {
    const auto known = sMetadataModTimes.find(path);
    std::uint64_t now = 0;
    if (known != sMetadataModTimes.end()) GetMetadataModificationTime(path, true, &now, nullptr);
    if (known == sMetadataModTimes.end() || known->second >= now) {
      packet = YW::BinaryData(overlay->second.data(), static_cast<std::int32_t>(overlay->second.size()));
      if (canWrite != nullptr) *canWrite = CanWriteMetadataToFile(path);
      if (contentStale != nullptr) *contentStale = false;
      return 0;
    }
  }

  const std::string utf8 = yulcore::ToUTF8(path);
  std::int32_t result = 0;
  bool writable = false;
  bool opened = false;
  SXMPMeta meta;
  try {
    SXMPFiles file;
    if (file.OpenFile(utf8, kXMP_UnknownFile, kReadFlags)) {
      opened = true;
      file.GetXMP(&meta);
      XMP_OptionBits handler = 0;
      file.GetFileInfo(nullptr, nullptr, nullptr, &handler);
      // A file the writer would refuse (a format the toolkit does not
      // know) is not offered for writing either.
      writable = (handler & kXMPFiles_CanInjectXMP) != 0 && (handler & kXMPFiles_CanExpand) != 0 &&
                 MayWriteFiles() && CanWriteMetadataToFile(path);
      file.CloseFile();
    }
  } catch (const XMP_Error& error) {
    if (error.GetID() == kXMPErr_BadFileFormat) {
      const std::size_t slash = path.find_last_of(u'/');
      std::u16string text = yulcore::config::Localize(
          "$$$/Corebay/Velmire/ingesthub/InconsistentFileError=File importer detected an inconsistency in "
          "the file structure of %1.  Reading and writing this file's metadata (XMP) has been disabled.");
      const std::size_t mark = text.find(u"%1");
      if (mark != std::u16string::npos)
        text.replace(mark, 2, slash == std::u16string::npos ? path : path.substr(slash + 1));
      QV::SDKErrors::SetSDKWarningString(text);
      result = kInconsistent;
    }
  } catch (...) {
    // Whatever was read stands.
  }
  const FileFacts facts = Facts(utf8);
  if (!writable || !facts.writable) allowWrite = false;
  if (canWrite != nullptr) *canWrite = writable;
  if (result < 0) return result;
  // A file that cannot be read gives no packet at all.
  if (!opened) {
    packet = YW::BinaryData();
    if (contentStale != nullptr) *contentStale = false;
    return kFailed;
  }

  std::uint64_t modTime = 0;
  XMP_DateTime modDate;
  GetMetadataModificationTime(path, false, &modTime, &modDate);
  bool mustWrite = false;
  bool dirty = false;
  try {
    SXMPDocOps doc;
    doc.OpenXMP(&meta, "", utf8.c_str(), modTime != 0 ? &modDate : nullptr);
    dirty = doc.IsDirty();
    std::string documentID;
    meta.GetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", &documentID, nullptr);
    if ((documentID.empty() || dirty) && allowWrite) {
      doc.EnsureIDsExist(0);
      doc.NoteChange("/metadata");
      if (dirty) doc.NoteChange("/content");
      doc.PrepareForSave("", 0);
      mustWrite = true;
      dirty = false;
    }
  } catch (...) {
    // The packet goes out as it was read.
  }
  if (contentStale != nullptr) *contentStale = dirty;
  std::string bytes;
  try {
    meta.SerializeToBuffer(&bytes);
  } catch (...) {
    bytes.clear();
  }
  packet = YW::BinaryData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  if (bytes.empty()) return kFailed;
  if (mustWrite) {
    if (writable && Facts(utf8).writable) return QueueMetadataWrite(path, bytes, false, nullptr, -1, modTime);
    return kFailed;
  }
  return result;
}

std::int32_t QueueMetadataWrite(const std::u16string& path, const std::string& packet, bool notifyBackEnd,
                                MetadataWriteCompletion completion, std::int32_t retryLimit,
                                std::uint64_t knownModTime) {
  if (!CanWriteMetadataToFile(path)) return kFailed;
  {
    Hold hold(QV::MetadataMutex());
    if (!sMetadataWriteExecutor) {
      sMetadataWriteExecutor =
          sExecutorMaker ? sExecutorMaker()
                         : yulcore::threads::CreateSubExecutor(yulcore::threads::CreateCPUBoundExecutor(), 1);
      if (!sMetadataWriteExecutor) return kFailed;
      QV::SetMetadataFileReleasedHook(FileReleased);
      static const bool stopsAtExit = [] {
        // What a write starts on first use (the file manager's book, the
        // XML parser under the toolkit) is started now, so that it is
        // stopped only after the hook.
        YW::FileManager::GetOpenFileCount();
        yulcore::xml::XercesRuntime::Ensure();
        return std::atexit(StopWriterAtExit) == 0;
      }();
      (void)stopsAtExit;
    }
    std::unique_ptr<PendingMetadataWrite> write;
    try {
      write = std::make_unique<PendingMetadataWrite>();
      write->path = path;
      write->packet = packet;
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
    write->completion = std::move(completion);
    write->retryLimit = retryLimit;
    write->knownModTime = knownModTime;
    sMetadataOverlay[path] = packet;
    auto& slot = sPendingMetadataWrites[path];
    if (slot) Complete(*slot, kFailed);
    slot = std::move(write);
    if (knownModTime == 0)
      sMetadataModTimes.erase(path);
    else
      sMetadataModTimes[path] = knownModTime;
    Schedule(0);
  }
  if (notifyBackEnd) {
    KWB::AsyncCallFromMainThread([path] {
      const auto backend = JQ::GetBackend();
      if (!backend) return;
      if (const auto files = backend->GetFileService()) {
        bool handled = false;
        files->FileChanged(path, &handled);
      }
    });
  }
  return 0;
}

void ShutdownMetadataWrites() { StopWriter(true); }

yulcore::threads::AsyncThreadedExecutorPtr GetMetadataWriteExecutor() {
  Hold hold(QV::MetadataMutex());
  return sMetadataWriteExecutor;
}

void SetMetadataWriteExecutorMakerForTesting(
    std::function<yulcore::threads::AsyncThreadedExecutorPtr()> make) {
  Hold hold(QV::MetadataMutex());
  sExecutorMaker = std::move(make);
}

void FlushPendingMetadataWrites(std::function<void()> callback) {
  if (auto writes = GetMetadataWriteExecutor()) {
    writes->Post([callback = std::move(callback)] { KWB::AsyncCallFromMainThread(callback); }, 0);
  } else {
    KWB::AsyncCallFromMainThread(std::move(callback));
  }
}

std::int32_t ReadMetadataFromPath(const std::u16string& path, bool allowWrite, YW::BinaryData& packet,
                                  bool& canWrite, bool& contentStale) {
  if (ReadMetadataFromPathFunction hook = readHook)
    return hook(path, allowWrite, packet, canWrite, contentStale);
  return ReadMetadataFromPathDefault(path, allowWrite, packet, &canWrite, &contentStale);
}

void SetReadMetadataFromPathFunction(ReadMetadataFromPathFunction function) { readHook = function; }

}  // namespace ingesthub
