/*
 * Assembles MPEG transport data from the inside out: Pat or Pmt makes a section, Psi prefixes it
 * and Packet wraps it in 188 bytes, while an elementary stream goes through Pes and then
 * Packetize. The results are plain byte vectors that tests can join or damage on purpose. The
 * caller keeps one continuity counter per PID, because nothing is remembered between calls.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Builds transport packets by hand for the cases an encoder never writes.
namespace tsbuild {

using Bytes = std::vector<std::uint8_t>;

// Bit 0 of afc asks for a payload, bit 1 for an adaptation field that pads the front so the
// payload ends at byte 188. With afc 1, unused bytes stay 0xFF and a payload over 184 bytes is
// cut; with afc 3 it must be shorter than 184.
inline Bytes Packet(int pid, int counter, const Bytes& payload, int afc = 1, int adaptationLength = -1) {
  Bytes p(188, 0xFF);
  p[0] = 0x47;
  p[1] = static_cast<std::uint8_t>((pid >> 8) & 0x1F);
  p[2] = static_cast<std::uint8_t>(pid);
  p[3] = static_cast<std::uint8_t>((afc << 4) | (counter & 15));
  std::size_t at = 4;
  if (afc & 2) {
    const std::size_t room = 184 - (afc & 1 ? payload.size() : 0);
    // The length byte does not count itself: a payload of 50 leaves room 134, so 133 is written
    // and the payload starts at 138. adaptationLength changes this byte alone, not the layout, so
    // a test can claim a field longer than the packet.
    p[4] = static_cast<std::uint8_t>(adaptationLength >= 0 ? adaptationLength : room - 1);
    if (room > 1) p[5] = 0;
    at = 4 + room;
  }
  if (afc & 1)
    std::memcpy(p.data() + std::min<std::size_t>(at, 188), payload.data(),
                std::min(payload.size(), 188 - std::min<std::size_t>(at, 188)));
  return p;
}

// A PSI payload: pointer field 0, then the section.
inline Bytes Psi(const Bytes& section) {
  Bytes b{0};
  b.insert(b.end(), section.begin(), section.end());
  return b;
}

// A PAT section listing (program, pid) pairs; the CRC is not checked by the
// reader and left as zeros.
inline Bytes Pat(const std::vector<std::pair<int, int>>& programs) {
  // Counts what follows the length field: five header bytes, the entries and the CRC. Two programs
  // give 17, in a section of 20 bytes.
  const int length = 5 + 4 * static_cast<int>(programs.size()) + 4;
  Bytes s{
      0x00, static_cast<std::uint8_t>(0xB0 | (length >> 8)), static_cast<std::uint8_t>(length), 0, 1, 0xC1, 0,
      0};
  for (auto [program, pid] : programs) {
    s.push_back(static_cast<std::uint8_t>(program >> 8));
    s.push_back(static_cast<std::uint8_t>(program));
    s.push_back(static_cast<std::uint8_t>(0xE0 | (pid >> 8)));
    s.push_back(static_cast<std::uint8_t>(pid));
  }
  s.insert(s.end(), 4, 0);
  return s;
}

struct PmtStream {
  int type;
  int pid;
  int descriptorBytes = 0;
};

inline Bytes Pmt(const std::vector<PmtStream>& streams) {
  Bytes loop;
  for (const PmtStream& st : streams) {
    loop.push_back(static_cast<std::uint8_t>(st.type));
    loop.push_back(static_cast<std::uint8_t>(0xE0 | (st.pid >> 8)));
    loop.push_back(static_cast<std::uint8_t>(st.pid));
    loop.push_back(static_cast<std::uint8_t>(0xF0 | (st.descriptorBytes >> 8)));
    loop.push_back(static_cast<std::uint8_t>(st.descriptorBytes));
    for (int i = 0; i < st.descriptorBytes; ++i) loop.push_back(static_cast<std::uint8_t>(i));
  }
  // Nine fixed bytes stand between the length field and the stream loop; one stream with 3
  // descriptor bytes gives 9 + 8 + 4 = 21.
  const int length = 9 + static_cast<int>(loop.size()) + 4;
  Bytes s{0x02,
          static_cast<std::uint8_t>(0xB0 | (length >> 8)),
          static_cast<std::uint8_t>(length),
          0,
          1,
          0xC1,
          0,
          0,
          0xE1,
          0x00,
          0xF0,
          0x00};
  s.insert(s.end(), loop.begin(), loop.end());
  s.insert(s.end(), 4, 0);
  return s;
}

// A PES packet with an MPEG-2 header (no PTS) around `es`; length 0 when
// `unbounded`.
inline Bytes Pes(int streamId, const Bytes& es, bool unbounded = false) {
  // Three header bytes follow the length field, so 300 stream bytes give 303. The field has 16
  // bits, so a stream above 65532 bytes needs `unbounded`.
  const std::size_t length = unbounded ? 0 : es.size() + 3;
  Bytes b{0,
          0,
          1,
          static_cast<std::uint8_t>(streamId),
          static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length),
          0x80,
          0x00,
          0x00};
  b.resize(9 + es.size());
  if (!es.empty()) std::memcpy(b.data() + 9, es.data(), es.size());
  return b;
}

// Cuts a PES into packets of one PID, counters starting at `counter`.
inline Bytes Packetize(int pid, int& counter, const Bytes& pes) {
  Bytes out;
  for (std::size_t at = 0; at < pes.size(); at += 184) {
    const std::size_t n = std::min<std::size_t>(184, pes.size() - at);
    Bytes chunk(pes.begin() + at, pes.begin() + at + n);
    // A full chunk leaves no room for an adaptation field; a shorter one is padded by it. A PES of
    // 309 bytes becomes chunks of 184 and 125.
    Bytes p = n == 184 ? Packet(pid, counter, chunk) : Packet(pid, counter, chunk, 3);
    counter = (counter + 1) & 15;
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace tsbuild
