/*
 * Decodes the raw property bytes of metadata objects and follows the references between them. Each
 * typed getter fetches bytes through property and checks their size, so a missing or wrongly sized
 * value gives an empty result instead of an exception. References are looked up in the store that
 * PartitionMetadata fills, so they work only after the target has been loaded and while that store
 * is alive.
 */
#include "mxfsdk/Structural.h"

#include <cstring>

#include "mxfsdk/PartitionMetadata.h"

namespace MXF::SDK::Metadata::Structural {

namespace {
std::uint64_t BigEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
}  // namespace

// The pointer refers to the object's own bytes, so it must not be kept after the object is gone.
const std::vector<std::uint8_t>* InterchangeObject::property(const std::string& name) const {
  const auto found = properties_.find(name);
  return found == properties_.end() ? nullptr : &found->second;
}

Types::UUID InterchangeObject::getInstanceUID() const {
  // A missing id becomes a default UUID, so callers that must tell the two apart should use
  // labelValue.
  return labelValue("InstanceUID").value_or(Types::UUID{});
}

std::optional<std::uint64_t> InterchangeObject::unsignedValue(const std::string& name) const {
  const auto* v = property(name);
  // Accepts any width from 1 to 8 bytes; the width is not compared with the property's declared
  // type.
  if (v == nullptr || v->empty() || v->size() > 8) return std::nullopt;
  return BigEndian(v->data(), v->size());
}

std::optional<std::int64_t> InterchangeObject::signedValue(const std::string& name) const {
  const auto* v = property(name);
  if (v == nullptr || v->empty() || v->size() > 8) return std::nullopt;
  std::uint64_t raw = BigEndian(v->data(), v->size());
  const unsigned bits = static_cast<unsigned>(v->size() * 8);
  // Extends the sign of values narrower than 64 bits. FF FE gives raw 65534 with bits 16; its top
  // bit is set, so the upper 48 bits are filled and the result is -2. A full 8-byte value needs no
  // filling, and a shift by 64 would be undefined.
  if (bits < 64 && (raw >> (bits - 1)) != 0) raw |= ~std::uint64_t{0} << bits;
  return static_cast<std::int64_t>(raw);
}

std::optional<Types::UniversalLabel> InterchangeObject::labelValue(const std::string& name) const {
  const auto* v = property(name);
  if (v == nullptr || v->size() != 16) return std::nullopt;
  Types::UniversalLabel label;
  std::memcpy(label.bytes.data(), v->data(), 16);
  return label;
}

std::optional<Types::UMID32> InterchangeObject::umidValue(const std::string& name) const {
  const auto* v = property(name);
  if (v == nullptr || v->size() != 32) return std::nullopt;
  Types::UMID32 umid;
  std::memcpy(umid.bytes.data(), v->data(), 32);
  return umid;
}

std::optional<Types::Rational> InterchangeObject::rationalValue(const std::string& name) const {
  const auto* v = property(name);
  if (v == nullptr || v->size() != 8) return std::nullopt;
  return Types::Rational{static_cast<std::int32_t>(BigEndian(v->data(), 4)),
                         static_cast<std::int32_t>(BigEndian(v->data() + 4, 4))};
}

std::u16string InterchangeObject::textValue(const std::string& name) const {
  std::u16string text;
  const auto* v = property(name);
  if (v == nullptr) return text;
  // Reads UTF-16 units up to the first zero unit or the end, and drops an odd last byte. 00 41 00
  // 42 00 00 gives "AB".
  for (std::size_t i = 0; i + 1 < v->size(); i += 2) {
    const auto c = static_cast<char16_t>(BigEndian(v->data() + i, 2));
    if (c == 0) break;
    text += c;
  }
  return text;
}

std::vector<Types::UUID> InterchangeObject::labelArray(const std::string& name) const {
  std::vector<Types::UUID> out;
  const auto* v = property(name);
  if (v == nullptr || v->size() < 8) return out;
  const std::uint64_t count = BigEndian(v->data(), 4);
  const std::uint64_t size = BigEndian(v->data() + 4, 4);
  // The value starts with a 4-byte count and a 4-byte item size. A 40-byte value has room for (40
  // - 8) / 16 = 2 ids; a larger count gives an empty list, just like a missing property.
  if (size != 16 || count > (v->size() - 8) / 16) return out;
  for (std::uint64_t i = 0; i < count; ++i) {
    Types::UUID id;
    std::memcpy(id.bytes.data(), v->data() + 8 + i * 16, 16);
    out.push_back(id);
  }
  return out;
}

std::shared_ptr<InterchangeObject> InterchangeObject::resolve(const Types::UUID& id) const {
  // The link to the store is weak, so once the owning PartitionMetadata is gone, references
  // resolve to null even if the object itself is still held.
  const auto store = store_.lock();
  if (!store) return nullptr;
  const auto found = store->byId.find(id);
  return found == store->byId.end() ? nullptr : found->second;
}

std::shared_ptr<GenericPackage> InterchangeObject::packageWithUID(const Types::UMID32& id) const {
  const auto store = store_.lock();
  if (!store) return nullptr;
  for (const auto& object : store->objects)
    if (auto package = std::dynamic_pointer_cast<GenericPackage>(object))
      if (package->getPackageUID() == id) return package;
  return nullptr;
}

std::shared_ptr<GenericPackage> EssenceContainerData::getLinkedPackage() const {
  const auto id = getLinkedPackageUID();
  return id ? packageWithUID(*id) : nullptr;
}

std::shared_ptr<GenericPackage> Preface::getPrimaryPackage() const {
  // Named by the package's instance id, or by its package UMID.
  if (const auto id = umidValue("PrimaryPackage")) return packageWithUID(*id);
  return ref<GenericPackage>("PrimaryPackage");
}

}  // namespace MXF::SDK::Metadata::Structural
