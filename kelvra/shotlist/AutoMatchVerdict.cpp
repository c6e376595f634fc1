/*
 * Turns the counts of one matching run into the box shown before merging: an error, a result box
 * with warnings, or none. The cases are tested in a fixed order and the first that applies sets
 * the box, its text and its help topic. Texts are localized strings whose ^1 and ^2 are filled
 * with numbers.
 */
#include "shotlist/AutoMatchVerdict.h"

#include <string>

#include "model/Localize.h"
#include "model/StringUtility.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

namespace {

std::u16string Number(std::uint32_t value) { return yulcore::ToUTF16(std::to_string(value)); }

// The text is filled before returning because `values` are views of temporary strings from Number,
// which live only until the calling statement ends; the verdict must not keep them.
AutoMatchVerdict Error(const char* key, std::initializer_list<std::u16string_view> values, const char* help) {
  AutoMatchVerdict verdict;
  verdict.box = AutoMatchVerdict::kError;
  verdict.text = utility::FillParameters(Localize(key), values);
  verdict.help = help;
  return verdict;
}

}  // namespace

AutoMatchVerdict DecideAutoMatch(const AutoMatchCounts& c) {
  // The product is formed as a double, so a large count cannot wrap at 32 bits, and the cast drops
  // the fraction: 199 of 200 gives 99.5, kept as 99, so a run with a file left over does not read
  // as 100. No files gives 0 instead of a division by zero.
  const std::uint32_t ratio =
      c.filesGiven == 0 ? 0
                        : static_cast<std::uint32_t>(static_cast<double>(c.matches) * 100.0 / c.filesGiven);
  AutoMatchVerdict verdict;
  // Ambiguous pairings are refused before the ratio counts: 9 matches of 10 still end in an error
  // when the tenth file fits two placeholders. One-to-many hides many-to-one when both occur.
  if (c.oneToMany == 1) {
    verdict = Error(
        "$$$/ClipList/MessageBox/AutoMatch_1ToManyS=The Auto-Match process cannot proceed because 1 clip "
        "matches multiple placeholders.",
        {}, "1ton_en");
  } else if (c.oneToMany > 1) {
    verdict = Error(
        "$$$/ClipList/MessageBox/AutoMatch_1ToManyP=The Auto-Match process cannot proceed because ^1 clips "
        "match multiple placeholders.",
        {Number(c.oneToMany)}, "1ton_en");
  } else if (c.manyToOne > 0) {
    verdict = Error(
        "$$$/ClipList/MessageBox/AutoMatch_ManyTo1=The Auto-Match process cannot proceed because at least "
        "one "
        "placeholder matches multiple clips.",
        {}, "nto1_en");
  } else if (ratio == 0 && c.filesGiven == 1) {
    verdict = Error(
        "$$$/ClipList/MessageBox/AutoMatch_0SucRateS=The Auto-Match process cannot proceed because the clip "
        "does not match any placeholders.",
        {}, "nomatch_en");
  } else if (ratio == 0) {
    // Zero files also arrive here, since their ratio is 0 and the singular text above asks for
    // exactly one file.
    verdict = Error(
        "$$$/ClipList/MessageBox/AutoMatch_0SucRateP=The Auto-Match process cannot proceed because no clips "
        "match any placeholders.",
        {}, "nomatch_en");
  } else if (ratio >= 100 && c.markersOutOfRange == 0) {
    verdict.box = AutoMatchVerdict::kProceed;
  } else {
    verdict.box = AutoMatchVerdict::kResult;
    // At least one of `first` and `markers` gets a text: a ratio below 100 means fewer matches
    // than files, which one of the three cases below catches, and a ratio of 100 comes here only
    // with markers out of range. Unmatched files take precedence over skipped ones: with 5 given,
    // 3 matched and 1 unmatched, the skipped file goes unmentioned.
    std::u16string first;
    if (c.withoutMatch == 1) {
      first = utility::FillParameters(
          Localize("$$$/ClipList/MessageBox/AutoMatch_XofYNoMatchS=1 of the ^1 clips does not match any "
                   "placeholders."),
          {Number(c.filesGiven)});
    } else if (c.withoutMatch > 1) {
      first = utility::FillParameters(
          Localize("$$$/ClipList/MessageBox/AutoMatch_XofYNoMatchP=^1 of the ^2 clips do not match any "
                   "placeholders."),
          {Number(c.withoutMatch), Number(c.filesGiven)});
    } else if (c.matches < c.filesGiven) {
      // Below 100 % only through files that never became candidates: say
      // so rather than show a box without a reason.
      first = utility::FillParameters(
          Localize("$$$/ClipList/MessageBox/AutoMatch_XofYSkipped=^1 of the ^2 clips were already in the "
                   "project or could not be read."),
          {Number(c.filesGiven - c.matches), Number(c.filesGiven)});
    }
    std::u16string markers;
    if (c.markersOutOfRange == 1)
      markers = std::u16string(
          Localize("$$$/ClipList/MessageBox/AutoMatch_MarkersNoFitS=1 placeholder contains comment markers "
                   "that do not "
                   "fit within the matching clip. These markers will be moved to the end of the clip."));
    else if (c.markersOutOfRange > 1)
      markers = utility::FillParameters(
          Localize("$$$/ClipList/MessageBox/AutoMatch_MarkersNoFitP=^1 placeholders contain comment markers "
                   "that do not fit within the matching clips. These markers will be moved to the end of the "
                   "clips."),
          {Number(c.markersOutOfRange)});
    const bool two = !first.empty() && !markers.empty();
    verdict.help = markers.empty() ? "sub100_en"
                   : first.empty() ? "markersoutofbounds_en"
                                   : "sub100andmarkersoutofbounds_en";
    verdict.text = std::u16string(
        two ? Localize("$$$/ClipList/MessageBox/AutoMatch_SucRateLessThan100P=The Auto-Match process "
                       "encountered potential problems:")
            : Localize("$$$/ClipList/MessageBox/AutoMatch_SucRateLessThan100S=The Auto-Match process "
                       "encountered a potential problem:"));
    verdict.text += u"\n\n";
    if (!first.empty()) verdict.text += first + u"\n";
    if (!markers.empty()) verdict.text += markers + u"\n";
    verdict.text += u"\n";
    verdict.text += std::u16string(
        two ? Localize("$$$/ClipList/MessageBox/AutoMatch_IndicationMsgP=These conditions may indicate that "
                       "matches are incorrect, in which case proceeding will merge clips with the wrong "
                       "metadata.")
            : Localize("$$$/ClipList/MessageBox/AutoMatch_IndicationMsgS=This may indicate that matches are "
                       "incorrect, in which case proceeding will merge clips with the wrong metadata."));
  }
  // Set after the branches because each error case replaces the whole verdict, which would reset
  // an earlier value to 0.
  verdict.successRatio = ratio;
  return verdict;
}

}  // namespace kelvra::ui
