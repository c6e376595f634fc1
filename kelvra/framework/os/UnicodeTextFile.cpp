/*
 * Keeps the whole text of a source file in memory as little-endian UTF-16 and serves it through
 * the MemoryFile interface. The constructor opens the source, decodes it through Load and
 * AppendUnit, and in read-only use gives the source up at once after saving its times and flags.
 * Otherwise the source stays held: Write marks the text as changed, and Flush, called directly or
 * by the destructor, encodes the text again and rewrites the source from its start. size_ and
 * position_ count bytes, two to a UTF-16 unit.
 */
#include "framework/os/UnicodeTextFile.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/os/OpenFile.h"
#include "yulcore/Utf16.h"

namespace qd::os {

namespace {

constexpr std::uint32_t kSourceBits = 0x7800000;
constexpr std::int32_t kStep = 1024;

}  // namespace

UnicodeTextFile::UnicodeTextFile(const char16_t* text, std::uint32_t mode)
    : MemoryFile(nullptr, 0, mode, text) {
  reserve_ = 2;
  std::u16string sourceName;
  const std::u16string options(SplitContainerPath(text, &sourceName));
  source_ = OpenFile(sourceName.c_str(), mode);
  // "mode=3" gives 3 (kUtf8). A number above kAutomatic is ignored, so the encoding is then still
  // taken from the file's first byte.
  const std::size_t at = options.find(u"mode=");
  if (at != std::u16string::npos) {
    std::int32_t value = 0;
    for (std::size_t i = at + 5; i < options.size() && options[i] >= u'0' && options[i] <= u'9'; ++i) {
      value = value * 10 + (options[i] - u'0');
    }
    if (value >= kSingleByte && value <= kAutomatic) encoding_ = value;
  }
  // With kOpenCreate the old content is not read, so the text starts empty.
  if (source_ != nullptr && source_->IsOpen() == 0 && !(mode & kOpenCreate)) loadResult_ = Load();
  Terminate();
  // Loading does not count as a change: without this reset the destructor could rewrite a source
  // nobody edited.
  modified_ = false;
  position_ = 0;
  // A source that failed to open is kept, because IsOpen reports its error.
  if (source_ != nullptr && source_->IsOpen() == 0 && ReadOnly()) ReleaseSource();
}

// The flush must come before the release, since it writes through source_. Its result is dropped
// here; a caller who needs to know about a failure calls Flush first.
UnicodeTextFile::~UnicodeTextFile() {
  if (modified_ && !ReadOnly()) Flush();
  if (source_ != nullptr) source_->Release();
}

void UnicodeTextFile::ReleaseSource() {
  // Times and flags are copied before the release because GetTimes and GetFlags answer from these
  // copies once source_ is null.
  haveCreation_ = haveLastWrite_ = source_->GetTimes(&creation_, &lastWrite_) == 0;
  sourceFlags_ = source_->GetFlags() & kSourceBits;
  source_->Release();
  source_ = nullptr;
}

void UnicodeTextFile::AppendUnit(char16_t unit) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFF),
                                  static_cast<unsigned char>(unit >> 8)};
  Store(bytes, 2, nullptr);
}

// The zero unit lies past size_, so it is never part of the text that Flush writes or ReadLine
// returns.
void UnicodeTextFile::Terminate() {
  if (data_ != nullptr && block_ != nullptr && static_cast<std::uint64_t>(size_) + 2 <= capacity_) {
    data_[size_] = 0;
    data_[size_ + 1] = 0;
  }
}

std::int32_t UnicodeTextFile::Load() {
  unsigned char first = 0;
  // An empty source is no error. encoding_ may then still be kAutomatic, which Flush settles.
  if (source_->Read(&first, 1, nullptr) != 1) return 0;
  std::vector<unsigned char> pending;
  std::int32_t encoding;
  if (first == 0xEF) {
    encoding = kUtf8;
    unsigned char mark[2];
    source_->Read(mark, 2, nullptr);
  } else if (first == 0xFF || first == 0xFE) {
    encoding = first == 0xFF ? kUtf16LE : kUtf16BE;
    unsigned char mark;
    source_->Read(&mark, 1, nullptr);
  } else if (first == 0) {
    // A leading zero byte is taken as the high half of an unmarked big-endian unit, as in 00 41
    // for "A". It belongs to the text, so it goes to pending instead of being dropped like a mark.
    encoding = kUtf16BE;
    pending.push_back(first);
  } else {
    encoding = kSingleByte;
    pending.push_back(first);
  }
  // Decoding below follows the local value found in the file; encoding_ only decides what Flush
  // writes. With "mode=3" an unmarked file is read byte by byte and written back as UTF-8.
  if (encoding_ == kAutomatic) encoding_ = encoding;
  // Both live outside the read loop so that a UTF-8 sequence split between two reads is continued.
  std::uint32_t code = 0;
  int continuation = 0;
  unsigned char buffer[kStep];
  // Once the source has nothing more, what is pending is decoded one last
  // time: half a UTF-16 unit at the end of the file is no character.
  bool exhausted = false;
  for (;;) {
    if (exhausted) break;
    std::int32_t n = 0;
    if (!pending.empty()) {
      n = static_cast<std::int32_t>(pending.size());
      std::memcpy(buffer, pending.data(), pending.size());
      pending.clear();
      // New bytes go behind the pending ones: with one byte held over, at most 1023 are read.
      const std::int32_t more = source_->Read(buffer + n, kStep - n, nullptr);
      if (more > 0)
        n += more;
      else
        exhausted = true;
    } else {
      n = source_->Read(buffer, kStep, nullptr);
    }
    if (n <= 0) break;
    std::int32_t i = 0;
    if (encoding == kUtf16LE || encoding == kUtf16BE) {
      for (; i + 1 < n; i += 2) {
        AppendUnit(encoding == kUtf16LE ? static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8))
                                        : static_cast<char16_t>((buffer[i] << 8) | buffer[i + 1]));
      }
      if (i < n) pending.push_back(buffer[i]);  // half a unit waits for the next step
      continue;
    }
    if (encoding == kSingleByte) {
      for (; i < n; ++i) AppendUnit(buffer[i]);
      continue;
    }
    for (; i < n; ++i) {
      const unsigned char b = buffer[i];
      if (continuation > 0 && (b & 0xC0) == 0x80) {
        // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
        // 0x20AC.
        code = (code << 6) | (b & 0x3F);
        if (--continuation == 0) {
          char16_t units[2] = {static_cast<char16_t>(code & 0xFFFF), 0};
          // A code above 0xFFFF becomes two units, so 0x1F600 is stored as D83D DE00.
          const std::size_t n = code <= 0x10FFFF ? yulcore::EncodeUTF16(code, units) : 1;
          for (std::size_t k = 0; k < n; ++k) AppendUnit(units[k]);
        }
        continue;
      }
      if (continuation > 0) {
        // A sequence cut short still gives its character.
        AppendUnit(static_cast<char16_t>(code & 0xFFFF));
        continuation = 0;
      }
      if (b < 0x80) {
        AppendUnit(b);
      } else if ((b & 0xE0) == 0xC0) {
        code = b & 0x1F;
        continuation = 1;
      } else if ((b & 0xF0) == 0xE0) {
        code = b & 0x0F;
        continuation = 2;
      } else if ((b & 0xF8) == 0xF0) {
        code = b & 0x07;
        continuation = 3;
      } else if ((b & 0xFC) == 0xF8) {
        code = b & 0x03;
        continuation = 4;
      } else if ((b & 0xFE) == 0xFC) {
        code = b & 0x01;
        continuation = 5;
      } else {
        // Reached by a continuation byte with no sequence open, and by FE or FF. The text decoded
        // so far stays in memory.
        return -1;
      }
    }
  }
  return 0;
}

std::int32_t UnicodeTextFile::Write(const void* buffer, std::int32_t count, IORequest* request) {
  const std::uint32_t before = size_;
  const std::int32_t n = MemoryFile::Write(buffer, count, request);
  if (n > 0) modified_ = true;
  // An overwrite inside the text leaves the zero unit where it was; only a new size needs another.
  if (size_ != before) Terminate();
  return n;
}

std::int32_t UnicodeTextFile::Flush() {
  // Having no source to write to counts as success.
  if (source_ == nullptr || ReadOnly() || source_->IsOpen() != 0) return 0;
  if (source_->Seek(0, 0) != 0) return -1;
  if (encoding_ == kAutomatic) encoding_ = kUtf16LE;
  std::vector<unsigned char> out;
  const std::uint32_t units = size_ / 2;
  auto unit = [this](std::uint32_t i) {
    return static_cast<char16_t>(data_[2 * i] | (data_[2 * i + 1] << 8));
  };
  switch (encoding_) {
    case kSingleByte:
      for (std::uint32_t i = 0; i < units; ++i) out.push_back(static_cast<unsigned char>(unit(i) & 0xFF));
      break;
    case kUtf16LE:
    case kUtf16BE: {
      const bool little = encoding_ == kUtf16LE;
      out.push_back(little ? 0xFF : 0xFE);
      out.push_back(little ? 0xFE : 0xFF);
      for (std::uint32_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        out.push_back(static_cast<unsigned char>(little ? (u & 0xFF) : (u >> 8)));
        out.push_back(static_cast<unsigned char>(little ? (u >> 8) : (u & 0xFF)));
      }
      break;
    }
    default: {
      // Half a surrogate pair keeps its three bytes: the file reads back as
      // the text it was.
      std::u16string text(units, u'\0');
      for (std::uint32_t i = 0; i < units; ++i) text[i] = unit(i);
      const std::string utf8 = yulcore::ToUTF8(text, yulcore::UnpairedSurrogates::kKeep);
      out.insert(out.end(), {0xEF, 0xBB, 0xBF});
      out.insert(out.end(), utf8.begin(), utf8.end());
      break;
    }
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const std::int32_t n =
        source_->Write(out.data() + done, static_cast<std::int32_t>(out.size() - done), nullptr);
    // modified_ stays set on failure, so the destructor tries again.
    if (n <= 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  // The file holds exactly the new text: a shorter text leaves no old tail.
  if (source_->SetSize(static_cast<std::int64_t>(out.size())) < 0) return -1;
  modified_ = false;
  return 0;
}

std::int32_t UnicodeTextFile::ReadLine(char* buffer, std::int32_t size) {
  if (buffer == nullptr || size < 2 || position_ < 0) return -1;
  const std::int64_t available = (static_cast<std::int64_t>(size_) - position_) / 2;
  // `size` counts characters and one place is kept free. With size_ 10 and position_ 4, three
  // characters are available.
  const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(available, size - 1));
  if (n < 1) return -1;
  for (std::int32_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(data_[position_ + 2 * i]);
  const std::int32_t consumed = SplitLine(buffer, n);
  // Only what SplitLine consumed is passed over; characters copied beyond the line are read again
  // by the next call.
  position_ += 2 * consumed;
  return consumed;
}

std::int32_t UnicodeTextFile::IsOpen() {
  if (source_ != nullptr) {
    const std::int32_t rc = source_->IsOpen();
    if (rc != 0) return rc;
  }
  return MemoryFile::IsOpen();
}

std::int32_t UnicodeTextFile::GetTimes(FileTime* creation, FileTime* lastWrite) {
  if (source_ != nullptr) return source_->GetTimes(creation, lastWrite);
  if (creation != nullptr) *creation = creation_;
  if (lastWrite != nullptr) *lastWrite = lastWrite_;
  return haveCreation_ ? 0 : -1;
}

std::int32_t UnicodeTextFile::SetTimes(const FileTime* creation, const FileTime* lastWrite) {
  if (source_ != nullptr) return source_->SetTimes(creation, lastWrite);
  return -1;
}

std::uint32_t UnicodeTextFile::GetFlags() {
  std::uint32_t flags = MemoryFile::GetFlags();
  // While the source is held its current flags count, afterwards the saved ones.
  flags |= source_ != nullptr ? (source_->GetFlags() & kSourceBits) : sourceFlags_;
  if (haveCreation_) flags |= 0x800000;
  if (haveLastWrite_) flags |= 0x1000000;
  return flags;
}

}  // namespace qd::os
