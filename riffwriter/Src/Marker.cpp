#include "riffwriter.h"
#include "yulcore/Utf16.h"

riffwriter::Marker::Marker(int64_t time_, int64_t duration_, const char* chapter_, const char* comment_,
                           const char* href_, const char* target_)
    : time(time_),
      duration(duration_),
      chapter(ToUtf8(chapter_)),
      comment(ToUtf8(comment_)),
      hyperlink(ToUtf8(href_)),
      target(ToUtf8(target_)) {}

// The caller's multibyte text goes through UTF-16 to UTF-8, as a code-page conversion would;
// multibyte text is UTF-8 here, so this only replaces what is not UTF-8 by U+FFFD.
std::string riffwriter::Marker::ToUtf8(const char* text) {
  if (text == nullptr || *text == '\0') return std::string();
  return yulcore::ToUTF8(yulcore::ToUTF16(text));
}
