/*
 * Turns the raw property values of a layout node into typed settings for the adapters. The getters
 * go through Expect, GetText by way of GetString. A missing key gives an empty result without an
 * error, while a wrong kind gives an empty result and records one. Fail keeps the first error, so
 * an adapter can go on reading without hiding the cause.
 */
#include "yului/ui/UI_LayoutSection.h"

#include "yulcore/Localizer.h"

namespace yului::ui {

using yulcore::proplist::PropValue;

// The check is a plain function pointer, so the getters can pass lambdas as long as these capture
// nothing.
const PropValue* UI_LayoutSection::Expect(std::string_view key, bool ok(const PropValue&), const char* what) {
  const PropValue* v = settings_.Find(key);
  if (!v) return nullptr;
  if (!ok(*v)) {
    Fail("\"" + std::string(key) + "\" is " + v->KindName() + ", not " + what);
    return nullptr;
  }
  return v;
}

std::optional<std::string> UI_LayoutSection::GetString(std::string_view key) {
  const PropValue* v = Expect(
      key, [](const PropValue& p) { return p.IsText(); }, "a string");
  if (!v) return std::nullopt;
  return v->AsUTF8();
}

std::optional<std::u16string> UI_LayoutSection::GetText(std::string_view key) {
  std::optional<std::string> text = GetString(key);
  if (!text) return std::nullopt;
  return yulcore::config::Localize(*text);
}

std::optional<double> UI_LayoutSection::GetNumber(std::string_view key) {
  const PropValue* v = Expect(
      key, [](const PropValue& p) { return p.IsNumber(); }, "a number");
  if (!v) return std::nullopt;
  return v->AsDouble();
}

std::optional<std::int64_t> UI_LayoutSection::GetInt(std::string_view key) {
  // Tests for the Int kind itself, so a real number such as 2.0 is an error and is not truncated.
  const PropValue* v = Expect(
      key, [](const PropValue& p) { return p.kind == PropValue::Kind::Int; }, "an int");
  if (!v) return std::nullopt;
  return v->integer;
}

std::optional<bool> UI_LayoutSection::GetBool(std::string_view key) {
  const PropValue* v = Expect(
      key, [](const PropValue& p) { return p.kind == PropValue::Kind::Bool; }, "true or false");
  if (!v) return std::nullopt;
  return v->flag;
}

std::optional<RectF> UI_LayoutSection::GetRect(std::string_view key) {
  const PropValue* v = Expect(
      key,
      [](const PropValue& p) { return p.kind == PropValue::Kind::List || p.kind == PropValue::Kind::Array; },
      "a rectangle");
  if (!v) return std::nullopt;
  float values[4] = {0, 0, 0, 0};
  if (v->kind == PropValue::Kind::Array) {
    // Exactly four entries; a shorter or longer array is refused, not padded or cut.
    if (v->array.size() != 4) {
      Fail("\"" + std::string(key) + "\" needs four numbers");
      return std::nullopt;
    }
    for (int i = 0; i < 4; ++i) {
      if (!v->array[static_cast<std::size_t>(i)].IsNumber()) {
        Fail("\"" + std::string(key) + "\" holds a value that is not a number");
        return std::nullopt;
      }
      values[i] = static_cast<float>(v->array[static_cast<std::size_t>(i)].AsDouble());
    }
  } else {
    // The names stand in the order of the array form, so both forms fill the same slots and share
    // the size check below.
    const char* names[4] = {"left", "top", "width", "height"};
    for (int i = 0; i < 4; ++i) {
      const PropValue* part = v->list->Find(names[i]);
      if (!part || !part->IsNumber()) {
        Fail("\"" + std::string(key) + "\" needs a number \"" + names[i] + "\"");
        return std::nullopt;
      }
      values[i] = static_cast<float>(part->AsDouble());
    }
  }
  // Slots 2 and 3 are width and height. Zero is allowed, and so are negative positions: -5, 0, 10,
  // 0 passes.
  if (values[2] < 0 || values[3] < 0) {
    Fail("\"" + std::string(key) + "\" has a negative size");
    return std::nullopt;
  }
  return RectF{values[0], values[1], values[2], values[3]};
}

std::optional<std::vector<std::u16string>> UI_LayoutSection::GetTextArray(std::string_view key) {
  const PropValue* v = Expect(
      key, [](const PropValue& p) { return p.kind == PropValue::Kind::Array; }, "an array");
  if (!v) return std::nullopt;
  std::vector<std::u16string> texts;
  for (const PropValue& item : v->array) {
    // One wrong item discards the texts gathered so far, so callers get the full array or nothing.
    if (!item.IsText()) {
      Fail("\"" + std::string(key) + "\" holds a " + item.KindName() + " where a text belongs");
      return std::nullopt;
    }
    texts.push_back(yulcore::config::Localize(item.AsUTF8()));
  }
  return texts;
}

}  // namespace yului::ui
