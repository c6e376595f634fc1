// Fuzz harness: an XML property-set document (the preference files' form);
// a set that loads is saved and loaded again in both forms and must come
// back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/property/fuzz/PropertySetRoundTrips.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qd::property;
  fuzz::MemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
  fuzz::SetRef set;
  if (LoadPropertySetXML(in.get(), set.get()) != kOk) return 0;
  fuzz::CheckXmlRoundTrip(set.get());
  fuzz::CheckBinaryRoundTrip(set.get());
  return 0;
}
