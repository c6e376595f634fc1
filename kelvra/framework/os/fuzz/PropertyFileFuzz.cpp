// Fuzz harness: a value of a property-set file opened as a file through
// "prop://", the path as a script or a link hands it over. The input is a
// byte that gives the length of the property path, the path (one character
// a byte), and then the property file (XML or binary). Reading leaves the
// file as it was; a value that opens for writing and is stored reads back as
// written, in a file that loads again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/os/MemoryFile.h"
#include "framework/os/OpenFile.h"
#include "framework/os/tests/FileTestSupport.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/PropertySetFile.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

using qd::os::File;
using qd::os::MemoryFile;

using Held = qd::os::testing::FileRef;

std::string Bytes(File* file) {
  const std::int64_t size = file->GetSize();
  KELVRA_FUZZ_CHECK(size >= 0);
  const unsigned char* data = static_cast<MemoryFile*>(file)->Data();
  if (size == 0) return {};
  KELVRA_FUZZ_CHECK(data != nullptr);
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Stores `value` through a writable open; true when the store said it
// succeeded.
bool Store(const std::u16string& url, std::uint32_t mode, const std::string& value) {
  Held file(qd::os::OpenFile(url.c_str(), mode));
  if (file.get() == nullptr || file->IsOpen() != 0) return false;
  if (file->Seek(0, 0) != 0) return false;
  const auto count = static_cast<std::int32_t>(value.size());
  if (file->Write(value.data(), count, nullptr) != count) return false;
  if (file->SetSize(count) != 0) return false;
  return file->Flush() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t pathLength = std::min<std::size_t>(data[0], size - 1);
  std::u16string propertyPath;
  for (std::size_t i = 0; i < pathLength; ++i) propertyPath += static_cast<char16_t>(data[1 + i]);
  const std::string bytes(reinterpret_cast<const char*>(data + 1 + pathLength), size - 1 - pathLength);
  static const std::string path = kelvra::testkit::TempPath("values.qdp");
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(path, bytes));
  const std::u16string url = u"prop://<" + yulcore::ToUTF16(path) + u">" + propertyPath;

  std::string before;
  bool readable = false;
  {
    Held file(qd::os::OpenFile(url.c_str(), qd::os::kOpenReadOnly));
    KELVRA_FUZZ_CHECK(file.get() != nullptr);
    if (file->IsOpen() == 0) {
      readable = true;
      before = Bytes(file.get());
      // Read-only: a write is refused and changes nothing.
      KELVRA_FUZZ_CHECK(file->Write("x", 1, nullptr) <= 0);
      KELVRA_FUZZ_CHECK(Bytes(file.get()) == before);
    }
  }
  KELVRA_FUZZ_CHECK(kelvra::testkit::ReadFile(path) == bytes);

  // An existing value is overwritten, a missing one made (kOpenCreate).
  const std::string value = "stored \xC3\xA9 value";
  const std::uint32_t mode = readable ? 0u : static_cast<std::uint32_t>(qd::os::kOpenCreate);
  if (!Store(url, mode, value)) return 0;
  {
    Held back(qd::os::OpenFile(url.c_str(), qd::os::kOpenReadOnly));
    KELVRA_FUZZ_CHECK(back->IsOpen() == 0);
    KELVRA_FUZZ_CHECK(Bytes(back.get()) == value);
  }
  // The rewritten file is a property set again, in one of the two forms.
  const std::u16string file = yulcore::ToUTF16(path);
  qd::property::IPropertySet* binary = qd::property::CreatePropertySet();
  qd::property::IPropertySet* xml = qd::property::CreatePropertySet();
  KELVRA_FUZZ_CHECK(qd::property::LoadPropertySetBinaryFile(file.c_str(), binary, 0x14) >= 0 ||
                    qd::property::LoadPropertySetXMLFile(file.c_str(), xml) >= 0);
  binary->Release();
  xml->Release();
  return 0;
}
