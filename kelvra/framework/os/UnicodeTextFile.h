#pragma once

#include <cstdint>

#include "framework/os/MemoryFile.h"

namespace qd::os {

// A text file read into memory as UTF-16 ("utext://" names: the container is
// the source file, the option "mode=N" fixes the encoding). A zero
// character always follows the text. Changes are written back in the
// encoding the text was read with when the file is flushed or released, and
// the source is cut to exactly the new text.
class UnicodeTextFile : public MemoryFile {
 public:
  enum Encoding : std::int32_t {
    kSingleByte = 0,
    kUtf16LE = 1,  // mark FF FE
    kUtf16BE = 2,  // mark FE FF
    kUtf8 = 3,     // mark EF BB BF
    kAutomatic = 4,
  };

  UnicodeTextFile(const char16_t* text, std::uint32_t mode);

  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Flush() override;
  std::int32_t ReadLine(char* buffer, std::int32_t size) override;
  std::int32_t IsOpen() override;
  std::int32_t GetTimes(FileTime* creation, FileTime* lastWrite) override;
  std::int32_t SetTimes(const FileTime* creation, const FileTime* lastWrite) override;
  std::uint32_t GetFlags() override;

  std::int32_t encoding() const { return encoding_; }
  // The result of loading: 0, or -1 when an invalid UTF-8 byte ended it.
  std::int32_t loadResult() const { return loadResult_; }

 protected:
  ~UnicodeTextFile() override;

 private:
  std::int32_t Load();
  void AppendUnit(char16_t unit);
  void Terminate();
  void ReleaseSource();

  File* source_ = nullptr;
  std::int32_t encoding_ = kAutomatic;
  std::int32_t loadResult_ = 0;
  FileTime creation_ = 0;
  FileTime lastWrite_ = 0;
  bool haveCreation_ = false;
  bool haveLastWrite_ = false;
  std::uint32_t sourceFlags_ = 0;
};

}  // namespace qd::os
