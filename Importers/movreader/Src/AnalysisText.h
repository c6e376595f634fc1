#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace movreader_detail {

// One argument of a details template: a number or a text.
struct TextArg {
  TextArg(std::int64_t value) : number(value) {}                        // NOLINT: numbers stand as they are
  TextArg(std::string value) : isText(true), text(std::move(value)) {}  // NOLINT
  TextArg(const char* value) : isText(true), text(value) {}             // NOLINT
  bool isText = false;
  std::int64_t number = 0;
  std::string text;
};

// The rate of the times a template writes: `scale` units a second, one
// frame of `frameDuration` units.
struct TimeBase {
  std::int32_t scale = 0;
  std::int32_t frameDuration = 0;
};

// The localised text of a key ("$$$/path=default") as UTF-8, with "\n"
// (backslash, n) as a line feed.
std::string LocalizedText(const char* key);

// Expands a localised template: "^n" argument n as a decimal, "/n" as a
// text, "&n" as a localisation key, "%n" and "}n" as a time (with and
// without the hours units); a doubled escape writes it once. A placeholder
// naming no argument given writes nothing (translations are outside input).
// Cut at 1,023 characters.
std::string FormatText(const char* key, const std::vector<TextArg>& args, std::uint32_t displayFlags,
                       const TimeBase& time);

// A time value as the host's time display shows it.
std::string TimeText(std::int64_t value, std::uint32_t flags, TimeBase time);

// The frame-duration lines of a video track: durations in media units, the
// movie's and the media's time scales.
std::string FrameDurationText(const std::vector<std::uint32_t>& durations, std::uint32_t movieScale,
                              std::uint32_t mediaScale, std::uint64_t* frameCount);

// Appends a line: CR LF between texts.
void AppendLine(std::string* target, const std::string& line);

}  // namespace movreader_detail
