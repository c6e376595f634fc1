/*
 * Lets one plug-in file stay open while it is used and be shut while it is not. quietCount_
 * carries the state: negative means quieted or being quieted, zero open and idle, positive the
 * number of periods of use now running. UnquietPeriodBegin reopens a quieted file and raises the
 * count, UnquietPeriodEnd lowers it, and QuietSynchronous waits for it to reach zero before asking
 * the plug-in to let go. The memory cache and the recently-used list can both ask for such a
 * quiet. Initialize has to come before Open, because the calls go through module_.
 */
#include "Importer/ImporterInstance.h"

#include <cmath>
#include <cstring>
#include <list>
#include <numeric>
#include <thread>
#include <utility>

#include "Heapwell/Heapwell.h"
#include "Hookwell/PluginGuard.h"
#include "Importer/Importer.h"
#include "Importer/ImporterModule.h"
#include "Importer/MetadataFileUse.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/PathUtils.h"
#include "Sprigwell/MemoryResourceCache.h"
#include "UTCTime.h"
#include "base/FaultGuard.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

// Both codes have the top bit set, so they are negative as signed words and fail the callers' `<
// 0` tests.
constexpr std::int32_t kFileInUse = static_cast<std::int32_t>(0xA00F0009u);
constexpr std::int32_t kTimedOut = static_cast<std::int32_t>(0xA00F000Bu);

constexpr std::int32_t Sel(ImportSelector selector) { return static_cast<std::int32_t>(selector); }

// The instances that keep files open, used last first. Weak: the list keeps
// no instance alive, and one may stand in it more than once.
struct RecentlyUsed {
  // Guards `instances` alone. It is held for changes to the list and not while an evicted instance
  // is being closed.
  KWB::CriticalSection lock;
  std::list<KWB::WeakReference> instances;
};

RecentlyUsed& TheRecentlyUsed() {
  static RecentlyUsed list;
  return list;
}

struct AsyncCall {
  ImporterAsyncEntryFunc entry;
  std::int32_t kind;
  void* importer;
  void* record;
};

std::int32_t RunAsyncEntry(void* context) {
  auto* call = static_cast<AsyncCall*>(context);
  return call->entry(call->kind, call->importer, call->record);
}

int AskAsyncFilter(std::uint32_t code, void* title) {
  return FilterWin32ExceptionThrownWhileCallingPlugin(code, u"Importer",
                                                      *static_cast<const std::u16string*>(title));
}

// The asynchronous importer's entry, guarded like the classic entry point:
// a handled fault comes out as the fault's own answer.
constexpr std::int32_t kAsyncFaulted = -0x7FFF0005;

std::int32_t CallAsyncEntryGuarded(ImporterAsyncEntryFunc entry, std::int32_t kind, void* importer,
                                   void* record, const std::u16string& title) {
  AsyncCall call{entry, kind, importer, record};
  // The const_cast only fits the title through the untyped context pointer; AskAsyncFilter reads
  // it as const again.
  return base::FaultGuard::Call(RunAsyncEntry, &call, AskAsyncFilter, const_cast<std::u16string*>(&title),
                                kAsyncFaulted);
}

// The asynchronous entry's answers in plug-in results.
std::int32_t AsyncAnswerToPluginResult(std::int32_t answer) {
  // Answers other than these pass through unchanged, so the result can go straight to
  // ImporterErrorToKWBResult like that of a classic call.
  switch (answer) {
    case kAsyncFaulted:
      return kImportResult_Fault;
    case 0:
      return 0;
    case 1:
      return 3;
    case 2:
      return kImportResult_Fault;
    case 3:
      return 28;
    default:
      return answer;
  }
}

void PutWord(void* block, std::size_t offset, std::int32_t value) {
  // Copied bytewise because callers pass offsets such as 33 that are not aligned for a 32-bit
  // word.
  std::memcpy(static_cast<std::uint8_t*>(block) + offset, &value, sizeof value);
}

// A frame rate as the plug-ins' time base: `scale` units a second, a frame
// lasting `sampleSize` of them; exact where the reduced fraction fits 32
// bits, else in thousandths of a frame a second. Zero for no rate.
void FrameRateAsTimeBase(const yulmediatypes::FrameRate& rate, std::int32_t* scale,
                         std::int32_t* sampleSize) {
  *scale = *sampleSize = 0;
  const std::int64_t ticks = rate.GetTicksPerFrame();
  if (ticks <= 0) return;
  // Dividing both by their greatest common divisor keeps the ratio exact. Were a second 1000 ticks
  // and a frame 40, the divisor would be 40, the scale 25 and the sample size 1.
  const std::int64_t common = std::gcd(yulmediatypes::kTicksPerSecond, ticks);
  const std::int64_t units = yulmediatypes::kTicksPerSecond / common;
  const std::int64_t frame = ticks / common;
  if (units <= INT32_MAX && frame <= INT32_MAX) {
    *scale = static_cast<std::int32_t>(units);
    *sampleSize = static_cast<std::int32_t>(frame);
    return;
  }
  // A rate of 23.976 frames a second becomes 23976 over 1000. A rate that rounds to no
  // thousandths, or to more than 32 bits hold, leaves both outputs at zero.
  const double thousandths = std::round(rate.GetFramesPerSecond() * 1000.0);
  if (thousandths < 1 || thousandths > INT32_MAX) return;
  *scale = static_cast<std::int32_t>(thousandths);
  *sampleSize = 1000;
}

}  // namespace

KWB::InterfaceRef<ImporterInstance> ImporterInstance::Create() {
  // The reference block exists before the object, because the constructor stores it in holder_ and
  // both the strong count and the weak references live there. Attach then tells the block which
  // object it stands for.
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* instance = new ImporterInstance(holder);
  holder.Attach(static_cast<KWB::IWeakReferenceCapable*>(instance));
  return KWB::InterfaceRef<ImporterInstance>::Adopt(instance);
}

ImporterInstance::ImporterInstance(KWB::WeakReference holder) : holder_(std::move(holder)) {}

ImporterInstance::~ImporterInstance() {
  Close();
  // Always, even when a quiet has unregistered the file already: a quiet
  // the file manager asked for may still be running on another thread, and
  // unregistering waits for it to end before the instance goes.
  YW::FileManager::UnregisterOpenFile(this);
}

std::int32_t ImporterInstance::AddRef() { return holder_.AddStrong(); }

std::int32_t ImporterInstance::Release() {
  const std::int32_t left = holder_.ReleaseStrong();
  // Nothing may touch a member after this, so the count is returned from a local.
  if (left == 0) delete this;
  return left;
}

std::int32_t ImporterInstance::QueryInterface(const com::GUID& iid, void** object) {
  *object = nullptr;
  // These interfaces all answer with the IWeakReferenceCapable base, the same pointer that Create
  // attached. The casts back from a locked weak reference rely on that base; IOpenFileOwner is a
  // separate one with its own pointer.
  if (iid == kIID_IImporterInstance || iid == kIID_ImporterInstance || iid == KWB::kIID_KWBUnknown ||
      iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else if (iid == YW::kIID_IOpenFileOwner)
    *object = static_cast<YW::IOpenFileOwner*>(this);
  if (*object == nullptr) return KWB::kResult_NoInterface;
  AddRef();
  return 0;
}

void ImporterInstance::Initialize(const KWB::InterfaceRef<ImporterModule>& module, std::int32_t fileType,
                                  bool openThroughModule, std::int32_t openValue) {
  module_ = module;
  fileType_ = fileType;
  openThroughModule_ = openThroughModule;
  openValue_ = openValue;
  // The module's title serves as the path here. Without a module the path stays as it was.
  if (module_) SetPath(module_->GetTitle());
}

void ImporterInstance::SetPath(const std::u16string& path) {
  path_ = path;
  normalizedPath_ = KWB::PathUtils::ToNormalizedPath(path);
}

ImporterFileAccessRecord ImporterInstance::AccessRecord(std::int32_t fileType) {
  // The record borrows the buffer of normalizedPath_, so it must not outlive a SetPath. The file
  // reference in it is a snapshot of this moment.
  return ImporterFileAccessRecord{this, fileType, normalizedPath_.c_str(), fileRef_, nullptr};
}

std::int32_t ImporterInstance::SendOpen(bool reopening) {
  // A module without version 8 support gets no open call, and the open counts as successful with
  // fileRef_ and the private data untouched.
  if (!module_->GetSupportsVersion8()) return 0;
  ImporterOpenRecord record{};
  record.fileinfo = AccessRecord(fileType_);
  record.privatedata = privateData_;
  record.reopen = reopening ? 1 : 0;
  record.openValue = openValue_;
  const std::int32_t answer = module_->OpenFile(&fileRef_, &record);
  if (answer != 0) return Importer::ImporterErrorToKWBResult(answer);
  // Taken over only on success, so a failed reopen leaves the earlier private data in place for
  // the next try or for Close.
  privateData_ = record.privatedata;
  extraMemory_ = record.outExtraMemoryUsage;
  return 0;
}

void ImporterInstance::RegisterOpenFile() {
  // A file reference of -1 stands for no open file, which leaves nothing to count.
  if (fileRef_ == -1) return;
  YW::FileManager::RegisterOpenFile(this, normalizedPath_, 0, fileCount_.load());
  registeredOpenFile_ = true;
}

void ImporterInstance::RegisterExtraMemory() {
  // One cache item at most: a second call does nothing until memoryItemId_ is back at zero.
  if (extraMemory_ == 0 || memoryItemId_ != 0) return;
  // The callback holds a weak reference, so the cache does not keep the instance alive, and a call
  // that comes after its end does nothing.
  KWB::WeakReference weak = holder_;
  // Widened through the unsigned 32-bit type so that a size with the top bit set does not grow by
  // sign extension: -1 counts as 4294967295 bytes, not as nearly 2^64.
  memoryItemId_ = MemoryResourceCache::Instance().AddItem(
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(extraMemory_)), [weak](std::uint32_t) {
        if (auto object = weak.Lock())
          static_cast<ImporterInstance*>(static_cast<KWB::IWeakReferenceCapable*>(object.Get()))
              ->QuietExtraMemoryItem();
      });
}

std::int32_t ImporterInstance::Open(const ModuleOpenArguments& moduleArguments) {
  // Such an instance returns with the module's answer and skips the registrations and the count
  // below.
  if (openThroughModule_)
    return Importer::ImporterErrorToKWBResult(module_->OpenThroughModule(moduleArguments));
  std::int32_t result = 0;
  {
    KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::Open");
    result = SendOpen(false);
    if (result != 0) return result;
  }
  // Called between the two locked blocks because it may evict other instances, and that runs their
  // plug-in calls; this instance's lock need not be held meanwhile.
  AddToMostRecentlyUsed();
  KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::Open");
  RegisterOpenFile();
  RegisterExtraMemory();
  quietCount_.store(0);
  // With no period running yet, the event has to be set, or a quiet before the first use would
  // wait until it timed out.
  idleEvent_.Set();
  return result;
}

std::int32_t ImporterInstance::Reopen(bool reopening) {
  // The module opened this file itself and left no reference here, so there is nothing to send
  // again.
  if (openThroughModule_ && fileRef_ == -1) return 0;
  const std::int32_t result = SendOpen(reopening);
  if (result != 0) return result;
  AddToMostRecentlyUsed();
  RegisterOpenFile();
  return 0;
}

std::int32_t ImporterInstance::UnquietPeriodBegin(std::int32_t value) {
  // Paired with EndMetadataFileUse, which runs either on the failed reopen below or in
  // UnquietPeriodEnd.
  BeginMetadataFileUse(normalizedPath_);
  std::int32_t spins = 1;
  for (;;) {
    std::int32_t count = quietCount_.load();
    if (count < 0) {
      KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::UnquietPeriodBegin");
      // Read again under the lock: another thread may have reopened the file while this one
      // waited, and a second open must not follow.
      count = quietCount_.load();
      if (count < 0) {
        const std::int32_t reopened = Reopen(value != 0);
        if (reopened != 0) {
          quietCount_.fetch_sub(2);
          EndMetadataFileUse(normalizedPath_);
          return reopened;
        }
        RegisterExtraMemory();
        // Stored, not added, because the negative count is a marker and not a number of users. It
        // comes after the reopen, so other threads see a positive count only once the file is
        // open.
        quietCount_.store(1);
      } else {
        // A plain add is enough here, since a quiet turns the count negative only under this same
        // lock.
        quietCount_.fetch_add(1);
      }
      break;
    }
    // The usual path, without the lock. The exchange fails if a quiet has claimed the idle count
    // in between, and the next round then sees the negative value and reopens.
    if (quietCount_.compare_exchange_weak(count, count + 1)) break;
    // Another thread moved the count: back off, yielding once the spins
    // grow long.
    if (spins > 16) {
      // Reached after pauses of 1, 2, 4, 8 and 16 steps, when `spins` has become 32; the sequence
      // then starts again at 1.
      std::this_thread::yield();
      spins = 1;
    } else {
      for (std::int32_t i = 0; i < spins; ++i) __builtin_ia32_pause();
      spins *= 2;
    }
  }
  idleEvent_.Reset();
  if (registeredOpenFile_) YW::FileManager::TouchOpenFile(this);
  if (memoryItemId_ != 0) MemoryResourceCache::Instance().TouchItem(memoryItemId_);
  return ImporterResult::kSuccessNothingDone;
}

std::int32_t ImporterInstance::UnquietPeriodEnd() {
  // Done before the count drops, while this period still keeps a quiet from completing and
  // unregistering the file.
  if (registeredOpenFile_) YW::FileManager::TouchOpenFile(this);
  // fetch_sub returns the old count, so the last of several users, going from 1 to 0, is the one
  // that wakes a waiting quiet.
  if (quietCount_.fetch_sub(1) - 1 == 0) idleEvent_.Set();
  return EndMetadataFileUse(normalizedPath_);
}

std::int32_t ImporterInstance::TestUnquiet(std::int32_t value) {
  // A period opened and ended at once: a quieted file is reopened, and the caller learns whether
  // that worked.
  const std::int32_t result = UnquietPeriodBegin(value);
  if (result >= 0) UnquietPeriodEnd();
  return result;
}

std::int32_t ImporterInstance::QuietIfPossible(void* argument) {
  KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::QuietIfPossible");
  // Already quieted, which answers the request.
  if (quietCount_.load() < 0) return 0;
  std::int32_t idle = 0;
  // Only an idle file is claimed. With a count of 2, say, the exchange fails and the caller gets
  // kFileInUse at once instead of waiting for both users. The claim also sends new users to the
  // locked path of UnquietPeriodBegin, where they wait for this quiet to finish.
  if (!quietCount_.compare_exchange_strong(idle, kQuieting)) return kFileInUse;
  // QuietSynchronous enters the lock again on this thread, so the lock has to allow nested entry.
  return QuietSynchronous(argument, kQuietWaitMilliseconds);
}

std::int32_t ImporterInstance::QuietSynchronous(void*, std::int32_t timeoutMilliseconds) {
  for (int attempt = 0;; ++attempt) {
    // The event can be set while a new user has already raised the count, so the wait is repeated,
    // ten times at most, each with the full timeout.
    if (attempt == 10) return kTimedOut;
    if (!idleEvent_.WaitFor(timeoutMilliseconds)) return kTimedOut;
    lock_.Enter();
    // Another thread finished the quiet first, so the plug-in must not be asked twice.
    if (quietCount_.load() == kQuiet) {
      lock_.Leave();
      return 0;
    }
    std::int32_t idle = 0;
    std::int32_t quieting = kQuieting;
    // Close arrives with an idle count of 0, QuietIfPossible with the kQuieting it has set; either
    // may go on to kQuiet. Any other count means a user came in, and the lock is released so that
    // user can proceed.
    if (quietCount_.compare_exchange_strong(idle, kQuiet) ||
        quietCount_.compare_exchange_strong(quieting, kQuiet))
      break;
    lock_.Leave();
  }
  // Held from here on.
  struct Leave {
    KWB::CriticalSection& lock;
    ~Leave() { lock.Leave(); }
  } leave{lock_};

  if (asyncEntry_.load() != nullptr) {
    // Emptied before the calls, so the next CallAsyncModule creates a fresh asynchronous importer
    // instead of finding this one.
    const ImporterAsyncEntryFunc entry = asyncEntry_.exchange(nullptr);
    void* importer = asyncImporter_.exchange(nullptr);
    const std::u16string title = module_ ? module_->GetTitle() : std::u16string();
    CallAsyncEntryGuarded(entry, 2, importer, nullptr, title);
    CallAsyncEntryGuarded(entry, 4, importer, nullptr, title);
  }
  if (!module_) yulcore::debug::ThrowInputContractViolation("mModule != NULL", "ImporterInstance", __LINE__);
  // Without private data the plug-in is not asked to quiet, and only the registrations below are
  // undone.
  if (privateData_ != nullptr) {
    const std::int32_t answer = module_->CallInstanceSelector(
        nullptr, Sel(ImportSelector::QuietFile), reinterpret_cast<std::intptr_t>(&fileRef_),
        reinterpret_cast<std::intptr_t>(privateData_), {});
    if (answer != 0) {
      // The plug-in kept the file open: the instance stays open and idle,
      // registered as it was, so a later use neither opens nor registers it
      // a second time.
      quietCount_.store(0);
      idleEvent_.Set();
      return Importer::ImporterErrorToKWBResult(answer);
    }
  }
  if (registeredOpenFile_) {
    YW::FileManager::UnregisterOpenFile(this);
    registeredOpenFile_ = false;
  }
  if (memoryItemId_ != 0) {
    // Clearing the id lets RegisterExtraMemory add a new item after a reopen, with the size the
    // plug-in reports then.
    MemoryResourceCache::Instance().RemoveItem(memoryItemId_);
    memoryItemId_ = 0;
    extraMemory_ = 0;
  }
  return ImporterResult::kSuccessNothingDone;
}

void ImporterInstance::QuietExtraMemoryItem() {
  KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::QuietExtraMemoryItem");
  // Kept aside because the members are cleared before the quiet. With the id at zero,
  // QuietSynchronous does not try to remove an item that is already gone.
  const std::int32_t memory = extraMemory_;
  // The cache has forgotten the item already.
  memoryItemId_ = 0;
  extraMemory_ = 0;
  if (QuietIfPossible(nullptr) < 0) {
    // The file is still open and its memory still in use, so the size is put back and registered
    // as a new item.
    extraMemory_ = memory;
    RegisterExtraMemory();
  }
}

std::int32_t ImporterInstance::RequestCloseFile(std::int32_t flag) {
  // TryEnter keeps this from blocking. Reopen can evict others while it holds its own lock, so two
  // instances evicting each other would otherwise wait for each other for good.
  if (flag != 0 || !lock_.TryEnter()) return -1;
  const std::int32_t result = QuietIfPossible(nullptr);
  lock_.Leave();
  return result;
}

std::int32_t ImporterInstance::Close() {
  {
    KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::Close");
    // Without private data there is no clip to close, which also makes a second Close, such as the
    // destructor's after an explicit one, do nothing.
    if (privateData_ == nullptr) return ImporterResult::kSuccessNothingDone;
  }
  QuietSynchronous(nullptr, kQuietWaitMilliseconds);
  // The private data goes under the lock, before the plug-in closes it: a
  // quiet the file manager asks for meanwhile (from the metadata writer's
  // thread) reads it under the same lock, and must not hand the plug-in a
  // clip it is closing. The plug-in is not called under the lock.
  void* closing = nullptr;
  {
    KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::Close");
    closing = std::exchange(privateData_, nullptr);
  }
  // Another thread's Close may have taken the data during the wait; whoever gets it from the
  // exchange makes the single CloseFile call.
  if (closing == nullptr) return ImporterResult::kSuccessNothingDone;
  module_->CallInstanceSelector(nullptr, Sel(ImportSelector::CloseFile),
                                reinterpret_cast<std::intptr_t>(&fileRef_),
                                reinterpret_cast<std::intptr_t>(closing), {});
  return ImporterResult::kSuccessNothingDone;
}

std::int32_t ImporterInstance::CallSelector(std::vector<std::uint8_t>* resultBuffer, std::int32_t selector,
                                            std::intptr_t param, com::GUID client) {
  // Answered here without reaching the plug-in. Opening goes through SendOpen, and trimming
  // through CheckTrim and Trim, which build the file-access record those selectors take.
  if (selector == Sel(ImportSelector::OpenFile) || selector == Sel(ImportSelector::CheckTrim) ||
      selector == Sel(ImportSelector::TrimFile))
    return ImporterResult::kSuccessNothingDone;
  std::int32_t answer = 0;
  try {
    answer = ImporterModule::SelectorIsStatic(selector)
                 ? module_->CallStaticSelector(selector, fileRef_, param)
                 : module_->CallInstanceSelector(resultBuffer, selector, fileRef_, param, client);
  } catch (...) {
    // An exception from the module is turned into an ordinary error answer, so none leaves this
    // method.
    answer = 2;
  }
  return Importer::ImporterErrorToKWBResult(answer);
}

std::int32_t ImporterInstance::UnquietAndCallImportModuleInstance(std::int32_t selector, std::intptr_t param1,
                                                                  std::intptr_t param2, bool useOwnFileRef,
                                                                  std::int32_t unquietValue) {
  if (GetLoadImportersInSeparateProcess())
    yulcore::debug::ThrowInputContractViolation("!ingesthub::GetLoadImportersInSeparateProcess()",
                                                "ImporterInstance", __LINE__);
  // Saving runs under the lock but outside a period of use, so it does not reopen a quieted file.
  if (selector == Sel(ImportSelector::SaveFile)) {
    KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::UnquietAndCallImportModuleInstanceB");
    if (useOwnFileRef) param1 = fileRef_;
    return module_->CallInstanceSelector(nullptr, selector, param1, param2, {});
  }
  // Declared before the lock, so it is destroyed after it: the lock is released first and the
  // period ends last. A failed reopen returns its own code and the plug-in is not called.
  const ImporterInstanceUnquietPeriod period(KWB::InterfaceRef<ImporterInstance>(this), unquietValue);
  if (!period.Succeeded()) return period.Result();
  KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::UnquietAndCallImportModuleInstanceA");
  // Read only now, because the reopen that the period may have caused can have stored a new
  // reference.
  if (useOwnFileRef) param1 = fileRef_;
  return module_->CallInstanceSelector(nullptr, selector, param1, param2, {});
}

std::int32_t ImporterInstance::CallAsyncModule(std::int32_t kind, void* record,
                                               const std::vector<std::uint8_t>* buffer, com::GUID) {
  const ImporterInstanceUnquietPeriod period(KWB::InterfaceRef<ImporterInstance>(this), 0);
  if (!period.Succeeded()) return period.Result();
  // An empty buffer is passed like a missing one, as a null pointer with length 0.
  const std::uint8_t* bytes = buffer != nullptr && !buffer->empty() ? buffer->data() : nullptr;
  const auto length = static_cast<std::int32_t>(bytes != nullptr ? buffer->size() : 0);
  ImporterAsyncEntryFunc entry = asyncEntry_.load();
  if (entry == nullptr) {
    KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::CallAsyncModule");
    // Checked a second time under the lock, so that two threads arriving together create one
    // asynchronous importer between them.
    entry = asyncEntry_.load();
    if (entry == nullptr) {
      ImporterAsyncRecord creation{privateData_, const_cast<std::uint8_t*>(bytes), nullptr, nullptr};
      const std::int32_t answer =
          module_->CallInstanceSelector(nullptr, Sel(ImportSelector::CreateAsyncImporter),
                                        reinterpret_cast<std::intptr_t>(&creation), 0, {});
      if (answer != 0) return Importer::ImporterErrorToKWBResult(answer);
      // The importer is stored before the entry: a thread that sees a non-null entry without
      // taking the lock must also find the importer that belongs to it.
      asyncImporter_.store(creation.outAsyncImporter);
      asyncEntry_.store(creation.outAsyncEntry);
      entry = creation.outAsyncEntry;
    }
  }
  // The importer stays while this period of use is open: only a quiet, which
  // waits for every period to end, lets go of it.
  void* importer = asyncImporter_.load();
  // The caller's record is completed in place. The settings pointer in it belongs to `buffer`, so
  // it is valid only as long as the caller keeps that buffer.
  if (record != nullptr && (kind == 0 || kind == 1)) {
    auto* request = static_cast<ImporterAsyncRequestRecord*>(record);
    request->asyncImporter = importer;
    // Read within the period of use: a reopen, which may replace it, waits
    // for the period to end.
    request->request.privatedata = privateData_;
    request->request.binaryData = bytes;
    request->request.binaryDataSize = length;
  } else if (record != nullptr && kind == 3) {
    auto* fetch = static_cast<ImporterSourceVideoRecord*>(record);
    fetch->privatedata = importer;
    fetch->binaryData = bytes;
    fetch->binaryDataSize = length;
  }
  // This stands when the plug-in reported success but handed back no entry to call.
  std::int32_t answer = kImportResult_Fault;
  if (entry != nullptr)
    answer =
        AsyncAnswerToPluginResult(CallAsyncEntryGuarded(entry, kind, importer, record, module_->GetTitle()));
  return Importer::ImporterErrorToKWBResult(answer);
}

std::int32_t ImporterInstance::BeginAndEnd(std::int32_t value, std::int32_t selector, std::intptr_t param1,
                                           std::intptr_t param2) {
  // Holds the file open for the length of the call. The plug-in's answer is returned as it came,
  // while a failed begin returns a mapped code.
  const ImporterInstanceUnquietPeriod period(KWB::InterfaceRef<ImporterInstance>(this), value);
  if (!period.Succeeded()) return period.Result();
  return module_->CallInstanceSelector(nullptr, selector, param1, param2, {});
}

std::int32_t ImporterInstance::CheckTrim(void* record) {
  ImporterFileAccessRecord access = AccessRecord(0);
  return BeginAndEnd(0, Sel(ImportSelector::CheckTrim), reinterpret_cast<std::intptr_t>(record),
                     reinterpret_cast<std::intptr_t>(&access));
}

std::int32_t ImporterInstance::Trim(void* record) {
  ImporterFileAccessRecord access = AccessRecord(0);
  // The access record comes first here and the caller's record second, the reverse of CheckTrim
  // and CalcTrimmedSize.
  return BeginAndEnd(0, Sel(ImportSelector::TrimFile), reinterpret_cast<std::intptr_t>(&access),
                     reinterpret_cast<std::intptr_t>(record));
}

std::int32_t ImporterInstance::CalcTrimmedSize(void* record) {
  ImporterFileAccessRecord access = AccessRecord(0);
  return BeginAndEnd(0, Sel(ImportSelector::CalcTrimmedSize), reinterpret_cast<std::intptr_t>(record),
                     reinterpret_cast<std::intptr_t>(&access));
}

std::int32_t ImporterInstance::DeferredProcessing(void* record) {
  return Importer::ImporterErrorToKWBResult(module_->CallInstanceSelector(
      nullptr, Sel(ImportSelector::DeferredProcessing), reinterpret_cast<std::intptr_t>(record), 0, {}));
}

std::int32_t ImporterInstance::NewFile(void* settings, const yulmediatypes::FrameRate& frameRate, float value,
                                       const YW::Rect& frame,
                                       const yulmediatypes::PixelAspectRatio& pixelAspectRatio) {
  // The fields lie packed without padding from offset 33, four bytes each: six words up to byte
  // 56, then the float at 57. A frame rate that has no time base is written as two zeros.
  PutWord(settings, 33, frame.Width());
  PutWord(settings, 37, frame.Height());
  PutWord(settings, 41, pixelAspectRatio.numerator);
  PutWord(settings, 45, pixelAspectRatio.denominator);
  std::int32_t scale = 0;
  std::int32_t sampleSize = 0;
  FrameRateAsTimeBase(frameRate, &scale, &sampleSize);
  PutWord(settings, 49, scale);
  PutWord(settings, 53, sampleSize);
  std::memcpy(static_cast<std::uint8_t*>(settings) + 57, &value, sizeof value);
  ImporterFileAccessRecord access = AccessRecord(0);
  const std::int32_t answer = module_->CallStaticSelector(Sel(ImportSelector::CreateNewFile),
                                                          reinterpret_cast<std::intptr_t>(&access),
                                                          reinterpret_cast<std::intptr_t>(settings));
  // The plug-in may have chosen another name; the instance takes it as its path, and the plug-in's
  // block is disposed of here once copied.
  if ((answer == 0 || answer == kImportResult_NewFileCreated) && access.newfilename != nullptr) {
    // A path in plug-in memory, ended by a zero unit within its block.
    const auto* units = static_cast<const char16_t*>(access.newfilename);
    // Bounds the search for the terminator by the block's own size: 10 bytes allow at most 5
    // units, and a negative size counts as none.
    const std::size_t capacity =
        static_cast<std::size_t>(std::max<std::int32_t>(CvGetPtrSize(access.newfilename), 0)) /
        sizeof(char16_t);
    std::size_t length = 0;
    while (length < capacity && units[length] != 0) ++length;
    SetPath(std::u16string(units, length));
    CvDisposePtr(access.newfilename);
  }
  return Importer::ImporterErrorToKWBResult(answer);
}

std::int32_t ImporterInstance::GetInfo(void* infoRecord) {
  auto* bytes = static_cast<std::uint8_t*>(infoRecord);
  // Cleared first, so a plug-in that leaves the byte alone counts as not keeping its file open.
  bytes[kKeepsFileOpenOffset] = 0;
  ImporterFileAccessRecord access = AccessRecord(fileType_);
  const std::int32_t answer = module_->GetFileInfo(&access, infoRecord);
  keepsFileOpen_ = bytes[kKeepsFileOpenOffset] != 0;
  // Has to follow the assignment above, since the list ignores an instance whose keepsFileOpen_ is
  // false.
  AddToMostRecentlyUsed();
  if (module_->TakesInfoText()) {
    // The text ends at its first zero unit or at its field's end.
    char16_t units[kInfoTextUnits];
    std::memcpy(units, bytes + kInfoTextOffset, sizeof units);
    std::size_t length = 0;
    while (length < kInfoTextUnits && units[length] != 0) ++length;
    infoText_.assign(units, length);
    if (!infoText_.empty()) SetFileName(infoText_);
  }
  return Importer::ImporterErrorToKWBResult(answer);
}

std::int32_t ImporterInstance::GetRecordTime(std::int64_t* date, yulmediatypes::TickTime* timeOfDay) {
  ImporterRecordDateRecord record{};
  const std::int32_t answer = module_->CallInstanceSelector(
      nullptr, Sel(ImportSelector::GetRecordDateTime), reinterpret_cast<std::intptr_t>(&record),
      reinterpret_cast<std::intptr_t>(privateData_), {});
  // This and the range check below return before either output is written, so the caller's values
  // change only on success.
  if (answer != 0) return ImporterResult::kUnsupported;
  double seconds = 0;
  // Copied out bytewise, as the record holds the seconds as raw storage and not as a double.
  std::memcpy(&seconds, record.seconds, sizeof seconds);
  const UTCTime day(record.day, record.month, record.year, 0, 0, 0);
  // Seconds may run up to just under 61, which admits a leap second. A time of 01:02:03.5 gives
  // 3600 + 120 + 3.5 = 3723.5 seconds, then scaled to ticks.
  if (!day.IsValid() || record.hours < 0 || record.hours > 23 || record.minutes < 0 || record.minutes > 59 ||
      !std::isfinite(seconds) || seconds < 0 || seconds >= 61)
    return ImporterResult::kUnsupported;
  *date = day.Seconds();
  *timeOfDay = std::llround((record.hours * 3600.0 + record.minutes * 60.0 + seconds) *
                            static_cast<double>(yulmediatypes::kTicksPerSecond));
  return 0;
}

std::int32_t ImporterInstance::SetFileCount(std::int32_t count) {
  if (count < 0 || count > kMaxFileCount) return -1;
  KWB::CriticalSection::Lock hold(lock_, "ImporterInstance::SetFileCount");
  fileCount_.store(count);
  // A registered file is entered anew so that the manager holds the new count; otherwise the count
  // waits in fileCount_ for the next RegisterOpenFile.
  if (registeredOpenFile_) {
    YW::FileManager::UnregisterOpenFile(this);
    YW::FileManager::RegisterOpenFile(this, normalizedPath_, 0, count);
  }
  return 0;
}

void ImporterInstance::AddToMostRecentlyUsed() {
  if (!keepsFileOpen_) return;
  RecentlyUsed& recent = TheRecentlyUsed();
  // Strong references, so an evicted instance lives until its close request is done, after the
  // list's lock has been released.
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> evicted;
  {
    KWB::CriticalSection::Lock hold(recent.lock, "ImporterInstance::AddOpenedImporterToMRUCacheA");
    // Dead entries go first, so they do not push out instances that are still alive.
    recent.instances.remove_if([](const KWB::WeakReference& weak) { return weak.Expired(); });
    // Stops one below the limit to leave room for the new entry: with a limit of 3 and 3 entries,
    // one is dropped.
    while (recent.instances.size() >= kMostRecentlyUsed) {
      if (auto object = recent.instances.back().Lock()) evicted.push_back(std::move(object));
      recent.instances.pop_back();
    }
    recent.instances.push_front(holder_);
  }
  for (auto& object : evicted) {
    auto* instance = static_cast<ImporterInstance*>(static_cast<KWB::IWeakReferenceCapable*>(object.Get()));
    if (static_cast<YW::IOpenFileOwner*>(instance)->RequestCloseFile(0) < 0) {
      KWB::CriticalSection::Lock hold(recent.lock, "ImporterInstance::AddOpenedImporterToMRUCacheB");
      // It was in use or its lock was taken, so it returns to the front. The list may exceed its
      // limit for now; the next call trims it again.
      recent.instances.push_front(instance->holder_);
    }
  }
}

ImporterInstanceUnquietPeriod::ImporterInstanceUnquietPeriod(KWB::InterfaceRef<ImporterInstance> instance,
                                                             std::int32_t value)
    : instance_(std::move(instance)),
      value_(value),
      result_(instance_ ? instance_->UnquietPeriodBegin(value) : ImporterResult::kSuccessNothingDone) {}

ImporterInstanceUnquietPeriod::ImporterInstanceUnquietPeriod(const ImporterInstanceUnquietPeriod& other)
    : ImporterInstanceUnquietPeriod(other.instance_, other.value_) {}

ImporterInstanceUnquietPeriod::~ImporterInstanceUnquietPeriod() {
  // A failed begin has already undone its metadata use and raised no count, so ending it would
  // unbalance both.
  if (instance_ && result_ >= 0) instance_->UnquietPeriodEnd();
}

}  // namespace QV
