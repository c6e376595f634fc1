// Fuzz harness: a binary property-set file ("QDPROPST" images with child
// images), loaded with the flags its first byte chooses; a set that loads is
// saved and loaded again in both forms and must come back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/property/fuzz/PropertySetRoundTrips.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qd::property;
  if (size < 1) return 0;
  const std::uint32_t flags = data[0] & (kLoadStructureOnly | kLoadChildSets);
  fuzz::MemoryStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  fuzz::SetRef set;
  unsigned char signature[16] = {};
  std::uint32_t read = 0;
  if (in.get()->Read(signature, 16, &read) < 0 || set->CheckSignature(signature) != kOk) return 0;
  if (set->LoadBinary(in.get(), flags | kLoadSignatureRead) != kOk) return 0;
  fuzz::CheckBinaryRoundTrip(set.get());
  fuzz::CheckXmlRoundTrip(set.get());
  return 0;
}
