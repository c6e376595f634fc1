#pragma once

#include <string>

#include "yulcore/AbstractParseHandler.h"
#include "yului/ui/Theme.h"

namespace yului::ui {

// Reads a colour theme file into a theme:
//   <YULColorThemes version="2" defaultBrightness="0.25" iconType="0">
//     <color id="277" name="...">
//       <keyframe brightness="0" red="0.16" green="0.16" blue="0.16" alpha="1"/>
// A file of another version, or a value that is not a number, stops the
// parse with an error and leaves the colours read so far.
class KeyframeThemeParser : public yulcore::xml::AbstractParseHandler {
 public:
  explicit KeyframeThemeParser(Theme& editor) : theme_(editor) {}

  void StartDocument() override;
  void StartElement(const std::u16string& name, const yulcore::xml::AttributeMap& attributes) override;
  void EndElement(const std::u16string& name) override;
  void Characters(const std::u16string&) override {}
  void EndDocument() override {}

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  Theme& theme_;
  int color_ = -1;
  std::string error_;
};

}  // namespace yului::ui
