// Fuzz harness: a clip document as any card holds it. Parsing either
// refuses it or gives a document whose walk, number reads and rewrite stay
// in bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ClipXml.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const p2reader::ClipDocument document = p2reader::ParseClipXmlBytes(bytes);
  if (!document) return 0;
  const auto* content = p2reader::FindChildElement(document->getDocumentElement(), u"ClipContent");
  std::uint32_t duration = 7;
  p2reader::GetChildUInt(content, u"Duration", &duration);
  std::int64_t offset = 7;
  p2reader::GetChildInt64(p2reader::FindChildElement(content, u"Relation"), u"OffsetInShot", &offset);
  p2reader::GetChildText(content, u"GlobalClipID");
  const std::string written = p2reader::SerializeClipXml(document.get());
  KELVRA_FUZZ_CHECK(!written.empty());
  // What is written reads back.
  KELVRA_FUZZ_CHECK(p2reader::ParseClipXmlBytes(written) != nullptr);
  return 0;
}
