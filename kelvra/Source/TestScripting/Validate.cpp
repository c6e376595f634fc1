/*
 * Checks and converts script arguments on the way in and stores results on the way out. Each
 * ValidateIn reader fetches its value through Argument, falls back on DefaultOrThrow when there is
 * none, and otherwise checks the kind before it reads; kinds are not converted into one another,
 * so the text "3" is no number. The vector forms go through ReadVector and StoreVector, which
 * apply the single-value conversions element by element. ValidateOut hands back the result pointer
 * it was given, so calls can be nested.
 */
#include "Source/TestScripting/Validate.h"

#include <cmath>

#include "Jaxtel/ZqScript.h"
#include "Source/TestScripting/ScriptObject.h"

namespace kelvra::testengine {

namespace {

// Null means that no argument was passed, and a null array counts as empty. The pointer leads into
// args and is good only as long as that array is. Only a missing argument takes the default; one
// that is present but of the wrong kind throws.
const ZqCore::Variant* Argument(unsigned long index, const ZqCore::Array* args) {
  if (args == nullptr || index >= args->length()) return nullptr;
  return &(*args)[index];
}

// Both bounds are inclusive.
double WholeNumber(const ZqCore::Variant& value, double low, double high) {
  if (value.getType() != ZqCore::Variant::kNumber) throw IllegalParameterTypeException();
  const double number = value.getDouble();
  if (!std::isfinite(number)) throw IllegalParameterTypeException();
  const double whole = std::trunc(number);
  // Tested after the cut, so a fraction just outside a bound still passes: 4294967295.9 becomes
  // 4294967295, and -0.5 becomes zero and passes a low bound of 0.
  if (whole < low || whole > high) throw IllegalParameterTypeException();
  return whole;
}

// Accepts a single value, a native array or a script object that reads as "Array"; anything else
// throws. One element of the wrong kind fails the whole argument, and an empty array gives an
// empty vector, not the default.
template <class T, class Convert>
std::vector<T> ReadVector(const ZqCore::Variant& value, int kind, Convert convert) {
  // A lone value stands for a list of one: 5 reads as {5}.
  if (value.getType() == kind) return {convert(value)};
  ZqCore::Array items;
  if (value.getType() == ZqCore::Variant::kArray) {
    if (value.getArray() == nullptr) throw IllegalParameterTypeException();
    items = *value.getArray();
  } else if (value.getType() == ZqCore::Variant::kObject && value.toString() == u"Array") {
    // The elements are copied out by the current engine, so with no engine current, or when
    // toArray refuses, the object is an argument error.
    ZqScript::Engine* engine = ZqScript::Engine::getCurrent();
    if (engine == nullptr || !engine->toArray(value, items, 0)) throw IllegalParameterTypeException();
  } else {
    throw IllegalParameterTypeException();
  }
  std::vector<T> out;
  out.reserve(items.length());
  for (std::size_t i = 0; i < items.length(); ++i) {
    // The check must come before convert, since the string converter calls getString without
    // looking at the kind.
    if (items[i].getType() != kind) throw IllegalParameterTypeException();
    out.push_back(convert(items[i]));
  }
  return out;
}

// ToLong takes its low end from the signed range and its high end from the unsigned one.
constexpr double kLongLow = -2147483648.0;
constexpr double kUnsignedHigh = 4294967295.0;

// Scripts pass 32-bit words: a value above the signed range (a key code
// with its top bit set) stands for the same word.
long ToLong(const ZqCore::Variant& v) {
  const double whole = WholeNumber(v, kLongLow, kUnsignedHigh);
  // The 64-bit step comes first because casting a negative double straight to an unsigned type is
  // undefined. The value then wraps to 32 bits and is read as signed: 4294967295 gives -1,
  // 2147483648 gives -2147483648, and -1 stays -1. Without the int32_t step a 64-bit long would
  // keep the large positive number.
  return static_cast<long>(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(whole))));
}

// Shared by all readers for a missing argument; the exception differs from the one for a wrong
// kind.
template <class T>
const T& DefaultOrThrow(const ValidateIn<T>& in) {
  if (!in.hasDefault) throw NotEnoughParametersException();
  return in.defaultValue;
}

}  // namespace

template <>
long ValidateIn<long>::operator()(unsigned long index, const ZqCore::Array* args) const {
  const ZqCore::Variant* arg = Argument(index, args);
  if (arg == nullptr) return DefaultOrThrow(*this);
  return ToLong(*arg);
}

// Unlike the long reader, this one refuses -1 rather than taking it as the word with all bits set.
template <>
unsigned long ValidateIn<unsigned long>::operator()(unsigned long index, const ZqCore::Array* args) const {
  const ZqCore::Variant* arg = Argument(index, args);
  if (arg == nullptr) return DefaultOrThrow(*this);
  return static_cast<unsigned long>(WholeNumber(*arg, 0.0, kUnsignedHigh));
}

// No range or finiteness check here: NaN and the infinities reach the caller, who must cope with
// them.
template <>
double ValidateIn<double>::operator()(unsigned long index, const ZqCore::Array* args) const {
  const ZqCore::Variant* arg = Argument(index, args);
  if (arg == nullptr) return DefaultOrThrow(*this);
  if (arg->getType() != ZqCore::Variant::kNumber) throw IllegalParameterTypeException();
  return arg->getDouble();
}

// Precision is lost in the narrowing: 0.1 arrives as the nearest float.
template <>
float ValidateIn<float>::operator()(unsigned long index, const ZqCore::Array* args) const {
  const ZqCore::Variant* arg = Argument(index, args);
  if (arg == nullptr) return DefaultOrThrow(*this);
  if (arg->getType() != ZqCore::Variant::kNumber) throw IllegalParameterTypeException();
  return static_cast<float>(arg->getDouble());
}

// Only a real boolean passes; the numbers 0 and 1 throw.
template <>
bool ValidateIn<bool>::operator()(unsigned long index, const ZqCore::Array* args) const {
  const ZqCore::Variant* arg = Argument(index, args);
  if (arg == nullptr) return DefaultOrThrow(*this);
  if (arg->getType() != ZqCore::Variant::kBool) throw IllegalParameterTypeException();
  return arg->getBool();
}

template <>
yulcore::UTF16String ValidateIn<yulcore::UTF16String>::operator()(unsigned long index,
                                                                  const ZqCore::Array* args) const {
  const ZqCore::Variant* arg = Argument(index, args);
  if (arg == nullptr) return DefaultOrThrow(*this);
  if (arg->getType() != ZqCore::Variant::kString) throw IllegalParameterTypeException();
  return arg->getString();
}

// Elements follow the rules of ToLong, so [4294967295, 2.7] reads as {-1, 2}.
template <>
std::vector<long> ValidateIn<std::vector<long>>::operator()(unsigned long index,
                                                            const ZqCore::Array* args) const {
  const ZqCore::Variant* arg = Argument(index, args);
  if (arg == nullptr) return DefaultOrThrow(*this);
  return ReadVector<long>(*arg, ZqCore::Variant::kNumber, ToLong);
}

template <>
std::vector<yulcore::UTF16String> ValidateIn<std::vector<yulcore::UTF16String>>::operator()(
    unsigned long index, const ZqCore::Array* args) const {
  const ZqCore::Variant* arg = Argument(index, args);
  if (arg == nullptr) return DefaultOrThrow(*this);
  return ReadVector<yulcore::UTF16String>(*arg, ZqCore::Variant::kString,
                                          [](const ZqCore::Variant& v) { return v.getString(); });
}

ZqCore::Variant* ValidateOut(long value, ZqCore::Variant* result) {
  // Signed, so that -1 reads as -1.
  result->setInteger(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)), true);
  return result;
}

ZqCore::Variant* ValidateOut(unsigned long value, ZqCore::Variant* result) {
  // Marked unsigned, so that 4294967295 does not read as -1.
  result->setInteger(static_cast<std::uint32_t>(value), false);
  return result;
}

ZqCore::Variant* ValidateOut(double value, ZqCore::Variant* result) {
  result->setDouble(value);
  return result;
}

ZqCore::Variant* ValidateOut(float value, ZqCore::Variant* result) {
  // Widening is exact but shows the float's rounding: 0.1f reads as about 0.10000000149.
  result->setDouble(value);
  return result;
}

ZqCore::Variant* ValidateOut(bool value, ZqCore::Variant* result) {
  result->setBool(value);
  return result;
}

ZqCore::Variant* ValidateOut(const yulcore::UTF16String& value, ZqCore::Variant* result) {
  result->setString(value);
  return result;
}

namespace {
// The length is set before the loop because each element is written in place through its address.
// The element type picks the ValidateOut overload, so signed and unsigned words keep their own
// rules.
template <class T>
ZqCore::Variant* StoreVector(const std::vector<T>& value, ZqCore::Variant* result) {
  ZqCore::Array items;
  items.setLength(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) ValidateOut(value[i], &items[i]);
  result->setArray(items);
  return result;
}
}  // namespace

ZqCore::Variant* ValidateOut(const std::vector<long>& value, ZqCore::Variant* result) {
  return StoreVector(value, result);
}
ZqCore::Variant* ValidateOut(const std::vector<unsigned long>& value, ZqCore::Variant* result) {
  return StoreVector(value, result);
}
ZqCore::Variant* ValidateOut(const std::vector<yulcore::UTF16String>& value, ZqCore::Variant* result) {
  return StoreVector(value, result);
}
ZqCore::Variant* ValidateOut(const std::vector<float>& value, ZqCore::Variant* result) {
  return StoreVector(value, result);
}
ZqCore::Variant* ValidateOut(const std::vector<double>& value, ZqCore::Variant* result) {
  return StoreVector(value, result);
}

ZqCore::Variant* ValidateOut(const boost::intrusive_ptr<ScriptObject>& value, ZqCore::Variant* result) {
  if (value) {
    result->setLiveObject(value->GetLiveObj(), 0);
  } else {
    result->setNull();
  }
  return result;
}

void MainCall(const ZqCore::Array* args, ZqCore::Variant* result) {
  (void)args;
  (void)result;
}

}  // namespace kelvra::testengine
