#include "TextConversion.h"
#include "riffwriter.h"

riffwriter::Marker::Marker(int64_t time_, int64_t duration_, const char* chapter_, const char* comment_,
                           const char* href_, const char* target_)
    : time(time_),
      duration(duration_),
      chapter(ToUtf8(chapter_)),
      comment(ToUtf8(comment_)),
      hyperlink(ToUtf8(href_)),
      target(ToUtf8(target_)) {}

std::string riffwriter::Marker::ToUtf8(const char* text) { return riffle::CleanUtf8(text); }
