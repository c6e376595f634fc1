#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Clip names from a base name and counters, and names safe as file names.
// The application's naming members (App::BuildClipName and the Append...
// formatters) are these, with its RecordingMode preference passed in.
namespace kelvra::ui {

// Appends a blank unless `text` is empty or ends with one.
void AppendSeparator(std::u16string& text);
// The shot number as "%2.2d" ("%d" above 99) after a separating blank;
// nothing for 0.
void AppendShotNumber(std::u16string& text, std::int32_t shot);
// The take as "(%2.2d)" ("(%d)" above 99) after a separating blank, also for 0.
void AppendTakeNumber(std::u16string& text, std::int32_t take);
// The discontinuity count as "(!%2.2d)" ("(!%d)" above 99) after a separating
// blank; nothing for 0.
void AppendThirdCounter(std::u16string& text, std::int32_t count);

// The base name, then the shot number (when not 0), the take (when 2 or more,
// or always when `recordingMode` is 1) and the discontinuity count (when not
// 0), each after one blank.
std::u16string BuildClipName(std::u16string_view base, std::int32_t take, std::int32_t shot,
                             std::int32_t discontinuity, std::uint32_t recordingMode);

// `name` as a file name: leading blanks dropped, "/" and "\" turned into "_",
// the characters : * ? " < > | and "." dropped. 0, or 0x80004005 when a
// character was changed or dropped (the legal name is written either way).
std::int32_t MakeLegalFileName(std::u16string_view name, std::u16string& out);

// A file name as the shot list compares names: ASCII letters in lower case,
// and without everything from its last "." unless `withExtension`.
std::u16string FileNameCompareKey(std::u16string_view name, bool withExtension);

// The same text as MakeLegalFileName; the result is 0x80004005 only when one
// of the ten characters occurred (skipped leading blanks alone are no change,
// so a name of blanks alone gives "" and 0).
std::int32_t SanitizeFileName(std::u16string_view name, std::u16string& out);

}  // namespace kelvra::ui
