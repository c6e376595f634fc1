/*
 * Turns the elements of a colour theme file into calls on a Theme. A color element sets the
 * current colour number, the keyframe elements inside it store their values under that number, and
 * its end tag clears it. Once an error text is set, StartElement ignores what follows, so the
 * keyframes stored before it stay in the theme.
 */
#include "yului/ui/KeyframeThemeParser.h"

#include <charconv>

#include "yulcore/Utf16.h"

namespace yului::ui {

namespace {

// Reads the whole attribute as a number: "0.5x" fails because from_chars must reach the end of the
// text, and " 0.5" fails because it skips no leading space. A missing optional attribute succeeds
// and leaves the caller's default in `out`.
bool Number(const yulcore::xml::AttributeMap& attributes, const char16_t* name, double& out,
            bool required = true) {
  auto it = attributes.find(name);
  if (it == attributes.end()) return !required;
  std::string text = yulcore::ToUTF8(it->second);
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

void KeyframeThemeParser::StartDocument() { theme_.Clear(); }

void KeyframeThemeParser::StartElement(const std::u16string& name,
                                       const yulcore::xml::AttributeMap& attributes) {
  if (Failed()) return;
  if (name == u"YULColorThemes") {
    auto version = attributes.find(u"version");
    if (version == attributes.end() || version->second != u"2") {
      error_ = "only version 2 colour themes are read";
      return;
    }
    double brightness = 0.25, iconType = 0;
    if (!Number(attributes, u"defaultBrightness", brightness, false) ||
        !Number(attributes, u"iconType", iconType, false)) {
      error_ = "bad theme attributes";
      return;
    }
    theme_.SetDefaultBrightness(static_cast<float>(brightness));
    theme_.SetIconType(static_cast<int>(iconType));
  } else if (name == u"color") {
    double id = 0;
    if (!Number(attributes, u"id", id)) error_ = "a colour without a number";
    color_ = static_cast<int>(id);
  } else if (name == u"keyframe") {
    double b = 0, r = 0, g = 0, bl = 0, a = 1;
    // A colour number of -1 means no color element is open, so a keyframe outside one is an error.
    if (color_ < 0 || !Number(attributes, u"brightness", b) || !Number(attributes, u"red", r) ||
        !Number(attributes, u"green", g) || !Number(attributes, u"blue", bl) ||
        !Number(attributes, u"alpha", a, false)) {
      error_ = "a bad key frame of colour " + std::to_string(color_);
      return;
    }
    theme_.SetKeyframe(
        color_, static_cast<float>(b),
        {static_cast<float>(r), static_cast<float>(g), static_cast<float>(bl), static_cast<float>(a)});
  }
}

void KeyframeThemeParser::EndElement(const std::u16string& name) {
  if (name == u"color") color_ = -1;
}

}  // namespace yului::ui
