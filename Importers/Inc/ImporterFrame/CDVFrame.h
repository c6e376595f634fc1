#pragma once

#include <cstddef>
#include <cstdint>

namespace ImporterFrame {

// What only a DV stream says about its material, kept per reader.
struct DVInformationRecord {
  std::uint8_t has24p = 0;
  std::uint8_t isNTSC = 0;
  std::uint8_t advancedPulldown = 0;
  std::uint8_t is16x9 = 0;
  std::int32_t pulldownType = 0;
  std::int32_t recordHours = 0;
  std::int32_t recordMinutes = 0;
  std::int32_t recordSeconds = 0;
  std::int32_t recordTimePresent = 0;
  std::int32_t recordDay = 0;
  std::int32_t recordMonth = 0;
  std::int32_t recordYear = 0;
  std::int32_t recordDatePresent = 0;
};

// Reads the packs of one DV frame (DIF sequences of 150 blocks of 80 bytes)
// and decides each fact by a vote over all sequences, so that a few damaged
// packs do not decide. Only whole sequences inside the frame are read. The
// frame bytes are the caller's.
class CDVFrame {
 public:
  static constexpr std::size_t kSequenceBytes = 12000;

  CDVFrame(const std::uint8_t* data, std::size_t size);
  virtual ~CDVFrame() = default;

  // 12 for a 625-line frame (DSF set), else 10.
  int SequenceCount() const;
  // DSF clear, or DSF set on a frame too short to hold 12 sequences.
  bool IsNTSC() const;

  // The first 24p pulldown pack decides; `advanced` (may be null) says
  // whether it is advanced pulldown.
  bool Find24pPulldown(bool* advanced) const;
  // The pulldown type of that pack, 0 without one.
  int PulldownType() const;

  // 0 and the winning value, or -1 when no value wins the vote.
  int FindRecordingTime(int* hours, int* minutes, int* seconds);
  int FindRecordingDate(int* day, int* month, int* year);
  // 0 and the aspect category (0..4; 2 is 16:9), or -1 without votes.
  int FindAspect(int* category) const;

  // The host's pulldown code for a 24p pack's type.
  static int PulldownKind(bool advanced, int type);
  // The host's field-order code for a DV codec at a frame rate of
  // `scale` / `sampleSize`; 3 when it cannot tell.
  static int FieldOrderForDV(std::uint32_t codec, std::int32_t scale, std::int32_t sampleSize);
  static bool IsDVCodec(std::uint32_t codec);

  // Fills the frame's facts into `record`; the 24p fields only when
  // `fill24p` (a movie may carry them in its own user data instead).
  void FillInformation(DVInformationRecord* record, bool fill24p);

 private:
  struct Candidate {
    int a = 1, b = 1, c = 1;
    int votes = 0;
  };
  struct Vote {
    Candidate candidates[10];
    int used = 0;
    int total = 0;
    void Add(int a, int b, int c);
    const Candidate* Winner() const;
  };

  // Sequences that lie wholly inside the frame and are read.
  int ScannedSequences() const;
  // The pack in subcode block `block` (0, 1) slot `k` (0..5) of sequence s.
  const std::uint8_t* SubcodePack(int s, int block, int k) const;
  // VAUX pack n (0..44) of sequence s.
  const std::uint8_t* VauxPack(int s, int n) const;
  const std::uint8_t* First24pPack() const;

  const std::uint8_t* data_;
  std::size_t size_;
  Vote timeVote_;
  Vote dateVote_;
};

}  // namespace ImporterFrame
