/*
 * Reduces audio to one maximum and minimum per channel for each run of kSamplesPerRun samples, and
 * keeps these packed words first in memory, then in a peak file. Initialize must come first.
 * BeginWrite then reserves the file, AddSamples collects runs in pending_, and Finish writes them
 * out and frees the memory. GetPeaks answers from pending_ while it holds runs, otherwise from the
 * file, whose run count Finish or a successful ReadHeader has set. Methods lock and then call
 * others that lock again, so lock_ has to be recursive.
 */
#include "AudioPeakFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "base/ByteOrder.h"

namespace QV {

namespace {

// The bytes before the Guid text: magic, version, channel count (4 each), sample rate (8) and
// stream index (4), 24 in all. WriteSourceGuid patches the text at this place, so a change of
// field order must change this too.
constexpr std::uint32_t kGuidOffset = 24;
constexpr std::uint32_t kGuidTextSize = 36;
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);

// The header as it stands on disk, field by field.
struct PeakHeader {
  // The defaults matter: after a failed read, FillOut hands them to the caller for the fields that
  // were not reached.
  std::uint32_t magic = 0;
  std::uint32_t version = 0;
  std::uint32_t channelCount = 0;
  double sampleRate = 0;
  std::uint32_t streamIndex = 0;
  char guidText[kGuidTextSize] = {};
  std::uint32_t complete = 0;
  std::uint32_t dataSize = 0;
};
// Adds up to 68. The sum is spelled out because sizeof(PeakHeader) may include padding around the
// double; run data starts right after these bytes.
constexpr std::uint32_t kHeaderBytes = 4 + 4 + 4 + 8 + 4 + kGuidTextSize + 4 + 4;
static_assert(kHeaderBytes == AudioPeakFile::kHeaderSize);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, without braces.
std::string GuidText(const yulcore::utility::Guid& guid) {
  // The text comes with braces, so the 36 characters start at index 1.
  const std::string braced = guid.Value().ToString();
  return braced.substr(1, kGuidTextSize);
}

// A short read counts as a failure even when the call itself reports success, so a truncated file
// is turned down.
bool ReadExactly(KWB::File& file, void* data, std::uint32_t size) {
  std::uint32_t done = 0;
  return file.Read(data, size, &done) == 0 && done == size;
}

bool ReadLE32(KWB::File& file, std::uint32_t* value) {
  std::uint8_t bytes[4];
  if (!ReadExactly(file, bytes, 4)) return false;
  *value = base::bytes::GetLE32(bytes);
  return true;
}

// Reads the fields up to the complete flag (and the data size when asked),
// filling `header` as far as they came. False at the first field that is
// short or wrong.
bool ReadFields(KWB::File& file, PeakHeader* header, bool withDataSize) {
  // Each value goes into `header` before it is checked, so a wrong magic or version still stands
  // there after a false result.
  if (!ReadLE32(file, &header->magic) || header->magic != AudioPeakFile::kMagic) return false;
  if (!ReadLE32(file, &header->version) || header->version != AudioPeakFile::kVersion) return false;
  if (!ReadLE32(file, &header->channelCount)) return false;
  std::uint8_t rate[8];
  if (!ReadExactly(file, rate, 8)) return false;
  // The double is stored as its 64-bit pattern in little-endian order; memcpy moves the bits
  // without converting the number.
  const std::uint64_t bits = base::bytes::GetLE64(rate);
  std::memcpy(&header->sampleRate, &bits, 8);
  if (!ReadLE32(file, &header->streamIndex)) return false;
  if (!ReadExactly(file, header->guidText, kGuidTextSize)) return false;
  if (!com::GUID::FromString(std::string_view(header->guidText, kGuidTextSize))) return false;
  if (!ReadLE32(file, &header->complete)) return false;
  // A header from BeginWrite carries no data size yet, so callers that accept unfinished files
  // leave it out. The complete flag is read here, but judged only in ReadHeader.
  return !withDataSize || ReadLE32(file, &header->dataSize);
}

// Hands the header's values to the caller's out-arguments, as far as the
// read got.
void FillOut(const PeakHeader& header, std::uint32_t* channelCount, yulmediatypes::FrameRate* rate,
             std::uint32_t* streamIndex, yulcore::utility::Guid* sourceGuid) {
  if (channelCount != nullptr) *channelCount = header.channelCount;
  if (rate != nullptr) *rate = yulmediatypes::FrameRate(header.sampleRate);
  if (streamIndex != nullptr) *streamIndex = header.streamIndex;
  if (sourceGuid != nullptr) {
    // Text that was not reached or does not parse gives a default Guid.
    const std::optional<com::GUID> guid =
        com::GUID::FromString(std::string_view(header.guidText, kGuidTextSize));
    *sourceGuid = yulcore::utility::Guid(guid.value_or(com::GUID{}));
  }
}

}  // namespace

KWB::InterfaceRef<AudioPeakFile> AudioPeakFile::Create() {
  return KWB::InterfaceRef<AudioPeakFile>(new AudioPeakFile);
}

AudioPeakFile::~AudioPeakFile() { CloseFile(); }

std::int16_t AudioPeakFile::PackValue(float value) {
  // Samples beyond full scale are cut to it, which keeps the product in 16-bit range. The result
  // is symmetric: -1 becomes -32767, and -32768 never occurs. 0.5 gives 16383.5, which rounds to
  // the even 16384.
  const float clamped = std::clamp(value, -1.0f, 1.0f);
  // The product in double, rounded to single, then to the nearest whole
  // number with halves to the even one (the default rounding mode).
  const float scaled = static_cast<float>(static_cast<double>(clamped) * 32767.0);
  return static_cast<std::int16_t>(std::nearbyint(scaled));
}

std::uint32_t AudioPeakFile::PackRun(float maximum, float minimum) {
  // Maximum in the low half, minimum in the high half: 1 and -1 give 0x7FFF and 0x8001, together
  // 0x80017FFF. The casts to 16 unsigned bits stop a negative maximum from spreading its sign into
  // the minimum's half.
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(PackValue(maximum))) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(PackValue(minimum))) << 16;
}

void AudioPeakFile::Initialize(const std::u16string& path, std::uint32_t channelCount,
                               const yulmediatypes::FrameRate& rate, std::uint32_t streamIndex,
                               const yulcore::utility::Guid& sourceGuid) {
  KWB::CriticalSection::Lock hold(lock_);
  path_ = path;
  channelCount_ = channelCount;
  rate_ = rate;
  streamIndex_ = streamIndex;
  sourceGuid_ = sourceGuid;
  // The maximum starts at the lowest value and the minimum at the highest, so the first samples
  // within full scale replace them.
  runningMax_.assign(channelCount, -1.0f);
  runningMin_.assign(channelCount, 1.0f);
  pendingCount_ = 0;
  pending_.assign(channelCount, {});
}

std::int32_t AudioPeakFile::OpenFile(bool forWriting, bool* justOpened) {
  KWB::CriticalSection::Lock hold(lock_);
  if (justOpened != nullptr) *justOpened = false;
  // A file already open is kept as it is, whatever `forWriting` says; only a closed one is emptied
  // by CreateAlways. This lets Finish go on with the file BeginWrite opened.
  if (file_.IsOpen()) return 0;
  const std::int32_t rc = file_.Create(
      path_, KWB::kAccess_Read | KWB::kAccess_Write, KWB::kShare_ReadWrite,
      forWriting ? KWB::kDisposition_CreateAlways : KWB::kDisposition_OpenExisting, KWB::kAttributes_Normal);
  if (rc != 0) {
    file_.Close();
    return rc;
  }
  if (justOpened != nullptr) *justOpened = true;
  return 0;
}

// `justOpened` must come from the opening that preceded this call: a new handle is registered, one
// that was open before is only touched. Callers hold lock_.
void AudioPeakFile::Register(bool justOpened) {
  if (justOpened)
    YW::FileManager::RegisterOpenFile(this, path_, 0, 1);
  else
    YW::FileManager::TouchOpenFile(this);
}

std::int32_t AudioPeakFile::CloseFile() {
  KWB::CriticalSection::Lock hold(lock_);
  if (!file_.IsOpen()) return -1;
  file_.Close();
  YW::FileManager::UnregisterOpenFile(this);
  return 0;
}

std::int32_t AudioPeakFile::CloseOpenFile(bool refuse) {
  // Does not wait for a thread that is using the file, but gives up with -1. The same result comes
  // from CloseFile when nothing is open.
  if (refuse || !lock_.TryEnter()) return -1;
  const std::int32_t rc = CloseFile();
  lock_.Leave();
  return rc;
}

std::int32_t AudioPeakFile::WriteSourceGuid(KWB::File& file, const yulcore::utility::Guid& guid) {
  const std::string text = GuidText(guid);
  std::int32_t rc = file.Seek(kGuidOffset);
  if (rc != 0) return rc;
  std::uint32_t done = 0;
  // The text has a fixed length, so it replaces the old one exactly and the fields and runs after
  // it stay where they are.
  return file.Write(text.data(), kGuidTextSize, &done);
}

std::int32_t AudioPeakFile::WriteHeader(std::uint32_t complete, const std::uint32_t* dataSize) {
  std::uint8_t bytes[kHeaderBytes];
  std::uint8_t* p = bytes;
  p = base::bytes::PutLE32(p, kMagic);
  p = base::bytes::PutLE32(p, kVersion);
  p = base::bytes::PutLE32(p, channelCount_);
  const double rate = rate_.GetFramesPerSecond();
  std::uint64_t bits = 0;
  std::memcpy(&bits, &rate, 8);
  p = base::bytes::PutLE64(p, bits);
  p = base::bytes::PutLE32(p, streamIndex_);
  const std::string text = GuidText(sourceGuid_);
  std::memcpy(p, text.data(), kGuidTextSize);
  p += kGuidTextSize;
  p = base::bytes::PutLE32(p, complete);
  // Without a size the header ends after the complete flag, 64 bytes instead of 68.
  if (dataSize != nullptr) p = base::bytes::PutLE32(p, *dataSize);
  std::int32_t rc = file_.Seek(0);
  if (rc != 0) return rc;
  std::uint32_t done = 0;
  return file_.Write(bytes, static_cast<std::uint32_t>(p - bytes), &done);
}

std::uint64_t AudioPeakFile::GetFileOffsetForSample(std::uint64_t sampleCount) {
  KWB::CriticalSection::Lock hold(lock_);
  // This is the file size needed for `sampleCount` samples, not the place of one sample's run, as
  // each channel's runs lie together. It allows one run beyond the whole ones: two channels and
  // ten full runs give 68 + 4 * 2 * 11 = 156.
  return kHeaderSize + 4ull * channelCount_ * (sampleCount / kSamplesPerRun + 1);
}

std::int32_t AudioPeakFile::BeginWrite(std::uint64_t sampleCount) {
  KWB::CriticalSection::Lock hold(lock_);
  bool justOpened = false;
  std::int32_t rc = OpenFile(true, &justOpened);
  if (rc != 0) return rc;
  // The zero flag makes ReadHeader refuse the file as complete until Finish has rewritten the
  // header.
  rc = WriteHeader(0, nullptr);
  // Moving to the expected end and setting it there claims the disk space up front, so a full disk
  // can show now. Finish cuts the file to its real size.
  if (rc == 0) rc = file_.Seek(static_cast<std::int64_t>(GetFileOffsetForSample(sampleCount)));
  if (rc == 0) rc = file_.SetEndOfFile();
  if (rc != 0) {
    CloseFile();
    KWB::File::Delete(path_);
    return rc;
  }
  Register(justOpened);
  return 0;
}

void AudioPeakFile::AddSamples(const KZ::AudioBufferBase& buffer) {
  KWB::CriticalSection::Lock hold(lock_);
  const std::uint32_t frames = buffer.GetNumFrames();
  // Channels the buffer lacks get no runs, so lists in pending_ can differ in length; Finish and
  // GetPeaks put 0 for what is missing. Channel 0 stands for the run count everywhere.
  const std::uint32_t channels = std::min(channelCount_, buffer.GetNumChannels());
  const std::uint32_t before = pendingCount_;
  // The head completes the pending run, then come full runs, then a tail that starts the next. If
  // a run had 256 samples, with 200 pending and 600 new ones, head would be 56, full 2 and tail
  // 32.
  const std::uint32_t head = std::min(frames, kSamplesPerRun - before);
  // A buffer too short to complete the pending run leaves it pending.
  const bool completes = before + head == kSamplesPerRun;
  const std::uint32_t rest = frames - head;
  const std::uint32_t full = completes ? rest / kSamplesPerRun : 0;
  const std::uint32_t tail = completes ? rest % kSamplesPerRun : 0;
  for (std::uint32_t c = 0; c < channels; ++c) {
    const float* s = buffer.GetChannel(c);
    float mx = runningMax_[c], mn = runningMin_[c];
    for (std::uint32_t i = 0; i < head; ++i) {
      if (s[i] > mx) mx = s[i];
      if (s[i] < mn) mn = s[i];
    }
    if (!completes) {
      runningMax_[c] = mx;
      runningMin_[c] = mn;
      continue;
    }
    std::vector<std::uint32_t>& runs = pending_[c];
    runs.reserve(runs.size() + 1 + full);
    if (head > 0) runs.push_back(PackRun(mx, mn));
    const float* at = s + head;
    for (std::uint32_t r = 0; r < full; ++r, at += kSamplesPerRun) {
      mx = -1.0f;
      mn = 1.0f;
      for (std::uint32_t i = 0; i < kSamplesPerRun; ++i) {
        if (at[i] > mx) mx = at[i];
        if (at[i] < mn) mn = at[i];
      }
      runs.push_back(PackRun(mx, mn));
    }
    mx = -1.0f;
    mn = 1.0f;
    for (std::uint32_t i = 0; i < tail; ++i) {
      if (at[i] > mx) mx = at[i];
      if (at[i] < mn) mn = at[i];
    }
    runningMax_[c] = mx;
    runningMin_[c] = mn;
  }
  // One count serves all channels and stays below kSamplesPerRun, so the next call's head is at
  // least one sample unless its buffer is empty.
  pendingCount_ = completes ? tail : before + head;
}

void AudioPeakFile::Finish() {
  KWB::CriticalSection::Lock hold(lock_);
  // Without a completed run there is nothing to write, and the header keeps the flag it had.
  if (pending_.empty() || pending_[0].empty()) {
    CloseFile();
    return;
  }
  bool justOpened = false;
  runsInFile_ = OpenFile(true, &justOpened) == 0 ? static_cast<std::uint32_t>(pending_[0].size()) : 0;
  if (runsInFile_ == 0) {
    CloseFile();
    return;
  }
  const std::uint64_t dataSize64 = 4ull * channelCount_ * runsInFile_;
  // The header holds the data size in 32 bits, so a larger total fails here before anything is
  // written.
  std::int32_t rc = dataSize64 <= 0xFFFFFFFFull ? 0 : kFailed;
  const auto dataSize = static_cast<std::uint32_t>(dataSize64);
  if (rc == 0) rc = WriteHeader(1, &dataSize);
  std::vector<std::uint8_t> bytes(4ull * runsInFile_);
  for (std::uint32_t c = 0; c < channelCount_ && rc == 0; ++c) {
    const std::vector<std::uint32_t>& runs = pending_[c];
    std::uint8_t* p = bytes.data();
    // Every channel takes exactly runsInFile_ words, shorter lists being filled up with 0, because
    // GetPeaks finds a channel by multiplying with that count.
    for (std::uint32_t r = 0; r < runsInFile_; ++r)
      p = base::bytes::PutLE32(p, r < runs.size() ? runs[r] : 0);
    std::uint32_t done = 0;
    rc = file_.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
  }
  // Cuts off what BeginWrite reserved beyond the data. ReadHeader compares the exact file size, so
  // a leftover would make the file invalid.
  if (rc == 0) rc = file_.SetEndOfFile();
  // A file whose data did not all go out keeps a size its header does not
  // account for, so the next check turns it down.
  if (rc != 0) runsInFile_ = 0;
  for (auto& runs : pending_) std::vector<std::uint32_t>().swap(runs);
  CloseFile();
  if (OpenFile(false, &justOpened) != 0) {
    runsInFile_ = 0;
    return;
  }
  Register(justOpened);
}

void AudioPeakFile::ResetPeaks() {
  KWB::CriticalSection::Lock hold(lock_);
  // Swapping with an empty vector releases the memory, which clear() would keep. The list per
  // channel itself remains, ready for AddSamples.
  for (auto& runs : pending_) std::vector<std::uint32_t>().swap(runs);
  std::fill(runningMax_.begin(), runningMax_.end(), -1.0f);
  std::fill(runningMin_.begin(), runningMin_.end(), 1.0f);
  pendingCount_ = 0;
  runsInFile_ = 0;
}

void AudioPeakFile::DeleteFile() {
  KWB::CriticalSection::Lock hold(lock_);
  // The handle goes before the file is deleted, and the counts after it, so GetPeaks then answers
  // zeros.
  CloseFile();
  KWB::File::Delete(path_);
  ResetPeaks();
}

bool AudioPeakFile::ReadHeader(bool registerFile, bool requireComplete, std::uint32_t* channelCount,
                               yulmediatypes::FrameRate* rate, std::uint32_t* streamIndex,
                               yulcore::utility::Guid* sourceGuid) {
  KWB::CriticalSection::Lock hold(lock_);
  bool justOpened = false;
  if (OpenFile(false, &justOpened) != 0) return false;
  PeakHeader header;
  bool good = file_.Seek(0) == 0 && ReadFields(file_, &header, requireComplete);
  FillOut(header, channelCount, rate, streamIndex, sourceGuid);
  if (good && requireComplete) {
    // The size on disk must match the header to the byte, which exposes a write that broke off.
    // channelCount_ is the divisor below, so it must not be 0.
    good = header.complete == 1 &&
           file_.GetSize() == static_cast<std::int64_t>(header.dataSize) + kHeaderSize && channelCount_ > 0;
    if (good) {
      runsInFile_ = header.dataSize / (channelCount_ * 4);
      // GetPeaks prefers runs in memory; dropping them makes it read the file just accepted.
      for (auto& runs : pending_) std::vector<std::uint32_t>().swap(runs);
    }
  }
  // Without registration the file ends up closed, even if it was open before the call.
  if (registerFile && good)
    Register(justOpened);
  else
    CloseFile();
  return good;
}

bool AudioPeakFile::IsValid(bool registerFile) {
  KWB::CriticalSection::Lock hold(lock_);
  std::uint32_t channels = 0, stream = 0;
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  yulcore::utility::Guid guid;
  if (!ReadHeader(registerFile, true, &channels, &rate, &stream, &guid)) return false;
  // ReadHeader vouches only for a complete, well-formed file; this decides whether it belongs to
  // the source given to Initialize.
  return channels == channelCount_ && rate == rate_ && stream == streamIndex_ && guid == sourceGuid_;
}

bool AudioPeakFile::ReadPeakFileHeader(const std::u16string& path, std::uint32_t* channelCount,
                                       yulmediatypes::FrameRate* rate, std::uint32_t* streamIndex,
                                       yulcore::utility::Guid* sourceGuid) {
  KWB::File file;
  if (file.Create(path, KWB::kAccess_Read, KWB::kShare_ReadWrite, KWB::kDisposition_OpenExisting,
                  KWB::kAttributes_Normal) != 0)
    return false;
  PeakHeader header;
  // Uses its own read-only handle and no member, and does not look at the complete flag, so a file
  // still being written is accepted too.
  const bool good = ReadFields(file, &header, false);
  FillOut(header, channelCount, rate, streamIndex, sourceGuid);
  return good;
}

KWB::InterfaceRef<KZ::IAudioWaveformBuffer> AudioPeakFile::GetPeaks(std::uint64_t first,
                                                                    std::uint32_t count) {
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> buffer = KZ::AudioWaveformQueue::CreateAudioWaveformBuffer();
  if (!buffer) throw KWB::NullInterfaceException();
  KWB::CriticalSection::Lock hold(lock_);
  auto& channels = buffer->GetChannels();
  // The result has the full size asked for, with 0 wherever no run exists or a read fails.
  channels.assign(channelCount_, std::vector<std::uint32_t>(count, 0));
  const bool fromMemory = !pending_.empty() && !pending_[0].empty();
  const std::uint64_t available = fromMemory ? pending_[0].size() : runsInFile_;
  // Everything in 64 bits: a first run near the top of the range must not
  // wrap round into the runs that are there.
  const std::uint64_t copied = first < available ? std::min<std::uint64_t>(count, available - first) : 0;
  if (copied == 0) return buffer;
  if (fromMemory) {
    for (std::uint32_t c = 0; c < channelCount_; ++c) {
      const std::vector<std::uint32_t>& runs = pending_[c];
      const std::uint64_t have =
          first < runs.size() ? std::min<std::uint64_t>(copied, runs.size() - first) : 0;
      std::copy_n(runs.begin() + static_cast<std::ptrdiff_t>(first), have, channels[c].begin());
    }
    return buffer;
  }
  bool justOpened = false;
  if (OpenFile(false, &justOpened) != 0) return buffer;
  std::vector<std::uint8_t> bytes(copied * 4);
  for (std::uint32_t c = 0; c < channelCount_; ++c) {
    // Channels follow one another in blocks of runsInFile_ words: with 10 runs, run 2 of channel 1
    // is at 68 + (2 + 10) * 4 = 116.
    const std::uint64_t offset = kHeaderSize + (first + static_cast<std::uint64_t>(runsInFile_) * c) * 4;
    std::uint32_t done = 0;
    if (file_.Seek(static_cast<std::int64_t>(offset)) != 0 ||
        file_.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) != 0)
      continue;
    // After a short read only the whole words that arrived are taken over.
    for (std::uint32_t r = 0; r < done / 4; ++r) channels[c][r] = base::bytes::GetLE32(bytes.data() + 4 * r);
  }
  Register(justOpened);
  return buffer;
}

std::int32_t AudioPeakFile::CopyTo(const std::u16string& newPath, const yulcore::utility::Guid& newGuid) {
  KWB::CriticalSection::Lock hold(lock_);
  CloseFile();
  if (KWB::File::Copy(path_, newPath, false) != 0) return kFailed;
  // A default Guid means the copy keeps the one it was copied with.
  if (newGuid == yulcore::utility::Guid()) return 0;
  KWB::File copy;
  std::int32_t rc = copy.Create(newPath, KWB::kAccess_Read | KWB::kAccess_Write, KWB::kShare_ReadWrite,
                                KWB::kDisposition_OpenExisting, KWB::kAttributes_Normal);
  if (rc == 0) rc = WriteSourceGuid(copy, newGuid);
  return rc;
}

std::int32_t AudioPeakFile::SetSourceGuid(const yulcore::utility::Guid& guid) {
  KWB::CriticalSection::Lock hold(lock_);
  // The file gets the new Guid in place: opening it as a new file would
  // empty it.
  const bool justOpened = !file_.IsOpen();
  std::int32_t rc = justOpened
                        ? file_.Create(path_, KWB::kAccess_Read | KWB::kAccess_Write, KWB::kShare_ReadWrite,
                                       KWB::kDisposition_OpenExisting, KWB::kAttributes_Normal)
                        : 0;
  if (rc != 0) return rc;
  rc = WriteSourceGuid(file_, guid);
  Register(justOpened);
  return rc;
}

std::uint32_t AudioPeakFile::GetRunsInFile() {
  KWB::CriticalSection::Lock hold(lock_);
  return runsInFile_;
}

std::uint64_t AudioPeakFile::GetPendingRunCount() {
  KWB::CriticalSection::Lock hold(lock_);
  return pending_.empty() ? 0 : pending_[0].size();
}

}  // namespace QV
