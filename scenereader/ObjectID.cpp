/*
 * Holds an identifier string by value, so copies are independent and changing the string AsString
 * returns leaves the object untouched.
 */
#include "scenereader/ObjectID.h"

namespace scenereader {

ObjectID::ObjectID() = default;
ObjectID::ObjectID(const std::u16string& id) : m_id(id) {}
ObjectID::ObjectID(const ObjectID& other) = default;
ObjectID& ObjectID::operator=(const ObjectID& other) = default;
ObjectID::~ObjectID() = default;

std::u16string ObjectID::AsString() const { return m_id; }

}  // namespace scenereader
