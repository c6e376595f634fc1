/*
 * Extracts recording time, recording date, aspect and 24p pulldown from the packs of one raw DV
 * frame. ScannedSequences turns the frame size into the number of sequences that may be read, and
 * the two pack locators check nothing themselves, so their callers must stay below it. Time and
 * date are settled by a Vote each, aspect by a count of its own, and 24p by the first matching
 * pack. FillInformation gathers the results in one record.
 */
#include "ImporterFrame/CDVFrame.h"

namespace ImporterFrame {

namespace {

constexpr std::size_t k625LineFrameBytes = 144000;

// Packs the first character into the top byte, so "dvc " becomes 0x64766320. Going through
// unsigned char keeps a negative char from spreading its sign bits over the other bytes.
constexpr std::uint32_t Code(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8 | static_cast<unsigned char>(d);
}

// The mask drops flag bits that share the tens digit: with mask 7, both 0x59 and 0xD9 give 59.
int Bcd(std::uint8_t byte, unsigned tensMask) { return (byte & 0x0F) + ((byte >> 4) & tensMask) * 10; }

}  // namespace

// A null frame gets size 0, which makes every later size test fail before the pointer is read.
CDVFrame::CDVFrame(const std::uint8_t* data, std::size_t size)
    : data_(data), size_(data != nullptr ? size : 0) {}

int CDVFrame::SequenceCount() const { return size_ > 3 && (data_[3] & 0x80) != 0 ? 12 : 10; }

bool CDVFrame::IsNTSC() const { return SequenceCount() == 10 || size_ < k625LineFrameBytes; }

int CDVFrame::ScannedSequences() const {
  const int count = SequenceCount();
  // A frame flagged for 12 sequences but shorter than 144000 bytes yields none at all, whereas a
  // 10-sequence frame cut to 30000 bytes still yields 2.
  if (count == 12 && size_ < k625LineFrameBytes) return 0;
  const auto whole = static_cast<int>(size_ / kSequenceBytes);
  return whole < count ? whole : count;
}

const std::uint8_t* CDVFrame::SubcodePack(int s, int block, int k) const {
  // Skips the sequence's first block, a 3-byte block header, then 3 bytes ahead of the pack in
  // each 8-byte slot. Sequence 1, block 1, slot 2 lies at 12000 + 160 + 3 + 16 + 3 = 12182.
  return data_ + static_cast<std::size_t>(s) * kSequenceBytes + 80 * (1 + block) + 3 + 8 * k + 3;
}

const std::uint8_t* CDVFrame::VauxPack(int s, int n) const {
  // Each 80-byte block holds 15 packs of 5 bytes after its 3-byte header. Pack 40 of sequence 0
  // lies at 240 + 160 + 3 + 50 = 453.
  return data_ + static_cast<std::size_t>(s) * kSequenceBytes + 240 + 80 * (n / 15) + 3 + (n % 15) * 5;
}

const std::uint8_t* CDVFrame::First24pPack() const {
  const int sequences = ScannedSequences();
  for (int s = 0; s < sequences; ++s)
    for (int n = 0; n < 45; ++n) {
      const std::uint8_t* pack = VauxPack(s, n);
      const int nibble = pack[1] >> 4;
      if (pack[0] == 0x64 && pack[2] == 0x24 && (nibble == 0xC || nibble == 0x8)) return pack;
    }
  return nullptr;
}

bool CDVFrame::Find24pPulldown(bool* advanced) const {
  const std::uint8_t* pack = First24pPack();
  // Without a pack the caller's value stays untouched, so it must be initialised beforehand.
  if (pack != nullptr && advanced != nullptr) *advanced = (pack[1] >> 4) == 0xC;
  return pack != nullptr;
}

int CDVFrame::PulldownType() const {
  const std::uint8_t* pack = First24pPack();
  return pack != nullptr ? pack[3] : 0;
}

void CDVFrame::Vote::Add(int a, int b, int c) {
  ++total;
  for (int i = 0; i < used; ++i)
    if (candidates[i].a == a && candidates[i].b == b && candidates[i].c == c) {
      ++candidates[i].votes;
      return;
    }
  // An eleventh distinct value is dropped but was already counted in the total, so scattered
  // readings still raise the bar for the winner.
  if (used == 10) return;
  candidates[used] = {a, b, c, 1};
  ++used;
}

const CDVFrame::Candidate* CDVFrame::Vote::Winner() const {
  const Candidate* best = nullptr;
  for (int i = 0; i < used; ++i)
    if (best == nullptr || candidates[i].votes > best->votes) best = &candidates[i];
  // The winner needs at least two votes and a fifth of all readings, rounded down: 12 of 60. On a
  // tie the value seen first stays ahead.
  if (best == nullptr || best->votes <= 1 || best->votes < total * 20 / 100) return nullptr;
  return best;
}

int CDVFrame::FindRecordingTime(int* hours, int* minutes, int* seconds) {
  timeVote_ = {};
  const int sequences = ScannedSequences();
  for (int s = 0; s < sequences; ++s)
    for (int block = 0; block < 2; ++block)
      for (int k = 0; k < 6; ++k) {
        const std::uint8_t* pack = SubcodePack(s, block, k);
        if (pack[0] == 0x63) timeVote_.Add(Bcd(pack[4], 3), Bcd(pack[3], 7), Bcd(pack[2], 7));
      }
  const Candidate* winner = timeVote_.Winner();
  if (winner == nullptr) return -1;
  if (hours != nullptr) *hours = winner->a;
  if (minutes != nullptr) *minutes = winner->b;
  if (seconds != nullptr) *seconds = winner->c;
  return 0;
}

int CDVFrame::FindRecordingDate(int* day, int* month, int* year) {
  dateVote_ = {};
  const int sequences = ScannedSequences();
  for (int s = 0; s < sequences; ++s)
    for (int block = 0; block < 2; ++block)
      for (int k = 0; k < 6; ++k) {
        const std::uint8_t* pack = SubcodePack(s, block, k);
        if (pack[0] != 0x62) continue;
        // All bits of a field set is how a camera says "no date".
        if (pack[4] == 0xFF || (pack[3] & 0x1F) == 0x1F || (pack[2] & 0x3F) == 0x3F) continue;
        // Month keeps a single tens bit, so 0x12 reads as 12; year byte 0x05 becomes 2005.
        dateVote_.Add(Bcd(pack[2], 3), Bcd(pack[3], 1), 2000 + Bcd(pack[4], 7));
      }
  const Candidate* winner = dateVote_.Winner();
  if (winner == nullptr) return -1;
  if (day != nullptr) *day = winner->a;
  if (month != nullptr) *month = winner->b;
  if (year != nullptr) *year = winner->c;
  return 0;
}

int CDVFrame::FindAspect(int* category) const {
  int votes[5] = {};
  const int sequences = ScannedSequences();
  for (int s = 0; s < sequences; ++s) {
    // The pack sits at a different place in even and odd sequences, and each sequence casts at
    // most one vote.
    const std::uint8_t* pack = (s % 2 == 0) ? VauxPack(s, 30 + 10) : VauxPack(s, 1);
    if (pack[0] != 0x61) continue;
    const int bcsys = pack[3] & 3;
    const int disp = pack[2] & 7;
    int vote = -1;
    if (bcsys == 0) {
      if (disp <= 2) vote = disp;
    } else if (bcsys == 1) {
      // The same display code means different things in the two systems: code 2 votes for category
      // 2 above but for 3 here, where 7 gives 2.
      static constexpr int kByDisp[8] = {0, 3, 3, 1, 1, 1, 4, 2};
      vote = kByDisp[disp];
    }
    if (vote >= 0) ++votes[vote];
  }
  int best = -1;
  int bestVotes = 0;
  // One vote is enough here, and a tie goes to the lower category.
  for (int c = 0; c < 5; ++c)
    if (votes[c] > bestVotes) {
      best = c;
      bestVotes = votes[c];
    }
  if (best < 0) return -1;
  if (category != nullptr) *category = best;
  return 0;
}

int CDVFrame::PulldownKind(bool advanced, int type) {
  static constexpr int kStandard[5] = {5, 1, 2, 3, 4};
  static constexpr int kAdvanced[5] = {7, 8, 9, 10, 6};
  // The type comes from a raw pack byte, so values outside the tables must be turned away before
  // indexing.
  if (type < 0 || type > 4) return 0;
  return advanced ? kAdvanced[type] : kStandard[type];
}

bool CDVFrame::IsDVCodec(std::uint32_t codec) {
  switch (codec) {
    case Code('d', 'v', 'c', ' '):
    case Code('d', 'v', 'c', 'p'):
    case Code('d', 'v', 'p', 'p'):
    case Code('d', 'v', '5', 'n'):
    case Code('d', 'v', '5', 'p'):
    case Code('d', 'v', 'h', '5'):
    case Code('d', 'v', 'h', '6'):
    case Code('d', 'v', 'h', 'p'):
    case Code('d', 'v', 'h', 'q'):
    case Code('d', 'v', '1', 'n'):
    case Code('d', 'v', '1', 'p'):
      return true;
    default:
      return false;
  }
}

int CDVFrame::FieldOrderForDV(std::uint32_t codec, std::int32_t scale, std::int32_t sampleSize) {
  switch (codec) {
    case Code('d', 'v', 'c', ' '):
    case Code('d', 'v', 'c', 'p'):
    case Code('d', 'v', 'p', 'p'):
    case Code('d', 'v', '5', 'n'):
    case Code('d', 'v', '5', 'p'):
      return 2;
    case Code('d', 'v', 'h', '5'):
    case Code('d', 'v', 'h', '6'):
    case Code('d', 'v', '1', 'n'):
    case Code('d', 'v', '1', 'p'): {
      // Dividing as double matters: 24000 / 1001 gives 23.976 and answers 0, while integer
      // division would give 23 and miss the range. A zero sampleSize gives rate 0 and so answers
      // 1.
      const double rate = sampleSize != 0 ? static_cast<double>(scale) / sampleSize : 0.0;
      return rate > 23 && rate < 25 ? 0 : 1;
    }
    case Code('d', 'v', 'h', 'p'):
    case Code('d', 'v', 'h', 'q'):
      return 0;
    default:
      return 3;
  }
}

void CDVFrame::FillInformation(DVInformationRecord* record, bool fill24p) {
  // When false, the three pulldown fields keep what the caller already put there.
  if (fill24p) {
    bool advanced = false;
    record->has24p = Find24pPulldown(&advanced) ? 1 : 0;
    record->advancedPulldown = advanced ? 1 : 0;
    record->pulldownType = PulldownType();
  }
  record->isNTSC = IsNTSC() ? 1 : 0;
  int category = -1;
  record->is16x9 = FindAspect(&category) == 0 && category == 2 ? 1 : 0;
  // A failed vote leaves the hour, minute and second fields as they were, so they count only when
  // the present flag is 1. The date below works alike.
  record->recordTimePresent =
      FindRecordingTime(&record->recordHours, &record->recordMinutes, &record->recordSeconds) == 0 ? 1 : 0;
  record->recordDatePresent =
      FindRecordingDate(&record->recordDay, &record->recordMonth, &record->recordYear) == 0 ? 1 : 0;
}

}  // namespace ImporterFrame
