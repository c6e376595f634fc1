/*
 * Answers which installed locale fits a language tag, from a fixed list of system locales instead
 * of a query to the system. RecordOf turns a locale id into a tag, a code page and a primary flag,
 * correcting the list where LanguageOf, RegionOf and ScriptOf know better. Build files these
 * records under the short form of their tags, and Find builds the table on its first call and
 * searches it under the mutex. PrimaryLocale and FindInstalledLocale both go through Find.
 */
#include "Source/UI/InstalledLocaleTable.h"

#include <algorithm>
#include <initializer_list>

namespace kelvra::ui {

namespace {

// What the system answers for each locale id it supports: its ISO 639
// language, ISO 3166 region and ANSI code page (0 for locales written only
// in Unicode). Listed in the order the system enumerates them.
struct SystemLocale {
  std::uint32_t lcid;
  const char* language;
  const char* region;
  std::uint32_t codePage;
};

// The order matters: when several ids share a short form, Build keeps the record of the one that
// comes first here.
constexpr SystemLocale kSystemLocales[] = {
    {0x0401, "ar", "SA", 1256},  {0x0402, "bg", "BG", 1251},    {0x0403, "ca", "ES", 1252},
    {0x0404, "zh", "TW", 950},   {0x0405, "cs", "CZ", 1250},    {0x0406, "da", "DK", 1252},
    {0x0407, "de", "DE", 1252},  {0x0408, "el", "GR", 1253},    {0x0409, "en", "US", 1252},
    {0x040A, "es", "ES", 1252},  {0x040B, "fi", "FI", 1252},    {0x040C, "fr", "FR", 1252},
    {0x040D, "he", "IL", 1255},  {0x040E, "hu", "HU", 1250},    {0x040F, "is", "IS", 1252},
    {0x0410, "it", "IT", 1252},  {0x0411, "ja", "JP", 932},     {0x0412, "ko", "KR", 949},
    {0x0413, "nl", "NL", 1252},  {0x0414, "nb", "NO", 1252},    {0x0415, "pl", "PL", 1250},
    {0x0416, "pt", "BR", 1252},  {0x0418, "ro", "RO", 1250},    {0x0419, "ru", "RU", 1251},
    {0x041A, "hr", "HR", 1250},  {0x041B, "sk", "SK", 1250},    {0x041C, "sq", "AL", 1250},
    {0x041D, "sv", "SE", 1252},  {0x041E, "th", "TH", 874},     {0x041F, "tr", "TR", 1254},
    {0x0420, "ur", "PK", 1256},  {0x0421, "id", "ID", 1252},    {0x0422, "uk", "UA", 1251},
    {0x0423, "be", "BY", 1251},  {0x0424, "sl", "SI", 1250},    {0x0425, "et", "EE", 1257},
    {0x0426, "lv", "LV", 1257},  {0x0427, "lt", "LT", 1257},    {0x0429, "fa", "IR", 1256},
    {0x042A, "vi", "VN", 1258},  {0x042B, "hy", "AM", 0},       {0x042C, "az", "AZ", 1254},
    {0x042D, "eu", "ES", 1252},  {0x042F, "mk", "MK", 1251},    {0x0436, "af", "ZA", 1252},
    {0x0437, "ka", "GE", 0},     {0x0438, "fo", "FO", 1252},    {0x0439, "hi", "IN", 0},
    {0x043E, "ms", "MY", 1252},  {0x043F, "kk", "KZ", 1251},    {0x0440, "ky", "KG", 1251},
    {0x0441, "sw", "KE", 1252},  {0x0443, "uz", "UZ", 1254},    {0x0444, "tt", "RU", 1251},
    {0x0445, "bn", "IN", 0},     {0x0446, "pa", "IN", 0},       {0x0447, "gu", "IN", 0},
    {0x0449, "ta", "IN", 0},     {0x044A, "te", "IN", 0},       {0x044B, "kn", "IN", 0},
    {0x044E, "mr", "IN", 0},     {0x044F, "sa", "IN", 0},       {0x0450, "mn", "MN", 1251},
    {0x0456, "gl", "ES", 1252},  {0x0457, "kok", "IN", 0},      {0x045A, "syr", "SY", 0},
    {0x0465, "dv", "MV", 0},     {0x046B, "qu", "BO", 1252},    {0x046C, "ns", "ZA", 1252},
    {0x0481, "mi", "NZ", 0},     {0x0501, "qps", "ploc", 1252}, {0x05FE, "qps", "plocm", 932},
    {0x0801, "ar", "IQ", 1256},  {0x0804, "zh", "CN", 936},     {0x0807, "de", "CH", 1252},
    {0x0809, "en", "GB", 1252},  {0x080A, "es", "MX", 1252},    {0x080C, "fr", "BE", 1252},
    {0x0810, "it", "CH", 1252},  {0x0813, "nl", "BE", 1252},    {0x0814, "nn", "NO", 1252},
    {0x0816, "pt", "PT", 1252},  {0x081A, "sr", "", 1250},      {0x081D, "sv", "FI", 1252},
    {0x082C, "az", "AZ", 1251},  {0x082E, "dsb", "DE", 1252},   {0x083C, "ga", "IE", 1252},
    {0x0843, "uz", "UZ", 1251},  {0x0850, "mn", "CN", 0},       {0x085D, "iu", "CA", 1252},
    {0x085F, "tzm", "DZ", 1252}, {0x086B, "qu", "EC", 1252},    {0x09FF, "qps", "plocm", 1256},
    {0x0C04, "zh", "HK", 950},   {0x0C07, "de", "AT", 1252},    {0x0C09, "en", "AU", 1252},
    {0x0C0A, "es", "ES", 1252},  {0x0C0C, "fr", "CA", 1252},    {0x0C1A, "sr", "", 1251},
    {0x0C6B, "qu", "PE", 1252},  {0x1004, "zh", "SG", 936},     {0x1007, "de", "LU", 1252},
    {0x1009, "en", "CA", 1252},  {0x100C, "fr", "CH", 1252},    {0x101A, "hr", "BA", 1250},
    {0x103B, "se", "NO", 1252},  {0x1404, "zh", "MO", 950},     {0x1409, "en", "NZ", 1252},
    {0x140C, "fr", "LU", 1252},  {0x141A, "bs", "BA", 1250},    {0x143B, "se", "SE", 1252},
    {0x1809, "en", "IE", 1252},  {0x181A, "sr", "BA", 1250},    {0x183B, "se", "NO", 1252},
    {0x1C09, "en", "ZA", 1252},  {0x1C1A, "sr", "BA", 1251},    {0x1C3B, "se", "SE", 1252},
    {0x201A, "bs", "BA", 1251},  {0x203B, "se", "FI", 1252},    {0x2409, "en", "", 1252},
    {0x243B, "se", "FI", 1252},  {0x2C0A, "es", "AR", 1252},    {0x4009, "en", "IN", 1252},
    {0x10437, "ka", "GE", 0},
};

bool In(std::uint32_t lcid, std::initializer_list<std::uint32_t> list) {
  return std::find(list.begin(), list.end(), lcid) != list.end();
}

// Null for an id that is not listed; each caller then puts in its own substitute: code page 0,
// "und" or "ZZ".
const SystemLocale* Lookup(std::uint32_t lcid) {
  for (const SystemLocale& l : kSystemLocales)
    if (l.lcid == lcid) return &l;
  return nullptr;
}

// The ids tested first override the list, which is coarser for most of them: 1131 (0x046B) is
// listed as "qu" but gives "quz", and the "se" rows split into "se", "smj", "sma", "sms" and
// "smn". These tests must stay ahead of the lookup.
std::string LanguageOf(std::uint32_t lcid) {
  if (lcid == 1125) return "dv";
  if (In(lcid, {1131, 2155, 3179})) return "quz";
  if (lcid == 1132) return "nso";
  if (In(lcid, {4155, 5179})) return "smj";
  if (In(lcid, {6203, 7227})) return "sma";
  if (lcid == 8251) return "sms";
  if (lcid == 9275) return "smn";
  const SystemLocale* l = Lookup(lcid);
  return l != nullptr ? l->language : "und";
}

// Supplies the region for the three rows that have none: 2074 and 3098 (0x081A and 0x0C1A) give
// "CS", and 9225 (0x2409) gives "029". "ZZ" remains for ids that are not listed.
std::string RegionOf(std::uint32_t lcid) {
  if (lcid == 2074 || lcid == 3098) return "CS";
  if (lcid == 9225) return "029";
  const SystemLocale* l = Lookup(lcid);
  return l != nullptr && *l->region != '\0' ? l->region : "ZZ";
}

// The id decides first and the code page only after it, because a locale with code page 0 says
// nothing about its script: 1081 (0x0439, "hi") would end as "Zyyy" but gives "Deva". For the rest
// the code page is enough, and it separates ids that agree in language and region: 2074 with 1250
// is "Latn", 3098 with 1251 is "Cyrl".
std::string ScriptOf(std::uint32_t lcid, std::uint32_t codePage) {
  struct ByLcid {
    std::initializer_list<std::uint32_t> lcids;
    const char* script;
  };
  static const ByLcid kByLcid[] = {
      {{1067}, "Armn"},       {{1079, 66615}, "Geor"}, {{1081, 1102, 1103, 1111, 1121}, "Deva"},
      {{1082, 1153}, "Latn"}, {{1087, 8218}, "Cyrl"},  {{1093, 1101, 2117}, "Beng"},
      {{1094}, "Guru"},       {{1095}, "Gujr"},        {{1096}, "Orya"},
      {{1097}, "Taml"},       {{1098}, "Telu"},        {{1099}, "Knda"},
      {{1100}, "Mlym"},       {{1105}, "Tibt"},        {{1107}, "Khmr"},
      {{1108}, "Laoo"},       {{1114}, "Syrc"},        {{1115}, "Sinh"},
      {{1117}, "Cans"},       {{1118}, "Ethi"},        {{1123}, "Arab"},
      {{1125}, "Thaa"},       {{1144}, "Yiii"},        {{2128}, "Mong"}};
  for (const ByLcid& b : kByLcid)
    if (In(lcid, b.lcids)) return b.script;
  if (lcid == 8218) codePage = 1251;
  switch (codePage) {
    case 1250:
    case 1252:
    case 1254:
    case 1257:
    case 1258:
      return "Latn";
    case 1251:
      return "Cyrl";
    case 1253:
      return "Grek";
    case 1255:
      return "Hebr";
    case 1256:
      return "Arab";
    case 874:
      return "Thai";
    case 932:
      return "Jpan";
    case 936:
      return "Hans";
    case 949:
      return "Kore";
    case 950:
      return "Hant";
    default:
      return "Zyyy";
  }
}

}  // namespace

InstalledLocaleTable::Record InstalledLocaleTable::RecordOf(std::uint32_t lcid) {
  Record record;
  const SystemLocale* l = Lookup(lcid);
  record.codePage = l != nullptr ? l->codePage : 0;
  record.tag.language = LanguageOf(lcid);
  record.tag.region = RegionOf(lcid);
  // Needs the code page set above, as ScriptOf falls back on it.
  record.tag.script = ScriptOf(lcid, record.codePage);
  // Bits 10 to 15 of a locale id hold its sublanguage, and the value 1 there marks the primary
  // one: 0x0407 passes, 0x0807 does not. The mask drops higher bits, so 0x10437 passes too. The
  // ids in the list count as primary although their bits say otherwise, such as 2052 (0x0804, "zh"
  // in "CN").
  record.primary = (lcid & 0xFC00) == 0x400 || In(lcid, {2052, 2068, 2074, 2092, 2094, 2108, 2115, 2128, 2141,
                                                         2143, 3098, 4155, 5146, 6203, 8218, 8251, 9275});
  return record;
}

// The one shared table is created on the first call, which the language makes safe between
// threads; it has no records until the first Find.
InstalledLocaleTable& InstalledLocaleTable::Get() {
  static InstalledLocaleTable table;
  return table;
}

// Called by Find with the mutex held.
void InstalledLocaleTable::Build() {
  records_.clear();
  for (const SystemLocale& l : kSystemLocales) {
    if (l.lcid == 0x0501 || l.lcid == 0x05FE || l.lcid == 0x09FF) continue;  // pseudo-locales
    const Record record = RecordOf(l.lcid);
    // The first record under a short form stays. A later primary one changes only its region; the
    // code page and the primary flag remain those of the first.
    auto [it, inserted] = records_.try_emplace(record.tag.ShortForm(), record);
    if (!inserted && record.primary) it->second.tag.region = record.tag.region;
  }
}

std::optional<InstalledLocaleTable::Record> InstalledLocaleTable::Find(const LocaleTag& tag, bool exactOnly) {
  std::lock_guard hold(mutex_);
  // An empty table means that it is not built yet. Testing this under the lock keeps two threads
  // from building it at once.
  if (records_.empty()) Build();
  // The full form is tried first, and exactOnly ends the search there. Records are returned as
  // copies, so a result stays usable after the lock is released.
  if (auto it = records_.find(tag.FullForm()); it != records_.end()) return it->second;
  if (!exactOnly)
    if (auto it = records_.find(tag.ShortForm()); it != records_.end()) return it->second;
  return std::nullopt;
}

// Gives an empty string both for a language that is not found and for one whose record is not
// primary, so callers cannot tell the two apart.
std::string InstalledLocaleTable::PrimaryLocale(const std::string& language) {
  LocaleTag tag;
  tag.Parse(language);
  const auto record = Find(tag, false);
  return record && record->primary ? record->tag.FullForm() : std::string();
}

std::optional<InstalledLocaleTable::Record> FindInstalledLocale(const LocaleTag& tag, bool exactOnly) {
  return InstalledLocaleTable::Get().Find(tag, exactOnly);
}

}  // namespace kelvra::ui
