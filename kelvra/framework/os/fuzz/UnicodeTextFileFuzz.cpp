// Fuzz harness: a text file read through "utext://", as the program reads
// scripts, notes and lists that users bring. The input is an option byte
// (its value modulo 5 is the "mode=" of the name; 4 leaves the encoding to
// the file's mark) and then the file's bytes. The text must end in a zero
// unit, read line by line to its end, and come back the same when it is
// written back in its encoding and read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/os/OpenFile.h"
#include "framework/os/UnicodeTextFile.h"
#include "framework/os/tests/FileTestSupport.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

YUL_TRACE_CATEGORY("fuzz")

namespace {

using qd::os::File;
using qd::os::MemoryFile;
using qd::os::UnicodeTextFile;

using Held = qd::os::testing::FileRef;

UnicodeTextFile* TextOf(const Held& file) { return static_cast<UnicodeTextFile*>(file.get()); }

std::u16string Url(const std::string& path, std::uint8_t option) {
  std::u16string url = u"utext://<" + yulcore::ToUTF16(path) + u">";
  const int mode = option % 5;
  if (mode != UnicodeTextFile::kAutomatic) url += u"?mode=" + yulcore::ToUTF16(std::to_string(mode));
  return url;
}

// The text of an open file; checks the zero unit that follows it.
std::u16string Text(UnicodeTextFile* file) {
  const std::int64_t size = file->GetSize();
  KELVRA_FUZZ_CHECK(size >= 0 && size % 2 == 0);
  const unsigned char* data = file->Data();
  std::u16string text(static_cast<std::size_t>(size) / 2, u'\0');
  if (size > 0) {
    KELVRA_FUZZ_CHECK(data != nullptr);
    std::memcpy(text.data(), data, static_cast<std::size_t>(size));
  }
  if (data != nullptr) KELVRA_FUZZ_CHECK(data[size] == 0 && data[size + 1] == 0);
  return text;
}

void ReadLines(UnicodeTextFile* file, std::size_t units) {
  KELVRA_FUZZ_CHECK(file->Seek(0, 0) == 0);
  char line[257];
  std::size_t consumed = 0;
  std::int32_t n = 0;
  while ((n = file->ReadLine(line, sizeof line)) > 0) {
    KELVRA_FUZZ_CHECK(n < static_cast<std::int32_t>(sizeof line));
    consumed += static_cast<std::size_t>(n);
    KELVRA_FUZZ_CHECK(consumed <= units);
  }
  KELVRA_FUZZ_CHECK(consumed == units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t option = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::string path = kelvra::testkit::TempPath("text.txt");
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(path, bytes));

  std::u16string text;
  std::int32_t encoding = 0;
  {
    Held file(qd::os::OpenFile(Url(path, option).c_str(), qd::os::kOpenReadOnly));
    KELVRA_FUZZ_CHECK(TextOf(file) != nullptr && file->IsOpen() == 0);
    text = Text(TextOf(file));
    encoding = TextOf(file)->encoding();
    // Each byte of a single-byte file is one character.
    if (encoding == UnicodeTextFile::kSingleByte && option % 5 == UnicodeTextFile::kAutomatic)
      KELVRA_FUZZ_CHECK(text.size() == bytes.size());
    ReadLines(TextOf(file), text.size());
    if (TextOf(file)->loadResult() != 0) return 0;
  }
  // Opening read-only leaves the file as it was.
  KELVRA_FUZZ_CHECK(kelvra::testkit::ReadFile(path) == bytes);

  // A single-byte file keeps only the low byte of each character, and one
  // that starts with a zero byte or the first byte of a mark reads as that
  // encoding: the round trip holds for texts that fit it.
  if (encoding == UnicodeTextFile::kSingleByte) {
    if (!text.empty() && (text[0] == 0 || text[0] == 0xEF || text[0] == 0xFE || text[0] == 0xFF)) return 0;
    for (char16_t unit : text)
      if (unit > 0xFF) return 0;
  }
  {
    Held file(qd::os::OpenFile(Url(path, option).c_str(), 0));
    KELVRA_FUZZ_CHECK(file->IsOpen() == 0);
    KELVRA_FUZZ_CHECK(Text(TextOf(file)) == text);
    // Written over with the same text, then flushed when released.
    KELVRA_FUZZ_CHECK(file->Seek(0, 0) == 0);
    const auto count = static_cast<std::int32_t>(text.size() * 2);
    if (count > 0)
      KELVRA_FUZZ_CHECK(file->Write(text.data(), count, nullptr) == count);
    else
      KELVRA_FUZZ_CHECK(file->Write(u"x", 2, nullptr) == 2 && file->SetSize(0) == 0);
  }
  Held back(qd::os::OpenFile(Url(path, option).c_str(), qd::os::kOpenReadOnly));
  KELVRA_FUZZ_CHECK(back->IsOpen() == 0);
  const std::u16string again = Text(TextOf(back));
  if (again != text) YUL_LOG_ERROR("read %zu units, wrote them back, read %zu", text.size(), again.size());
  KELVRA_FUZZ_CHECK(again == text);
  KELVRA_FUZZ_CHECK(TextOf(back)->loadResult() == 0);
  return 0;
}
