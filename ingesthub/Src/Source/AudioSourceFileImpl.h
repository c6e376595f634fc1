#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "AudioSourceImpl.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/File.h"
#include "Stackroot/Backend.h"
#include "Stackroot/MediaFileRegistry.h"
#include "Tapewell/FileManager.h"

namespace QV {

// {2B3E8874-FB0A-4C40-B874-1109724620A0}: answered with the object itself
// by every file-backed audio source.
inline constexpr com::GUID kIID_AudioSourceFileImpl{
    0x2B3E8874, 0xFB0A, 0x4C40, {0xB8, 0x74, 0x11, 0x09, 0x72, 0x46, 0x20, 0xA0}};

// An audio source whose samples live in a conformed audio file (".cfa")
// beside its peak file (".pek"). The ".cfa" is sample data only: B blocks
// (the source's block count) of C channels × 65536 little-endian floats,
// channel after channel inside a block, B × C × 65536 × 4 bytes in all. A
// ".cfa" belongs to a source when its ".pek" (the same name with "pek" for
// "cfa") is a complete peak file of the source and the ".cfa" has exactly
// that size.
//
// At initialisation the source finds the pair an earlier run left, in the
// given path, the folder of its media or a registered place, or else
// creates an empty pair under a new unique name in the first folder that
// takes it (each file made exclusively, so two sources never share one).
// The derived classes' background work writes the blocks in order and
// counts each with AddWrittenBlock; readers see block b as soon as it is
// counted. Unwritten blocks are generated from the input when it can only
// be read in order, else they are not there yet.
//
// Threads: players read while the queue's job writes. The two read handles
// (prefetch and read) have a lock each and are registered with the file
// manager, which may close them from any thread when their lock is free;
// they reopen on the next read. Blocks written is interlocked; a reader
// decides per block from one reading of it.
class INGESTHUB_API AudioSourceFileImpl : public AudioSourceImpl,
                                          public JQ::IFileOwner,
                                          public YW::IOpenFileOwner {
 public:
  std::int32_t AddRef() override = 0;
  std::int32_t Release() override = 0;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override = 0;

  void MarkFinished() override;
  // The input's samples from `frame` into `buffer`; silence here.
  virtual void ReadFromSource(std::int64_t frame, KZ::AudioBuffer& buffer);
  virtual bool CreatesCacheFile() { return true; }
  virtual std::u16string GetMediaPath() { return {}; }
  virtual yulcore::utility::Guid GetSourceGuid() { return {}; }
  // The folder to make new files in, for attempt 0, 1 ...: 0 or more with
  // `*folder`, negative when there is none for that attempt. The first is
  // the media cache folder of the back end's preferences.
  virtual std::int32_t GetCacheFolder(std::int32_t attempt, std::u16string* folder);
  // The folders new cache files of the media at `mediaPath` go to, for
  // attempt 0, 1 ...: beside the media first when
  // JQ::kPrefsMediaCacheFilesSideBySide is on and the media is there, then
  // the media cache folder (with its separator); -1 past the last.
  static std::int32_t CacheFolderFor(const std::u16string& mediaPath, std::int32_t attempt,
                                     std::u16string* folder);
  virtual std::int32_t FindRegisteredCacheFiles(std::u16string* cachePath, std::u16string* peakPath);
  virtual void RegisterCacheFiles() {}

  // KZ::IAsyncAudioSource
  void PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) override;
  std::int32_t GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;
  std::int32_t GetCachedAudioConcurrent(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;
  // KZ::IAudioSource: always 0x20070000; what is not there is silent.
  std::int32_t GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                        yulmediatypes::TickTime start, bool flag) override;

  // KZ::IAudioSourceFile
  bool IsFinished(bool acceptSequential) override;
  // The ".cfa" and then the ".pek" in the back end's media file registry,
  // with this source as their owner.
  void RegisterFiles(std::int32_t key) override;
  void UpdateFileRegistration(std::int32_t key, std::int32_t value) override;
  std::u16string GetFilePath() override;
  std::u16string GetPeakFilePath() override;
  bool Enqueue() override;
  std::int32_t GetCacheFileSize(std::uint64_t* size) override;
  std::int32_t CopyCacheFiles(const std::u16string& mediaPath, const std::u16string& cachePath) override;
  void RefreshPeakFileGuid() override;

  // The file owner's side: drop the cached blocks and close every file;
  // open again (or start over with new files when they no longer match);
  // delete both files.
  virtual void ReleaseFiles();
  virtual std::int32_t ReacquireFiles();
  virtual std::int32_t DeleteFiles();
  // JQ::IFileOwner: the three above, for the back end (the path is not
  // used).
  void ReleaseFiles(const std::u16string&) override { ReleaseFiles(); }
  std::int32_t ReacquireFiles(const std::u16string&) override { return ReacquireFiles(); }
  std::int32_t DeleteFiles(const std::u16string&) override { return DeleteFiles(); }

  // YW::IOpenFileOwner: closes both read handles when their locks are free
  // (refuses with a set flag).
  std::int32_t RequestCloseFile(std::int32_t flag) override;

  // The face of this object a file-backed source answers for `iid` (its
  // own class id aside), or null.
  void* FileSourceFace(const com::GUID& iid);

  std::int32_t GetBlocksWritten() const { return blocksWritten_.load(); }
  // B × C × 65536 × 4.
  std::uint64_t GetExpectedCacheFileSize() const;

  // The file-name stem new files take from a display path: its name without
  // the extension, without characters file systems refuse, at most 200
  // UTF-16 units, never cutting a character in two.
  static std::u16string MakeCacheBaseName(const std::u16string& displayPath);
  // The name of a new file in `folder`: base, " ", the whole rate, ".cfa",
  // the base shortened at a character's end so that the name and a suffix
  // that makes it unique fit 255 bytes of UTF-8.
  // The folder part of a path with its separator ("" without one).
  static std::u16string DirectoryOf(const std::u16string& path);
  // The name of round `round` (1, 2 ...) of a unique search: the stem and
  // extension, from round 2 on with " (round)" between them.
  static std::u16string NumberedName(const std::u16string& stem, int round, const char16_t* extension);
  static std::u16string MakeCacheFileName(const std::u16string& folder, const std::u16string& baseName,
                                          const yulmediatypes::FrameRate& rate);

 protected:
  AudioSourceFileImpl();
  ~AudioSourceFileImpl() override;

  std::int32_t InitializeFileSource(YW::AudioChannelType channelType,
                                    const yulmediatypes::FrameRate& sampleRate,
                                    yulmediatypes::TickTime duration, const std::u16string& givenCachePath,
                                    const std::u16string& displayPath);
  std::int32_t FindCacheFiles(const std::u16string& given, std::u16string* cachePath,
                              std::u16string* peakPath);
  std::int32_t CheckCacheFile(const std::u16string& cachePath, std::int64_t size, std::u16string* peakPath);
  std::int32_t FindCacheFileInFolder(const std::u16string& folder, std::u16string* cachePath,
                                     std::u16string* peakPath);
  std::int32_t PrepareNewCacheFile(const std::u16string& displayPath);
  std::int32_t CreateCacheFile(const std::u16string& cachePath);

  std::int32_t OpenPrefetchHandle();
  std::int32_t OpenReadHandle();
  std::int32_t ClosePrefetchHandle();
  std::int32_t CloseReadHandle();
  void OpenReadHandles();
  void ResetAndCloseHandles();
  void AddWrittenBlock();
  // Points the source at another ".cfa": read handles open on the old one
  // are closed first, so that reads never mix the two files.
  void SetCachePath(const std::u16string& path);
  // A time of `blocks` whole blocks at the source's rate.
  yulmediatypes::TickTime BlocksToTime(std::int64_t blocks) const;

  bool sequentialOnly_ = false;
  std::atomic<std::int32_t> blocksWritten_{0};
  std::atomic<bool> finished_{false};
  std::u16string displayPath_;
  std::uint32_t readBufferArgument_ = 16;

 private:
  enum class Load { kLoaded, kNotThere, kSilent };
  struct Handle {
    KWB::File file;
    KWB::CriticalSection lock;
  };
  // Block `block` as the vector holds it, or loaded through `handle`.
  Load LoadBlock(std::int64_t block, Handle& handle, KWB::ObjectPtr<KZ::AudioBuffer>* buffer);
  std::int32_t OpenHandle(Handle& handle);
  std::int32_t CloseHandle(Handle& handle);
  void UpdateRegistration();
  std::int32_t ReadCached(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer);
  bool IsAvailable(std::int64_t block) const;
  // The block a read from `start` begins in, and the offset in it (a time
  // before 0 reads from 0).
  std::pair<std::int64_t, std::uint32_t> BlockAt(yulmediatypes::TickTime start) const;

  KWB::CriticalSection pathLock_;
  std::u16string cachePath_;
  Handle prefetch_;
  Handle read_;
  std::atomic<std::int32_t> openHandles_{0};
};

}  // namespace QV
