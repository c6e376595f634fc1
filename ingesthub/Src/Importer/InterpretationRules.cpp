/*
 * Maps a width and height to an aspect ratio taken from a text of rules. The constructors fill
 * rules_ through ParseRules, which passes each ratio through NormalizeRatio so that both parts end
 * up as integers of at most 65535. LookupAspect then searches that list without changing it. A
 * missing, empty, oversized or partly read file leaves the list empty, so lookups report no match.
 */
#include "Importer/InterpretationRules.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "FileObject.h"
#include "KWBFoundation/DirectoryRegistry.h"
#include "KWBFoundation/PathUtils.h"

namespace QV {

InterpretationRules::InterpretationRules() {
  const std::u16string path =
      KWB::PathUtils::AddTrailingSlash(KWB::DirectoryRegistry::FindDirectory("plugins.localized")) +
      u"Interpretation Rules.txt";
  KWB::InterfaceRef<JQ::IFile> file = FileObject::Create(path);
  if (file->Open(KWB::kAccess_Read) != 0) return;
  const std::int64_t size = file->GetSize();
  // Never read a file whole that cannot be a rules file.
  if (size <= 0 || size > kMaxFileBytes) return;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (static_cast<FileObject*>(file.Get())->Read(text.data(), size) != size) return;
  file->Close();
  ParseRules(text);
}

InterpretationRules::InterpretationRules(std::string_view text) { ParseRules(text); }

bool InterpretationRules::LookupAspect(std::int32_t width, std::int32_t height, std::uint32_t* numerator,
                                       std::uint32_t* denominator) const {
  // The first match wins, so for a size listed twice the earlier line in the text counts.
  for (const Rule& rule : rules_) {
    if (rule.width == width && rule.height == height) {
      *numerator = rule.numerator;
      *denominator = rule.denominator;
      return true;
    }
  }
  return false;
}

bool InterpretationRules::NormalizeRatio(double n, double d, std::uint32_t* outNumerator,
                                         std::uint32_t* outDenominator) {
  if (!std::isfinite(n) || !std::isfinite(d) || n == 0) return false;
  if (d == 0) d = 1;
  const double r = n / d;
  if (!std::isfinite(r) || r > 10 || r < 0.1) return false;
  // The whole-number path takes only what fits 32 bits; larger whole numbers
  // go by their ratio like fractions do.
  constexpr double kMax32 = 4294967295.0;
  if (n == std::floor(n) && d == std::floor(d) && n <= kMax32 && d <= kMax32 && n > 0 && d > 0) {
    auto whole = static_cast<std::uint32_t>(n), wholeD = static_cast<std::uint32_t>(d);
    // Halving both keeps the ratio nearly unchanged: 100000/80000 becomes 50000/40000 after one
    // pass. With the ratio held between 0.1 and 10, neither part can reach zero.
    while (whole > 65535 || wholeD > 65535) {
      whole >>= 1;
      wholeD >>= 1;
    }
    *outNumerator = whole;
    *outDenominator = wholeD;
    return true;
  }
  // The larger part is scaled to about 65535: 1.5/1 gives 65535/43690, and 0.5/1 gives
  // 32767/65534.
  if (r == 1) {
    *outNumerator = *outDenominator = 1;
  } else if (r < 1) {
    *outNumerator = static_cast<std::uint32_t>(r * 65535);
    *outDenominator = static_cast<std::uint32_t>(*outNumerator / r);
  } else {
    *outDenominator = static_cast<std::uint32_t>(65535 / r);
    *outNumerator = static_cast<std::uint32_t>(r * *outDenominator);
  }
  return true;
}

void InterpretationRules::ParseRules(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size()) break;
    // A carriage return ahead is taken before a line feed; in CRLF text the line feed left over is
    // skipped as white space on the next pass.
    std::size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#' || line.size() <= 6) continue;

    // sscanf wants a terminated copy; the name can never be longer than the line.
    const std::string copy(line);
    std::string name(copy.size() + 1, '\0');
    long width = 0, height = 0;
    double numerator = 0, denominator = 0;
    int fields = std::sscanf(copy.c_str(), "%ld, %ld%*[^=]= %lf/%lf/\"%[^\"]\"", &width, &height, &numerator,
                             &denominator, name.data());
    // The first pattern needs at least one character between the height and the equals sign, so
    // 720,480=10/11 stops at two fields there and is read by this one.
    if (fields == 2)
      fields = std::sscanf(copy.c_str(), "%ld, %ld = %lf/%lf/\"%[^\"]\"", &width, &height, &numerator,
                           &denominator, name.data());
    // The name may be missing, and the negated tests also refuse NaN. A zero denominator passes,
    // and NormalizeRatio turns it into 1.
    if (fields < 4 || !(numerator > 0) || !(denominator >= 0)) continue;
    std::uint32_t n = 0, d = 0;
    if (!NormalizeRatio(numerator, denominator, &n, &d)) continue;
    rules_.push_back({static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), n, d});
  }
}

}  // namespace QV
