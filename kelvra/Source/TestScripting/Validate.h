#pragma once
// Conversions between script values and the program's types: ValidateIn
// reads one argument (and throws when it is missing or of another kind),
// ValidateOut stores a result.
#include <boost/intrusive_ptr.hpp>
#include <vector>

#include "Jaxtel/ZqCore.h"
#include "Source/TestScripting/ScriptExceptions.h"
#include "Source/TestScripting/ScriptExport.h"
#include "yulcore/Utf16.h"

namespace kelvra::testengine {

class ScriptObject;

template <class T>
struct ValidateIn {
  ValidateIn() = default;
  explicit ValidateIn(T value) : hasDefault(true), defaultValue(std::move(value)) {}
  T operator()(unsigned long index, const ZqCore::Array* args) const;

  bool hasDefault = false;
  T defaultValue{};
};

// Integers: a finite number, cut toward zero, that a 32-bit word holds
// (long: -2^31 to 2^32-1, the upper half read as the same word, negative;
// unsigned long: 0 to 2^32-1); NaN, infinities and numbers out of range are
// argument errors.
template <>
KELVRA_SCRIPT_EXPORT long ValidateIn<long>::operator()(unsigned long index, const ZqCore::Array* args) const;
template <>
KELVRA_SCRIPT_EXPORT unsigned long ValidateIn<unsigned long>::operator()(unsigned long index,
                                                                         const ZqCore::Array* args) const;
template <>
KELVRA_SCRIPT_EXPORT double ValidateIn<double>::operator()(unsigned long index,
                                                           const ZqCore::Array* args) const;
template <>
KELVRA_SCRIPT_EXPORT float ValidateIn<float>::operator()(unsigned long index,
                                                         const ZqCore::Array* args) const;
template <>
KELVRA_SCRIPT_EXPORT bool ValidateIn<bool>::operator()(unsigned long index, const ZqCore::Array* args) const;
template <>
KELVRA_SCRIPT_EXPORT yulcore::UTF16String ValidateIn<yulcore::UTF16String>::operator()(
    unsigned long index, const ZqCore::Array* args) const;
template <>
KELVRA_SCRIPT_EXPORT std::vector<long> ValidateIn<std::vector<long>>::operator()(
    unsigned long index, const ZqCore::Array* args) const;
template <>
KELVRA_SCRIPT_EXPORT std::vector<yulcore::UTF16String>
ValidateIn<std::vector<yulcore::UTF16String>>::operator()(unsigned long index,
                                                          const ZqCore::Array* args) const;

KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(long value, ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(unsigned long value, ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(double value, ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(float value, ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(bool value, ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(const yulcore::UTF16String& value, ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(const std::vector<long>& value, ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(const std::vector<unsigned long>& value,
                                                  ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(const std::vector<yulcore::UTF16String>& value,
                                                  ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(const std::vector<float>& value, ZqCore::Variant* result);
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(const std::vector<double>& value, ZqCore::Variant* result);
// A child object: its live object, or null when there is none.
KELVRA_SCRIPT_EXPORT ZqCore::Variant* ValidateOut(const boost::intrusive_ptr<ScriptObject>& value,
                                                  ZqCore::Variant* result);

// The outer target of every item function: does nothing, so that calling
// the item runs its nested conversion, call and store.
KELVRA_SCRIPT_EXPORT void MainCall(const ZqCore::Array* args, ZqCore::Variant* result);

}  // namespace kelvra::testengine
