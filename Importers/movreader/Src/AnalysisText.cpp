/*
 * Turns localised templates, numbers and time values into the text lines of a movie's details.
 * FormatText fetches its template through LocalizedText, fills the placeholders from the argument
 * list and hands the time placeholders to TimeText. FrameDurationText groups a track's frame
 * durations, writes one line per group through FormatText and joins the lines with AppendLine. No
 * function here keeps state of its own between calls.
 */
#include "AnalysisText.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "KWBFoundation/StringUtils.h"
#include "yulcore/Localizer.h"

namespace movreader_detail {

namespace {

constexpr std::size_t kMaxExpanded = 1023;

// The product is formed in 128 bits, so large time values do not overflow before the division. The
// quotient is cut toward zero, and a zero divisor gives 0.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return 0;
  const __int128 p = static_cast<__int128>(a) * b;
  return static_cast<std::int64_t>(p / c);
}

std::string Digits(std::int64_t v, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*" PRId64, width, v);
  return text;
}

}  // namespace

std::string LocalizedText(const char* key) {
  std::string text = KWB::MakeStdString(yulcore::config::Localizer::Get()->Lookup(key));
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The low 16 bits of `flags` are the displayed frames per second, bits 16 to 19 choose the layout,
// and higher bits switch hours, minutes and the stripping of leading zeros. Without a time base
// the result is empty; an unknown layout gives dashes.
std::string TimeText(std::int64_t v, std::uint32_t flags, TimeBase time) {
  if (time.frameDuration == 0 || time.scale == 0) return {};
  // A frame is 100 units here, so the value is rounded to the nearest frame, halves away from
  // zero, and counted at 30 from then on: 250 becomes 3 and -250 becomes -3.
  if (time.scale == 2997 && time.frameDuration == 100) {
    time = {30, 1};
    v = v >= 0 ? (v + 50) / 100 : -((-v + 50) / 100);
  }
  std::int64_t fps = flags & 0xFFFF;
  if (fps == 0) fps = 1;
  if (fps == 2997) fps = 30;
  const std::uint32_t format = flags & 0xF0000;
  std::string out;
  if (format == 0x10000) {
    out = std::to_string(v / time.frameDuration);
  } else if (format == 0x80000) {
    std::int64_t frames = time.scale / time.frameDuration >= 1000 ? MulDiv(v, 30000, time.scale) / 1001
                                                                  : v / time.frameDuration;
    if (frames < 0) out = "-", frames = -frames;
    out += std::to_string(frames / fps) + "+" + Digits(frames % fps, 2);
  } else if (format == 0x20000 || format == 0x40000) {
    std::int64_t scale = time.scale;
    if (fps != scale) {
      if (scale / time.frameDuration >= 1000) {
        v = MulDiv(v, 30000, scale) / 1001;
        scale = 30000;
      }
      v = MulDiv(v, fps, scale);
    }
    char separator = ':';
    if (format == 0x40000) {
      // Drop-frame numbering skips two numbers at each minute except every tenth, so ten minutes
      // hold 17982 frames. At 30 frames a second, frame 1800 becomes 1802, one minute and two
      // frames; frame 17982 becomes 18000, ten minutes exactly.
      const std::int64_t d = v / 17982, m = v % 17982;
      v += m < 1800 ? 18 * d : 18 * d + 2 + 2 * ((m - 1800) / 1798);
      separator = ';';
    }
    if (v < 0) out = "-", v = -v;
    const std::int64_t hours = v / (fps * 3600) % 60 % 24;
    if ((flags & 0x200000) != 0) out += static_cast<char>('0' + hours / 10);
    if ((flags & 0x100000) != 0) out += std::string(1, static_cast<char>('0' + hours % 10)) + separator;
    // This bit works the other way round from the hours bits: setting it leaves the minutes out.
    if ((flags & 0x800000) == 0) out += Digits(v / (fps * 60) % 60, 2) + separator;
    out += Digits(v / fps % 60, 2) + separator;
    out += Digits(v % fps, fps > 10000 ? 5 : fps > 1000 ? 4 : fps > 100 ? 3 : 2);
  } else {
    return "----";
  }
  if ((flags & 0x1000000) != 0) {
    // At least one character stays, and a leading minus stops the stripping. 00:00:05:12 becomes
    // 5:12.
    std::size_t drop = 0;
    while (drop + 1 < out.size() && std::string(" 0:;").find(out[drop]) != std::string::npos) ++drop;
    out.erase(0, drop);
  }
  return out;
}

std::string FormatText(const char* key, const std::vector<TextArg>& args, std::uint32_t displayFlags,
                       const TimeBase& time) {
  std::string source = LocalizedText(key);
  if (source.size() > 255) source.resize(255);
  std::string out;
  for (std::size_t i = 0; i < source.size() && out.size() < kMaxExpanded; ++i) {
    const char c = source[i];
    if (std::string("^/&%}").find(c) == std::string::npos || i + 1 >= source.size()) {
      out += c;
      continue;
    }
    const char next = source[i + 1];
    if (next == c) {
      out += c;
      ++i;
      continue;
    }
    if (next < '0' || next > '9') {
      out += c;
      continue;
    }
    ++i;
    const auto n = static_cast<std::size_t>(next - '0');
    if (n >= args.size()) continue;  // names no argument: nothing
    const TextArg& arg = args[n];
    switch (c) {
      case '^':
        out += arg.isText ? arg.text : std::to_string(arg.number);
        break;
      case '/':
        out += arg.isText ? arg.text : std::to_string(arg.number);
        break;
      case '&':
        out += arg.isText ? LocalizedText(arg.text.c_str()) : std::string();
        break;
      case '%':
        if (!arg.isText) out += TimeText(arg.number, displayFlags | 0x100000, time);
        break;
      case '}':
        if (!arg.isText) out += TimeText(arg.number, displayFlags, time);
        break;
      default:
        break;
    }
  }
  // The loop tests the length only before a step, so one long argument can overshoot the limit.
  if (out.size() > kMaxExpanded) out.resize(kMaxExpanded);
  return out;
}

void AppendLine(std::string* target, const std::string& line) {
  *target += "\r\n";
  *target += line;
}

std::string FrameDurationText(const std::vector<std::uint32_t>& durations, std::uint32_t movieScale,
                              std::uint32_t mediaScale, std::uint64_t* frameCount) {
  const std::uint32_t g = movieScale;
  std::vector<std::pair<std::int64_t, std::uint64_t>> entries;  // duration, count, in first-seen order
  std::map<std::int64_t, std::size_t> where;
  for (std::uint32_t d : durations) {
    std::int64_t v = d;
    // Durations are brought to the movie's time scale: 1001 units at 30000 become 20 at 600. What
    // falls to 0 is left out of the groups and of the frame count.
    if (g != mediaScale && mediaScale != 0)
      v = static_cast<std::int64_t>(static_cast<std::uint64_t>(d) * g / mediaScale);
    if (v < 1) continue;
    const auto found = where.find(v);
    if (found == where.end()) {
      where[v] = entries.size();
      entries.push_back({v, 1});
    } else {
      ++entries[found->second].second;
    }
  }
  std::string text;
  *frameCount = 0;
  if (entries.empty()) return text;
  std::size_t dominant = 0;
  // On a tie the duration seen first stays dominant.
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i].second > entries[dominant].second) dominant = i;
  const std::int64_t base = entries[dominant].first;
  std::uint64_t baseCount = entries[dominant].second;
  std::vector<std::pair<std::int64_t, std::uint64_t>> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == dominant) continue;
    const std::int64_t diff = entries[i].first > base ? entries[i].first - base : base - entries[i].first;
    // Durations within 15 percent of the dominant one join its group: with a base of 100, those
    // from 85 to 115.
    if (diff <= base * 15 / 100) {
      baseCount += entries[i].second;
    } else {
      kept.push_back(entries[i]);
    }
  }
  std::vector<std::pair<std::int64_t, std::uint64_t>> rest;
  for (const auto& e : kept) {
    // Frames of double length join too while they are rare, at most one per 1000 frames of the
    // dominant duration itself. Beside 5000 of those, 5 double ones are absorbed, but 6 get a line
    // of their own.
    if (e.first / 2 == base && e.second <= entries[dominant].second / 1000) {
      baseCount += e.second;
    } else {
      rest.push_back(e);
    }
  }
  rest.push_back({base, baseCount});
  std::sort(rest.begin(), rest.end());
  if (rest.size() > 1)
    text =
        LocalizedText("$$$/Corebay/Importers/qtreader/fsMissing=This movie appears to have DROPPED FRAMES.");
  bool first = rest.size() <= 1;
  for (const auto& [duration, count] : rest) {
    *frameCount += count;
    // The duration is num/den seconds. A scale of 2997 is left unreduced so that the test for
    // multiples of 100 below can still name it 29.97.
    std::int64_t num = duration, den = g;
    if (den != 2997) {
      if (num % 20 == 0)
        num /= 20, den /= 20;
      else if (num % 24 == 0)
        num /= 24, den /= 24;
    }
    if (den != 2997)
      for (std::int64_t k = 2; k <= 29; ++k)
        while (den != 0 && num % k == 0 && den % k == 0) num /= k, den /= k;
    std::vector<TextArg> args = {static_cast<std::int64_t>(count)};
    const std::string th = LocalizedText("$$$/Corebay/Importers/qtreader/fsTh=th");
    const std::string s = num >= 2 ? LocalizedText("$$$/Corebay/Importers/qtreader/fsS=s") : std::string();
    if (den == 2997 && num % 100 == 0) {
      args.insert(args.end(),
                  {num / 100, LocalizedText("$$$/Corebay/Importers/qtreader/fs2997=29.97"), th, ""});
    } else if (den == 30000 && num % 1001 == 0) {
      args.insert(args.end(),
                  {num / 1001, LocalizedText("$$$/Corebay/Importers/qtreader/fs2997=29.97"), th, ""});
    } else if (den == 1) {
      args.insert(args.end(), {num, LocalizedText("$$$/Corebay/Importers/qtreader/fsSecond=second"), "", s});
    } else {
      args.insert(args.end(), {num, den, th, s});
    }
    // In the template /1 is the numerator, the doubled slash a plain slash, and /2 to /4 the
    // denominator and its endings: 20 units at a scale of 600 reduce to 1 and 30 and read
    // "1/30th".
    const std::string line = FormatText(
        count > 1 ? "$$$/Corebay/Importers/qtreader/fsFrameCount=There are ^0 frames with a duration of "
                    "/1///2/3/4."
                  : "$$$/Corebay/Importers/qtreader/fsSingleCount=There is ^0 frame with a duration of "
                    "/1///2/3/4.",
        args, 0, {});
    if (first) {
      text += line;
      first = false;
    } else {
      AppendLine(&text, line);
    }
  }
  return text;
}

}  // namespace movreader_detail
