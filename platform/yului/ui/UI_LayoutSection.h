#pragma once

#include <optional>
#include <string>
#include <vector>

#include "yulcore/proplist/PropList.h"
#include "yului/ui/Geometry.h"

namespace yului::ui {

// The settings of one layout node (its sections merged) as an adapter reads
// them. A key of the wrong kind records an error that names the key, and
// the read gives nothing; the builder then stops with that error.
class UI_LayoutSection {
 public:
  explicit UI_LayoutSection(const yulcore::proplist::PropList& settings) : settings_(settings) {}

  bool Has(std::string_view key) const { return settings_.Has(key); }
  std::optional<std::string> GetString(std::string_view key);
  // A text (either string kind) localised through the process localizer.
  std::optional<std::u16string> GetText(std::string_view key);
  std::optional<double> GetNumber(std::string_view key);
  std::optional<std::int64_t> GetInt(std::string_view key);
  std::optional<bool> GetBool(std::string_view key);
  // "bounds": a list of left, top, width, height, or an array of four numbers.
  std::optional<RectF> GetRect(std::string_view key);
  // An array of texts, each localised.
  std::optional<std::vector<std::u16string>> GetTextArray(std::string_view key);

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  void Fail(std::string error) {
    if (error_.empty()) error_ = std::move(error);
  }

 private:
  const yulcore::proplist::PropValue* Expect(std::string_view key,
                                             bool ok(const yulcore::proplist::PropValue&), const char* what);
  const yulcore::proplist::PropList& settings_;
  std::string error_;
};

}  // namespace yului::ui
