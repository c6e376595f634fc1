/*
 * Serves an audio source's samples from a ".cfa" file of 32-bit floats with its peaks in a ".pek"
 * beside it. InitializeFileSource looks for a finished pair that fits the source and otherwise
 * creates a new one; AddWrittenBlock then moves the border up to which blocks are read from the
 * file. Reads go through the block store blocks_, which LoadBlock fills from the file or, for a
 * sequential-only source, from ReadFromSource. GetAudio and PrefetchAudio use separate handles
 * with a lock each, and the file manager may close either between reads. Where they nest,
 * pathLock_ comes before a handle's lock.
 */
#include "AudioSourceFileImpl.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "AudioBlocks.h"
#include "KWBFoundation/Directory.h"
#include "KWBFoundation/DiskUtils.h"
#include "KWBFoundation/PathUtils.h"
#include "PeakLookupCache.h"
#include "Stackroot/Backend.h"
#include "Stackroot/PreferenceStore.h"
#include "Tapewell/MediaManager.h"
#include "yulcore/Utf16.h"

namespace QV {

namespace {

static_assert(std::endian::native == std::endian::little,
              "cache files hold little-endian floats as they stand");

// The top bit is set in each of these codes, so as signed numbers they are negative and the rc < 0
// tests below catch them: 0xA00F0001 becomes -1609629695.
constexpr std::int32_t kResult_NotLoaded = static_cast<std::int32_t>(0xA007012Fu);
constexpr std::int32_t kResult_CannotPrepare = static_cast<std::int32_t>(0xA00700C8u);
constexpr std::int32_t kResult_NotFound = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kResult_NoPeakFile = static_cast<std::int32_t>(0xA00C00CBu);
// Bytes a file name may take, and the most MakeUniqueFilename adds (" (1000000)").
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kUniqueSuffixBytes = 10;
constexpr std::size_t kMaxBaseUnits = 200;

std::size_t LastSeparator(const std::u16string& path) { return path.find_last_of(u"/\\"); }

// The folder part with its separator ("" without one).
std::u16string DirectoryPart(const std::u16string& path) {
  const std::size_t at = LastSeparator(path);
  return at == std::u16string::npos ? std::u16string() : path.substr(0, at + 1);
}

// The last component without its extension.
std::u16string FilePart(const std::u16string& path) {
  const std::size_t at = LastSeparator(path);
  std::u16string name = at == std::u16string::npos ? path : path.substr(at + 1);
  const std::size_t dot = name.find_last_of(u'.');
  // A dot in first place does not start an extension: "take.1.wav" gives "take.1", but ".wav"
  // stays ".wav".
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

// `text` cut to at most `units` UTF-16 units without splitting a pair.
void CutAtCodePoint(std::u16string& text, std::size_t units) {
  if (text.size() <= units) return;
  // If the last unit kept would be the first half of a surrogate pair, one unit less is kept.
  // MakeCacheFileName counts on this when it shortens by one unit: a base ending in a pair loses
  // both halves in one step.
  if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
  text.resize(units);
}

std::size_t Utf8Bytes(const std::u16string& text) { return yulcore::ToUTF8(text).size(); }

// The ".pek" beside a ".cfa": the last three characters replaced.
std::u16string PeakPathFor(const std::u16string& cachePath) {
  // Works by length alone, so the path must end in a three-letter extension: "tone 48000.cfa"
  // gives "tone 48000.pek".
  return cachePath.size() < 3 ? cachePath : cachePath.substr(0, cachePath.size() - 3) + u"pek";
}

bool OpensForReading(const std::u16string& path, std::int64_t* size) {
  KWB::File file;
  if (file.Create(path, KWB::kAccess_Read, KWB::kShare_ReadWrite, KWB::kDisposition_OpenExisting,
                  KWB::kAttributes_Normal) != 0)
    return false;
  if (size != nullptr) *size = file.GetSize();
  return true;
}

}  // namespace

AudioSourceFileImpl::AudioSourceFileImpl() = default;

AudioSourceFileImpl::~AudioSourceFileImpl() {
  // Closing a handle also updates the registration, so the last one to close takes this object off
  // the file manager's list before it is gone.
  ClosePrefetchHandle();
  CloseReadHandle();
}

std::u16string AudioSourceFileImpl::MakeCacheBaseName(const std::u16string& displayPath) {
  // The cache file's name is then just the tail that MakeCacheFileName adds, such as " 48000.cfa".
  if (displayPath.empty()) return {};
  std::u16string base = FilePart(displayPath);
  KWB::PathUtils::RemoveIllegalFileNameCharacters(base);
  CutAtCodePoint(base, kMaxBaseUnits);
  return base;
}

std::u16string AudioSourceFileImpl::DirectoryOf(const std::u16string& path) { return DirectoryPart(path); }

std::u16string AudioSourceFileImpl::NumberedName(const std::u16string& stem, int round,
                                                 const char16_t* extension) {
  // The stem "tone 48000" gives "tone 48000.cfa" in round 1 and "tone 48000 (3).cfa" in round 3.
  return round == 1 ? stem + extension
                    : stem + u" (" + yulcore::ToUTF16(std::to_string(round)) + u")" + extension;
}

std::u16string AudioSourceFileImpl::MakeCacheFileName(const std::u16string& folder,
                                                      const std::u16string& baseName,
                                                      const yulmediatypes::FrameRate& rate) {
  std::u16string tail = u" ";
  tail += yulcore::ToUTF16(std::to_string(static_cast<std::int64_t>(rate.GetFramesPerSecond())));
  tail += u".cfa";
  // 200 units of text outside Latin take up to 600 bytes of UTF-8: the
  // base gives way, a whole character at a time, until the name fits.
  std::u16string base = baseName;
  // At 48000 Hz the tail " 48000.cfa" takes 10 bytes, which leaves 255 - 10 - 10 = 235 for the
  // base. A base of three-byte characters is thus cut to 78 of them, 234 bytes.
  const std::size_t room = kMaxNameBytes - kUniqueSuffixBytes - Utf8Bytes(tail);
  while (!base.empty() && Utf8Bytes(base) > room) CutAtCodePoint(base, base.size() - 1);
  return KWB::PathUtils::AddTrailingSlash(folder) + base + tail;
}

std::uint64_t AudioSourceFileImpl::GetExpectedCacheFileSize() const {
  // The file holds whole blocks of 4-byte floats, the last one included, so 10 stereo blocks take
  // 80 * kBlockFrames bytes. Widening the first factor makes the whole product 64-bit. The search
  // for existing files takes a file only at exactly this size.
  return static_cast<std::uint64_t>(blockCount_) * channelCount_ * kBlockFrames * 4;
}

yulmediatypes::TickTime AudioSourceFileImpl::BlocksToTime(std::int64_t blocks) const {
  return blocks * kBlockFrames * sampleRate_.GetTicksPerFrame();
}

void AudioSourceFileImpl::SetCachePath(const std::u16string& path) {
  KWB::CriticalSection::Lock hold(pathLock_);
  // Setting the same path again leaves open handles alone. A new path must close them first,
  // because OpenHandle keeps using a handle that is open and would go on reading the old file.
  if (path == cachePath_) return;
  ClosePrefetchHandle();
  CloseReadHandle();
  cachePath_ = path;
}

std::u16string AudioSourceFileImpl::GetFilePath() {
  KWB::CriticalSection::Lock hold(pathLock_);
  return cachePath_;
}

std::u16string AudioSourceFileImpl::GetPeakFilePath() {
  const std::u16string path = GetFilePath();
  return DirectoryPart(path) + FilePart(path) + u".pek";
}

void AudioSourceFileImpl::MarkFinished() {
  if (sequentialOnly_ && blocks_) YW::GetMediaManager()->PurgeUnused(blocks_.Get());
  finished_.store(true);
}

// LoadBlock calls this for blocks not yet written when the source is sequential-only. This version
// answers with silence.
void AudioSourceFileImpl::ReadFromSource(std::int64_t, KZ::AudioBuffer& buffer) { buffer.Zero(); }

std::int32_t AudioSourceFileImpl::GetCacheFolder(std::int32_t attempt, std::u16string* folder) {
  // There is one folder to try; the -1 for a second attempt ends the loop in PrepareNewCacheFile.
  return attempt == 0 ? BackendFolder(JQ::kPrefsFolder_MediaCache, folder) : -1;
}

void AudioSourceFileImpl::RegisterFiles(std::int32_t key) {
  // Both files go under the same key with this object as owner, and UpdateFileRegistration later
  // finds them by that key and the same two paths. The paths must therefore not change between the
  // two calls.
  KWB::InterfaceRef<JQ::IMediaFileRegistry> registry = MediaFileRegistry();
  const KWB::InterfaceRef<JQ::IFileOwner> owner(static_cast<JQ::IFileOwner*>(this));
  registry->RegisterFile(key, GetFilePath(), owner);
  registry->RegisterFile(key, GetPeakFilePath(), owner);
}

void AudioSourceFileImpl::UpdateFileRegistration(std::int32_t key, std::int32_t value) {
  KWB::InterfaceRef<JQ::IMediaFileRegistry> registry = MediaFileRegistry();
  registry->UpdateFile(key, GetFilePath(), value);
  registry->UpdateFile(key, GetPeakFilePath(), value);
}

std::int32_t AudioSourceFileImpl::CacheFolderFor(const std::u16string& mediaPath, std::int32_t attempt,
                                                 std::u16string* folder) {
  // The media's own folder is used only when the preference is set and the media file is really on
  // disk; a source without a media path goes to the cache folder.
  const bool sideBySide = !mediaPath.empty() && KWB::PathUtils::ExistsOnDisk(mediaPath) &&
                          JQ::GetBoolPreference(JQ::kPrefsMediaCacheFilesSideBySide, false);
  const auto cacheFolder = [folder] {
    const std::int32_t rc = BackendFolder(JQ::kPrefsFolder_MediaCache, folder);
    if (rc >= 0) *folder = KWB::PathUtils::AddTrailingSlash(*folder);
    return rc;
  };
  if (attempt == 0) {
    if (!sideBySide) return cacheFolder();
    *folder = DirectoryOf(mediaPath);
    return 0;
  }
  // Side by side, the cache folder is the second choice for when the media's folder cannot be
  // written. Otherwise attempt 0 has already offered it, and -1 ends the search.
  if (attempt == 1 && sideBySide) return cacheFolder();
  return -1;
}

// A negative result sends FindCacheFiles on to its next place to look.
std::int32_t AudioSourceFileImpl::FindRegisteredCacheFiles(std::u16string*, std::u16string*) { return -1; }

// Picks the base-class pointer that belongs to an interface id and counts no reference. The exact
// cast matters: the bases lie at different addresses, and the pointer leaves here as void*, so the
// caller cannot adjust it afterwards.
void* AudioSourceFileImpl::FileSourceFace(const com::GUID& iid) {
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown || iid == kClassID_AudioSourceImpl ||
      iid == kIID_AudioSourceFileImpl)
    return static_cast<YW::ISource*>(this);
  if (iid == KZ::kIID_IAudioSource) return static_cast<KZ::IAudioSource*>(this);
  if (iid == KZ::kIID_IAudioSourceFile) return static_cast<KZ::IAudioSourceFile*>(this);
  if (iid == KZ::kIID_IAsyncAudioSource) return static_cast<KZ::IAsyncAudioSource*>(this);
  if (iid == KWB::kIID_IWeakReferenceCapable) return static_cast<KWB::IWeakReferenceCapable*>(this);
  if (iid == YW::kIID_IOpenFileOwner) return static_cast<YW::IOpenFileOwner*>(this);
  if (iid == JQ::kIID_IFileOwner) return static_cast<JQ::IFileOwner*>(this);
  return nullptr;
}

bool AudioSourceFileImpl::IsFinished(bool acceptSequential) {
  // A sequential-only source can give any of its blocks through ReadFromSource, so a caller that
  // accepts this need not wait for the file.
  if (acceptSequential && sequentialOnly_) return true;
  return finished_.load();
}

bool AudioSourceFileImpl::Enqueue() {
  KWB::CriticalSection::Lock hold(sourceLock_);
  const bool added = AudioSourceImpl::Enqueue();
  // Progress goes back to zero only when the source was really added; a refused call must not wipe
  // the count of a source already on its way.
  if (added) {
    blocksWritten_.store(0);
    SetAvailableDuration(0);
  }
  return added;
}

std::int32_t AudioSourceFileImpl::GetCacheFileSize(std::uint64_t* size) {
  *size = GetExpectedCacheFileSize();
  // The estimate covers both files, with the peak file sized for the full blocks rather than for
  // the exact duration.
  if (peakFile_)
    *size += peakFile_->GetFileOffsetForSample(static_cast<std::uint64_t>(blockCount_) * kBlockFrames);
  return kResult_Success;
}

std::int32_t AudioSourceFileImpl::CopyCacheFiles(const std::u16string&, const std::u16string& destination) {
  if (!peakFile_) return kResult_NoPeakFile;
  std::int32_t rc = KWB::File::Copy(GetFilePath(), destination, false);
  if (rc < 0) return rc;
  std::u16string name = FilePart(destination);
  KWB::PathUtils::RemoveIllegalFileNameCharacters(name);
  rc = peakFile_->CopyTo(DirectoryPart(destination) + name + u".pek", GetSourceGuid());
  // Without its peaks the copy would fail CheckCacheFile, so it is removed and the pair is copied
  // whole or not at all.
  if (rc < 0) KWB::File::Delete(destination);
  return rc;
}

void AudioSourceFileImpl::RefreshPeakFileGuid() {
  if (!peakFile_) throw KWB::NullInterfaceException();
  peakFile_->SetSourceGuid(GetSourceGuid());
}

// Handles ------------------------------------------------------------------

void AudioSourceFileImpl::UpdateRegistration() {
  // Counts 0 to 2 open handles. The file manager knows this object as one owner, so the entry must
  // go only when both are closed.
  const std::int32_t open = (prefetch_.file.IsOpen() ? 1 : 0) + (read_.file.IsOpen() ? 1 : 0);
  if (open == 0)
    YW::FileManager::UnregisterOpenFile(this);
  else
    YW::FileManager::RegisterOpenFile(this, GetFilePath(), 0, open);
}

std::int32_t AudioSourceFileImpl::OpenHandle(Handle& handle) {
  bool opened = false;
  // The path is read before the handle's lock is taken: SetCachePath takes
  // the two the other way round.
  const std::u16string path = GetFilePath();
  {
    KWB::CriticalSection::Lock hold(handle.lock);
    if (!handle.file.IsOpen()) {
      const std::int32_t rc = handle.file.Create(path, KWB::kAccess_Read, KWB::kShare_ReadWrite,
                                                 KWB::kDisposition_OpenExisting, KWB::kAttributes_Normal);
      if (rc != 0) return rc;
      opened = true;
    }
  }
  if (opened)
    UpdateRegistration();
  else
    YW::FileManager::TouchOpenFile(this);
  return 0;
}

std::int32_t AudioSourceFileImpl::CloseHandle(Handle& handle) {
  {
    KWB::CriticalSection::Lock hold(handle.lock);
    if (handle.file.Close() != 0) return -1;
  }
  // Done after the handle's lock is released, because GetFilePath takes pathLock_, and taking it
  // inside would reverse the order used by SetCachePath.
  UpdateRegistration();
  return 0;
}

std::int32_t AudioSourceFileImpl::OpenPrefetchHandle() { return OpenHandle(prefetch_); }
std::int32_t AudioSourceFileImpl::OpenReadHandle() { return OpenHandle(read_); }
std::int32_t AudioSourceFileImpl::ClosePrefetchHandle() { return CloseHandle(prefetch_); }
std::int32_t AudioSourceFileImpl::CloseReadHandle() { return CloseHandle(read_); }

void AudioSourceFileImpl::OpenReadHandles() {
  OpenPrefetchHandle();
  OpenReadHandle();
}

std::int32_t AudioSourceFileImpl::RequestCloseFile(std::int32_t flag) {
  if (flag != 0) return -1;
  std::int32_t rc = 0;
  for (Handle* handle : {&prefetch_, &read_}) {
    // Trying instead of waiting keeps the file manager's thread from hanging on a read in
    // progress. A busy handle makes the answer -1, yet the other one is still closed; the next
    // read opens it again.
    if (!handle->lock.TryEnter()) {
      rc = -1;
      continue;
    }
    handle->file.Close();
    handle->lock.Leave();
  }
  // Closed: the manager unregisters us itself. Left open in part: the
  // registration stands until the next open or close brings it up to date.
  return rc;
}

void AudioSourceFileImpl::ResetAndCloseHandles() {
  KWB::CriticalSection::Lock hold(sourceLock_);
  blocksWritten_.store(0);
  SetProcessedTime(0);
  SetAvailableDuration(0);
  ClosePrefetchHandle();
  CloseReadHandle();
}

void AudioSourceFileImpl::AddWrittenBlock() {
  KWB::CriticalSection::Lock hold(sourceLock_);
  // The count is the only record of what the file holds, so blocks must be written in order from 0
  // and be in the file before this call. After the third block it is 3, blocks 0 to 2 may be read,
  // and the available time is three blocks long.
  const std::int32_t written = blocksWritten_.fetch_add(1) + 1;
  const yulmediatypes::TickTime time = BlocksToTime(written);
  SetProcessedTime(time);
  SetAvailableDuration(time);
}

// Reading ------------------------------------------------------------------

std::pair<std::int64_t, std::uint32_t> AudioSourceFileImpl::BlockAt(yulmediatypes::TickTime start) const {
  // A start before the source's beginning is read as position 0.
  const std::int64_t position = std::max<std::int64_t>(0, yulmediatypes::ToFrame64(start, sampleRate_));
  return {BlockOf(position), OffsetOf(position)};
}

bool AudioSourceFileImpl::IsAvailable(std::int64_t block) const {
  return block < blocksWritten_.load() || sequentialOnly_;
}

AudioSourceFileImpl::Load AudioSourceFileImpl::LoadBlock(std::int64_t block, Handle& handle,
                                                         KWB::ObjectPtr<KZ::AudioBuffer>* buffer) {
  // Read once, so that both tests below see the same border even if another thread adds a block
  // meanwhile.
  const std::int32_t written = blocksWritten_.load();
  if (block >= written && !sequentialOnly_) return Load::kNotThere;
  KWB::ObjectPtr<KZ::AudioBuffer> made(
      new KZ::AudioBuffer(static_cast<std::int32_t>(readBufferArgument_), true));
  if (!made->Init(channelCount_, kBlockFrames)) return Load::kSilent;
  std::int32_t state = 3;
  if (block < written) {
    if (OpenHandle(handle) != 0) return Load::kNotThere;
    const std::u16string path = GetFilePath();
    KWB::CriticalSection::Lock hold(handle.lock);
    // The file manager may have closed the handle between the two locks.
    if (!handle.file.IsOpen() &&
        handle.file.Create(path, KWB::kAccess_Read, KWB::kShare_ReadWrite, KWB::kDisposition_OpenExisting,
                           KWB::kAttributes_Normal) != 0)
      return Load::kNotThere;
    // Blocks follow each other, and inside a block the channels do. In a stereo file block 5
    // starts at 5 * 2 * kBlockFrames * 4 = 40 * kBlockFrames bytes, and its second channel 4 *
    // kBlockFrames bytes later.
    const std::uint64_t at = static_cast<std::uint64_t>(block) * channelCount_ * kBlockFrames * 4;
    bool whole = handle.file.Seek(static_cast<std::int64_t>(at)) == 0;
    for (std::uint32_t c = 0; c < channelCount_ && whole; ++c) {
      std::uint32_t done = 0;
      // A read can succeed and still come back short at the end of the file, so the byte count is
      // checked too.
      whole = handle.file.Read(made->GetChannel(c), kBlockFrames * 4, &done) == 0 && done == kBlockFrames * 4;
    }
    // A short or failed read is silence for this read only: nothing of it
    // is kept, so the next read tries the file again.
    if (!whole) return Load::kSilent;
  } else {
    // Only a sequential-only source gets here; any other was turned away above when its block was
    // not yet written.
    ReadFromSource(block * kBlockFrames, *made);
    state = 100;
  }
  blocks_->Store(static_cast<std::size_t>(block), AudioSourceImplData{made, state},
                 static_cast<std::int64_t>(channelCount_) * kBlockFrames * 4);
  *buffer = std::move(made);
  return Load::kLoaded;
}

std::int32_t AudioSourceFileImpl::GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer,
                                           yulmediatypes::TickTime start, bool) {
  const std::uint32_t frames = buffer.GetNumFrames();
  auto [block, offset] = BlockAt(start);
  std::uint32_t done = 0;
  while (done < frames) {
    // Copies up to the end of the block or of the request. With offset kBlockFrames - 100 and 300
    // frames wanted, the first turn takes 100 and the second 200 from the start of the next block.
    const std::uint32_t n = std::min(kBlockFrames - offset, frames - done);
    if (!blocks_ || block >= static_cast<std::int64_t>(blockCount_)) {
      CopyBlockFrames(nullptr, 0, buffer, done, frames - done);
      break;
    }
    if (!blocks_->Read(static_cast<std::size_t>(block), [&](const AudioSourceImplData& data) {
          CopyBlockFrames(data.buffer.Get(), offset, buffer, done, n);
        })) {
      KWB::ObjectPtr<KZ::AudioBuffer> samples;
      // The block is not in the store, so this call waits for the file. kNotThere silences the
      // rest of the request, as later blocks are not written either; kSilent leaves samples null,
      // which silences this block alone, and the loop goes on.
      const Load load = LoadBlock(block, read_, &samples);
      if (load == Load::kNotThere) {
        CopyBlockFrames(nullptr, 0, buffer, done, frames - done);
        break;
      }
      CopyBlockFrames(samples.Get(), offset, buffer, done, n);
    }
    done += n;
    offset = 0;
    ++block;
  }
  buffer.CompleteFill();
  return kResult_Success;
}

std::int32_t AudioSourceFileImpl::ReadCached(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) {
  const std::uint32_t frames = buffer.GetNumFrames();
  auto [block, offset] = BlockAt(start);
  std::uint32_t done = 0;
  std::int32_t result = 0;
  while (done < frames) {
    const std::uint32_t n = std::min(kBlockFrames - offset, frames - done);
    // Past the end or past the written border the rest is silent, and this by itself is no error:
    // the result stays 0.
    if (!blocks_ || block >= static_cast<std::int64_t>(blockCount_) || !IsAvailable(block)) {
      CopyBlockFrames(nullptr, 0, buffer, done, frames - done);
      break;
    }
    if (!blocks_->Read(static_cast<std::size_t>(block), [&](const AudioSourceImplData& data) {
          CopyBlockFrames(data.buffer.Get(), offset, buffer, done, n);
        })) {
      // This path does not touch the file. A written block that is missing from the store becomes
      // silence and the call reports kResult_NotLoaded, but later blocks are still copied if they
      // are there.
      CopyBlockFrames(nullptr, 0, buffer, done, n);
      result = kResult_NotLoaded;
    }
    done += n;
    offset = 0;
    ++block;
  }
  buffer.CompleteFill();
  return result;
}

std::int32_t AudioSourceFileImpl::GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) {
  return ReadCached(start, buffer);
}

std::int32_t AudioSourceFileImpl::GetCachedAudioConcurrent(yulmediatypes::TickTime start,
                                                           KZ::AudioBuffer& buffer) {
  return ReadCached(start, buffer);
}

void AudioSourceFileImpl::PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) {
  auto [block, offset] = BlockAt(start);
  std::uint32_t done = 0;
  while (done < frameCount && blocks_ && block < static_cast<std::int64_t>(blockCount_)) {
    if (!IsAvailable(block)) return;
    if (!blocks_->Find(static_cast<std::size_t>(block))) {
      KWB::ObjectPtr<KZ::AudioBuffer> samples;
      // Uses its own handle, so a slow prefetch does not hold the lock that GetAudio needs. The
      // samples are dropped at once; what counts is that LoadBlock has put them in the store. A
      // block that failed to read is skipped, and the loop goes on.
      if (LoadBlock(block, prefetch_, &samples) == Load::kNotThere) return;
    }
    done += std::min(kBlockFrames - offset, frameCount - done);
    offset = 0;
    ++block;
  }
}

// Files --------------------------------------------------------------------

void AudioSourceFileImpl::ReleaseFiles() {
  if (!blocks_) throw KWB::NullInterfaceException();
  // Neither blocksWritten_ nor finished_ is changed, so ReacquireFiles can tell that there are
  // files to open again.
  YW::GetMediaManager()->PurgeUnused(blocks_.Get());
  ClosePrefetchHandle();
  CloseReadHandle();
  if (peakFile_) peakFile_->CloseFile();
}

std::int32_t AudioSourceFileImpl::ReacquireFiles() {
  {
    KWB::CriticalSection::Lock hold(prefetch_.lock);
    if (prefetch_.file.IsOpen()) return kResult_Success;
  }
  // Nothing was written yet, so there is no file content to check or win back.
  if (blocksWritten_.load() <= 0) return kResult_Success;
  const std::int32_t rc = OpenPrefetchHandle();
  if (rc == 0 && peakFile_) {
    // While the files were released they may have been removed or replaced. A separate peak file
    // object checks the header on disk, and peakFile_ keeps its state.
    KWB::InterfaceRef<AudioPeakFile> check = AudioPeakFile::Create();
    check->Initialize(peakFile_->GetPath(), channelCount_, sampleRate_, GetStreamIndex(), GetSourceGuid());
    if (check->IsValid(false)) return rc;
  }
  // The pair is missing or no longer fits: progress is cleared and the source starts over with a
  // new cache file, named from the same display path.
  finished_.store(false);
  blocksWritten_.store(0);
  SetAvailableDuration(0);
  SetProcessedTime(0);
  Initialize(GetChannelType(), GetSampleRate(), GetDuration());
  return PrepareNewCacheFile(displayPath_);
}

std::int32_t AudioSourceFileImpl::DeleteFiles() {
  ReleaseFiles();
  // Cleared before the file goes, so reads stop expecting blocks in it. If the deletion then
  // fails, the source still counts as unwritten and the peak file is left in place.
  finished_.store(false);
  blocksWritten_.store(0);
  if (KWB::File::Delete(GetFilePath()) != 0) return -1;
  if (!peakFile_) throw KWB::NullInterfaceException();
  peakFile_->DeleteFile();
  return kResult_Success;
}

// Search and creation ------------------------------------------------------

std::int32_t AudioSourceFileImpl::InitializeFileSource(YW::AudioChannelType channelType,
                                                       const yulmediatypes::FrameRate& sampleRate,
                                                       yulmediatypes::TickTime duration,
                                                       const std::u16string& givenCachePath,
                                                       const std::u16string& displayPath) {
  // Must come first: the search below compares files against the channel count, sample rate and
  // block count of this source.
  const std::int32_t rc = Initialize(channelType, sampleRate, duration);
  if (rc < 0) {
    ReportError(rc, GetStation());
    return rc;
  }
  displayPath_ = displayPath;
  std::u16string cachePath, peakPath;
  if (FindCacheFiles(givenCachePath, &cachePath, &peakPath) == 0) {
    SetCachePath(cachePath);
    if (OpenPrefetchHandle() == 0) {
      OpenReadHandle();
      CreatePeakFile(peakPath, GetSourceGuid());
      std::uint32_t size = 16;
      // Failing here, or in any earlier step of the search, is no error; the source then falls
      // through to a new cache file.
      if (peakFile_->IsValid(false) &&
          KWB::DiskUtils::GetEfficientDiskBufferSizeFromPath(cachePath, &size) == 0) {
        readBufferArgument_ = size;
        // The found file is complete, so the written border goes straight to the end and every
        // block can be read at once.
        blocksWritten_.store(static_cast<std::int32_t>(blockCount_));
        SetProcessedTime(BlocksToTime(blockCount_));
        SetAvailableDuration(BlocksToTime(blockCount_));
        MarkFinished();
        RegisterCacheFiles();
        return kResult_Success;
      }
    }
  }
  return PrepareNewCacheFile(displayPath);
}

std::int32_t AudioSourceFileImpl::CheckCacheFile(const std::u16string& cachePath, std::int64_t size,
                                                 std::u16string* peakPath) {
  if (cachePath.size() < 4) return -1;
  const std::u16string peak = cachePath.substr(0, cachePath.size() - 4) + u".pek";
  KWB::InterfaceRef<AudioPeakFile> check = AudioPeakFile::Create();
  check->Initialize(peak, channelCount_, sampleRate_, GetStreamIndex(), GetSourceGuid());
  // The peak file is checked first because it alone ties the pair to this source, by Guid, stream,
  // rate and channel count, and shows that writing was finished. The size of the ".cfa" proves
  // neither.
  if (!check->IsValid(false)) return -1;
  // Remembered, so that the next source of this sound finds the file at once.
  PeakLookupCache::IsMatchingPeakFile(peak, channelCount_, sampleRate_, GetStreamIndex(), GetSourceGuid());
  if (size < 0 || static_cast<std::uint64_t>(size) != GetExpectedCacheFileSize()) return -1;
  if (!OpensForReading(cachePath, nullptr)) return -1;
  *peakPath = peak;
  return 0;
}

std::int32_t AudioSourceFileImpl::FindCacheFileInFolder(const std::u16string& folder,
                                                        std::u16string* cachePath, std::u16string* peakPath) {
  if (!KWB::PathInfo::IsDirectory(folder)) return kResult_NotFound;
  std::int32_t rc = kResult_NotFound;
  // The first file that passes wins. One that cannot be opened is skipped; if none passes, the
  // caller gets the last check's failure, or kResult_NotFound when nothing was checked.
  for (const std::u16string& candidate : KWB::Directory(folder).GetContainedFilePaths(false, 0, u".cfa")) {
    std::int64_t size = -1;
    if (!OpensForReading(candidate, &size)) continue;
    rc = CheckCacheFile(candidate, size, peakPath);
    if (rc == 0) {
      *cachePath = candidate;
      return 0;
    }
  }
  return rc;
}

std::int32_t AudioSourceFileImpl::FindCacheFiles(const std::u16string& given, std::u16string* cachePath,
                                                 std::u16string* peakPath) {
  std::int64_t size = -1;
  // Four places are tried, each only if those before it failed: the given path, the registered
  // files, the peak files seen in this run, and the folder of the media file.
  if (!given.empty() && OpensForReading(given, &size) && CheckCacheFile(given, size, peakPath) == 0) {
    *cachePath = given;
    return 0;
  }
  std::u16string candidate;
  std::int32_t rc = FindRegisteredCacheFiles(&candidate, peakPath);
  if (rc >= 0) {
    rc = OpensForReading(candidate, &size) ? CheckCacheFile(candidate, size, peakPath) : kResult_NotFound;
    if (rc == 0) *cachePath = candidate;
  }
  if (rc < 0) {
    // A peak file of this source seen before in this run, beside its
    // conformed file. Only a complete one is taken: the conformed file of a
    // run that never finished has its full size already.
    const std::u16string peak =
        PeakLookupCache::FindPeakFile(channelCount_, sampleRate_, GetStreamIndex(), GetSourceGuid());
    if (!peak.empty()) {
      // The size is compared again because CheckCacheFile notes a peak file before it looks at the
      // ".cfa", so a noted one may stand beside a file of the wrong size.
      const std::u16string known = peak.substr(0, peak.size() - 4) + u".cfa";
      if (OpensForReading(known, &size) && size >= 0 &&
          static_cast<std::uint64_t>(size) == GetExpectedCacheFileSize()) {
        KWB::InterfaceRef<AudioPeakFile> check = AudioPeakFile::Create();
        check->Initialize(peak, channelCount_, sampleRate_, GetStreamIndex(), GetSourceGuid());
        if (check->IsValid(false)) {
          *cachePath = known;
          *peakPath = peak;
          rc = 0;
        }
      }
    }
  }
  const std::u16string media = GetMediaPath();
  if (rc < 0 && !media.empty()) rc = FindCacheFileInFolder(DirectoryPart(media), cachePath, peakPath);
  return rc;
}

std::int32_t AudioSourceFileImpl::CreateCacheFile(const std::u16string& cachePath) {
  const std::u16string peak = PeakPathFor(cachePath);
  SetCachePath(cachePath);
  CreatePeakFile(peak, GetSourceGuid());
  // A source that makes its ".cfa" later stops here with just its paths and peak file object set;
  // nothing is created on disk.
  if (!CreatesCacheFile()) return 0;
  // Both names are taken exclusively: a file that appeared since the name
  // was chosen (another source, another program) is never reused.
  KWB::File file;
  const std::int32_t made = file.Create(cachePath, KWB::kAccess_Write, KWB::kShare_ReadWrite,
                                        KWB::kDisposition_CreateNew, KWB::kAttributes_Normal);
  // A taken name is reported as such, so that PrepareNewCacheFile tries the next number. Other
  // failures give up this folder.
  if (made != 0) return made == KWB::kFileResult_Exists ? made : kResult_CannotPrepare;
  KWB::File peakClaim;
  const std::int32_t claimed = peakClaim.Create(peak, KWB::kAccess_Write, KWB::kShare_ReadWrite,
                                                KWB::kDisposition_CreateNew, KWB::kAttributes_Normal);
  peakClaim.Close();
  // The tests run in order and stop at the first failure, so BeginWrite, which starts the peak
  // file afresh, is reached only when this call made that file itself.
  const bool ready = claimed == 0 && file.Seek(static_cast<std::int64_t>(GetExpectedCacheFileSize())) == 0 &&
                     peakFile_->BeginWrite(static_cast<std::uint64_t>(blockCount_) * kBlockFrames) == 0;
  file.Close();
  if (!ready) {
    KWB::File::Delete(cachePath);
    // Only a peak file claimed above is removed; if the claim failed, the file there belongs to
    // someone else.
    if (claimed == 0) KWB::File::Delete(peak);
    return claimed == KWB::kFileResult_Exists ? claimed : kResult_CannotPrepare;
  }
  return 0;
}

std::int32_t AudioSourceFileImpl::PrepareNewCacheFile(const std::u16string& displayPath) {
  if (!blocks_) throw KWB::NullInterfaceException();
  std::int32_t attempt = 0;
  std::u16string folder;
  std::int32_t rc = GetCacheFolder(attempt, &folder);
  while (rc >= 0) {
    if (!KWB::PathUtils::IsReadOnly(folder)) {
      const std::u16string name = MakeCacheFileName(folder, MakeCacheBaseName(displayPath), sampleRate_);
      // Cuts off ".cfa" again, so that the round number lands before the extension.
      const std::u16string stem = name.substr(0, name.size() - 4);
      std::int32_t created = kResult_CannotPrepare;
      // The first name whose ".cfa" and ".pek" are both free; one that
      // another file takes meanwhile moves on to the next.
      for (int round = 1; round <= 10000; ++round) {
        const std::u16string candidate = NumberedName(stem, round, u".cfa");
        if (KWB::PathUtils::ExistsOnDisk(candidate) || KWB::PathUtils::ExistsOnDisk(PeakPathFor(candidate)))
          continue;
        created = CreateCacheFile(candidate);
        // Success and failures other than a taken name both end the rounds; a failure then moves
        // on to the next folder.
        if (created != KWB::kFileResult_Exists) break;
      }
      if (created >= 0) {
        rc = 0;
        break;
      }
    }
    // A negative answer means there are no more folders. It ends the loop and is the error
    // reported below.
    rc = GetCacheFolder(++attempt, &folder);
  }
  if (rc < 0) {
    ReportError(rc, GetStation());
    return rc;
  }
  std::uint32_t size = 16;
  // A source that makes its ".cfa" later asks the disk of its folder.
  if (KWB::DiskUtils::GetEfficientDiskBufferSizeFromPath(CreatesCacheFile() ? GetFilePath() : folder,
                                                         &size) != 0) {
    ReportError(kResult_CannotPrepare, GetStation());
    return GetLastResult();
  }
  readBufferArgument_ = size;
  return kResult_Success;
}

}  // namespace QV
