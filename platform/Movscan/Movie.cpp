/*
 * Finds the movie atom of a QuickTime file and turns it into tracks with sample positions, sound
 * formats and timecode details. ReadMovie walks the top-level atoms through the caller's byte
 * source and loads only the movie atom; ParseMovieAtom then runs a Parser over that buffer, which
 * descends by passing callbacks to ForEachAtom. Spans point into the buffer, so whatever the Movie
 * keeps is copied out. A callback that returns false stops the walk, and a status other than Ok
 * comes with an empty Movie. PcmFormat works afterwards, on a filled track.
 */
#include "Movscan/Movie.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace QT {

namespace {

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
// The bytes are widened before shifting, as a first byte of 0x80 or more would overflow a signed
// int.
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint64_t Be64(const std::uint8_t* p) { return static_cast<std::uint64_t>(Be32(p)) << 32 | Be32(p + 4); }

// A bounded view of bytes; every read checks that it lies inside.
struct Span {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // Written as a subtraction so that a huge count from the file cannot wrap around. With 20 bytes,
  // 8 fit at position 12 and 9 do not.
  bool Has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
};

struct Atom {
  std::uint32_t type = 0;
  Span body;
};

// Splits `span` into atoms; false when one does not fit.
template <class Visit>
bool ForEachAtom(Span span, Visit&& visit) {
  std::size_t at = 0;
  while (at < span.size) {
    if (!span.Has(at, 8)) {
      // A few stray bytes at the end of a container (some writers pad with
      // zeros) are no atom; anything else is damage.
      return std::all_of(span.data + at, span.data + span.size, [](std::uint8_t b) { return b == 0; });
    }
    // A size of 1 means that the real size follows in 64 bits, which makes the header 16 bytes; a
    // size of 0 means that the atom runs to the end of its container.
    std::uint64_t size = Be32(span.data + at);
    const std::uint32_t type = Be32(span.data + at + 4);
    std::size_t header = 8;
    if (size == 1) {
      if (!span.Has(at, 16)) return false;
      size = Be64(span.data + at + 8);
      header = 16;
    } else if (size == 0) {
      size = span.size - at;
    }
    // A size below the header would make the body length wrap, and a step that never grows would
    // loop forever.
    if (size < header || size > span.size - at) return false;
    Atom atom{type, {span.data + at + header, static_cast<std::size_t>(size - header)}};
    if (!visit(atom)) return false;
    at += static_cast<std::size_t>(size);
  }
  return true;
}

class Parser {
 public:
  // Both arguments are kept by address and must outlive the parser.
  Parser(Movie* movie, const ReadLimits& limits) : movie_(movie), limits_(limits) {}

  MovieStatus Run(Span moov) {
    if (!ForEachAtom(moov, [this](const Atom& a) { return MovieChild(a); })) return Fail();
    return status_;
  }

 private:
  // Callbacks can only say false, so this tells the reasons apart: a limit has already set its
  // status, and anything else is damage.
  MovieStatus Fail() { return status_ == MovieStatus::Ok ? MovieStatus::Damaged : status_; }
  bool TooLarge() {
    status_ = MovieStatus::TooLarge;
    return false;
  }

  bool MovieChild(const Atom& a) {
    switch (a.type) {
      case FourCC("mvhd"): {
        if (!a.body.Has(0, 4)) return false;
        // Version 1 stores its two dates and the duration in 8 bytes instead of 4, which moves the
        // time scale from 12 to 20 and the duration from 16 to 24. The media header below has the
        // same layout.
        const bool v1 = a.body.data[0] == 1;
        if (!a.body.Has(0, v1 ? 32 : 20)) return false;
        movie_->timeScale = Be32(a.body.data + (v1 ? 20 : 12));
        movie_->duration = v1 ? Be64(a.body.data + 24) : Be32(a.body.data + 16);
        return true;
      }
      case FourCC("trak"): {
        Track track;
        // Cleared for each track, so that one without data references does not inherit those of
        // the track before.
        dataRefs_.reset();
        dataRefIndex_ = 0;
        if (!ForEachAtom(a.body, [&](const Atom& c) { return TrackChild(c, &track, 2); })) return false;
        // Decided after the whole track is read, as the references and the index come from
        // different atoms. The index counts from 1: with two references 1 and 2 are valid, while 0
        // or 3 means that the media is not in this file.
        if (dataRefs_)
          track.mediaInFile =
              dataRefIndex_ >= 1 && dataRefIndex_ <= dataRefs_->size() && (*dataRefs_)[dataRefIndex_ - 1];
        movie_->tracks.push_back(std::move(track));
        return true;
      }
      case FourCC("udta"):
        return ForEachAtom(a.body, [this](const Atom& c) {
          // The bytes are copied because the buffer goes away after parsing. A later atom of the
          // same type replaces the earlier one.
          movie_->userData[c.type].assign(c.body.data, c.body.data + c.body.size);
          return true;
        });
      default:
        return true;
    }
  }

  bool TrackChild(const Atom& a, Track* track, int depth) {
    // Children of the track start at depth 2 and every container adds one: 'stbl' is met at 4 and
    // 'dref' at 5. The limit stops containers nested in themselves from exhausting the stack.
    if (depth > limits_.maxDepth) return TooLarge();
    switch (a.type) {
      case FourCC("tkhd"): {
        if (!a.body.Has(0, 4)) return false;
        const bool v1 = a.body.data[0] == 1;
        // Width and height are the last 8 bytes in both versions, hence the offsets counted back
        // from the end. They are stored as read, in 16.16 fixed point.
        const std::size_t need = v1 ? 96 : 84;
        if (!a.body.Has(0, need)) return false;
        track->enabled = (a.body.data[3] & 1) != 0;
        track->id = Be32(a.body.data + (v1 ? 20 : 12));
        track->displayWidth = Be32(a.body.data + need - 8);
        track->displayHeight = Be32(a.body.data + need - 4);
        return true;
      }
      case FourCC("mdia"):
      case FourCC("minf"):
      case FourCC("dinf"):
        return ForEachAtom(a.body, [&](const Atom& c) { return TrackChild(c, track, depth + 1); });
      case FourCC("dref"):
        return DataReferences(a.body);
      case FourCC("mdhd"): {
        if (!a.body.Has(0, 4)) return false;
        const bool v1 = a.body.data[0] == 1;
        if (!a.body.Has(0, v1 ? 32 : 20)) return false;
        track->timeScale = Be32(a.body.data + (v1 ? 20 : 12));
        track->duration = v1 ? Be64(a.body.data + 24) : Be32(a.body.data + 16);
        return true;
      }
      // Description and SampleTable branch on the handler, so it has to be set before the track's
      // 'stbl' is reached.
      case FourCC("hdlr"):
        if (!a.body.Has(8, 4)) return false;
        // The media information's own handler ('dhlr') names the data
        // reference, not the kind of media.
        if (Be32(a.body.data + 4) != FourCC("dhlr")) track->handler = Be32(a.body.data + 8);
        return true;
      case FourCC("stbl"):
        return SampleTable(a.body, track);
      default:
        return true;
    }
  }

  // The media's data references: for each, whether it is the movie's own
  // file (flag 1). What the others name (paths, URLs) is never read.
  bool DataReferences(Span dref) {
    if (!dref.Has(0, 8)) return false;
    const std::uint64_t count = Be32(dref.data + 4);
    std::vector<bool> self;
    if (!ForEachAtom(Span{dref.data + 8, dref.size - 8}, [&](const Atom& e) {
          // Entries beyond the count are walked but not recorded; one too short to hold its flags
          // counts as not the movie's own file.
          if (self.size() < count) self.push_back(e.body.Has(0, 4) && (e.body.data[3] & 1) != 0);
          return true;
        }))
      return false;
    if (self.size() < count) return false;  // a count past its table
    dataRefs_ = std::move(self);
    return true;
  }

  // A 'chan' atom's labels, one per channel: listed descriptions, a channel
  // bitmap, or one of the common layouts by tag. Anything else says nothing.
  static void ChannelLayout(Span chan, Track* track) {
    if (!chan.Has(0, 16)) return;
    const std::uint32_t tag = Be32(chan.data + 4);
    const std::uint32_t bitmap = Be32(chan.data + 8);
    const std::uint64_t count = Be32(chan.data + 12);
    std::vector<std::uint32_t> labels;
    if (tag == 0) {  // channel descriptions of 20 bytes
      // The count is 64 bits wide, so the product cannot wrap, and this check bounds the loop by
      // the bytes present.
      if (!chan.Has(16, count * 20)) return;
      for (std::uint64_t i = 0; i < count; ++i) labels.push_back(Be32(chan.data + 16 + i * 20));
    } else if (tag == 0x10000) {  // bitmap: bit n is label n + 1
      // A bitmap of 0x3F, for example, gives labels 1 to 6.
      for (std::uint32_t bit = 0; bit < 18; ++bit)
        if ((bitmap >> bit & 1) != 0) labels.push_back(bit + 1);
    } else {
      // The low 16 bits of these tags are the number of channels, which matches the length of each
      // list.
      switch (tag) {
        case 100u << 16 | 1:  // mono
          labels = {42};
          break;
        case 101u << 16 | 2:  // stereo
          labels = {1, 2};
          break;
        case 121u << 16 | 6:  // L R C LFE Ls Rs
          labels = {1, 2, 3, 4, 5, 6};
          break;
        case 122u << 16 | 6:  // L R Ls Rs C LFE
          labels = {1, 2, 5, 6, 3, 4};
          break;
        case 123u << 16 | 6:  // L C R Ls Rs LFE
          labels = {1, 3, 2, 5, 6, 4};
          break;
        case 124u << 16 | 6:  // C L R Ls Rs LFE
          labels = {3, 1, 2, 5, 6, 4};
          break;
        default:
          break;
      }
    }
    // An unknown tag stores an empty list here, while an atom cut short returns earlier and leaves
    // the labels untouched.
    track->channelLabels = std::move(labels);
  }

  // Only the first entry is interpreted; later ones are just checked to fit. The count is stored
  // as the file states it.
  bool Description(Span stsd, Track* track) {
    if (!stsd.Has(4, 4)) return false;
    track->descriptionCount = Be32(stsd.data + 4);
    Span entries{stsd.data + 8, stsd.size - 8};
    bool first = true;
    return ForEachAtom(entries, [&](const Atom& e) {
      if (!first) return true;
      first = false;
      track->codec = e.type;
      const Span& b = e.body;  // from the 6 reserved bytes and the data reference index
      if (b.Has(6, 2)) dataRefIndex_ = Be16(b.data + 6);
      if (track->handler == FourCC("vide")) {
        if (!b.Has(0, 78)) return false;
        track->width = Be16(b.data + 24);
        track->height = Be16(b.data + 26);
        track->depth = Be16(b.data + 74);
        Span extensions{b.data + 78, b.size - 78};
        // Unlike those of sound, damaged extensions of video fail the whole movie. The four zero
        // bytes that may close the list pass, because ForEachAtom accepts zero padding.
        return ForEachAtom(extensions, [&](const Atom& x) {
          if (x.type == FourCC("pasp") && x.body.Has(0, 8)) {
            track->aspectH = Be32(x.body.data);
            track->aspectV = Be32(x.body.data + 4);
          } else if (x.type == FourCC("fiel") && x.body.Has(0, 2)) {
            track->fields = x.body.data[0];
            track->fieldDetail = x.body.data[1];
          }
          return true;
        });
      }
      if (track->handler == FourCC("soun")) {
        if (!b.Has(0, 28)) return false;
        const std::uint16_t version = Be16(b.data + 8);
        track->soundVersion = version;
        track->channels = Be16(b.data + 16);
        track->bitsPerSample = Be16(b.data + 18);
        // 16.16 fixed point: 0xBB800000 / 65536 is 48000.
        track->sampleRate = Be32(b.data + 24) / 65536.0;
        const std::size_t fixed = version == 1 ? 44 : version == 2 ? 64 : 28;
        // Version 2 keeps the rate as a 64-bit float and the channels and bits in 32-bit fields,
        // so the values read above are replaced. Channels and bits are capped at 0xFFFF because a
        // plain cast would turn 65537 into 1.
        if (version == 2) {
          if (!b.Has(0, 64)) return false;
          std::uint64_t bits = Be64(b.data + 32);
          double rate;
          std::memcpy(&rate, &bits, sizeof rate);
          track->sampleRate = rate;
          track->channels = static_cast<std::uint16_t>(std::min<std::uint32_t>(Be32(b.data + 40), 0xFFFF));
          track->bitsPerSample =
              static_cast<std::uint16_t>(std::min<std::uint32_t>(Be32(b.data + 48), 0xFFFF));
          track->lpcmFlags = Be32(b.data + 52);
        }
        if (!b.Has(0, fixed)) return false;
        // 'enda' stands alone or inside 'wave'; damaged extensions are
        // ignored, as the sound itself is still described.
        const auto endian = [track](const Atom& x) {
          if (x.type == FourCC("enda") && x.body.Has(0, 2)) track->endianLittle = Be16(x.body.data) != 0;
          if (x.type == FourCC("chan")) ChannelLayout(x.body, track);
          return true;
        };
        ForEachAtom(Span{b.data + fixed, b.size - fixed}, [&](const Atom& x) {
          if (x.type == FourCC("wave")) ForEachAtom(x.body, endian);
          return endian(x);
        });
        return true;
      }
      if (track->handler == FourCC("tmcd")) {
        if (!b.Has(0, 25)) return false;
        track->tcFlags = Be32(b.data + 12);
        track->tcTimeScale = Be32(b.data + 16);
        track->tcFrameDuration = Be32(b.data + 20);
        track->tcFrames = b.data[24];
        // The check above admits 25 bytes, one short of where the extensions start; the minimum
        // then yields an empty span instead of a wrapped length.
        Span extensions{b.data + std::min<std::size_t>(b.size, 26),
                        b.size - std::min<std::size_t>(b.size, 26)};
        ForEachAtom(extensions, [&](const Atom& x) {
          // The text follows a 2-byte length and 2 more bytes. A length beyond the atom is cut to
          // what it holds.
          if (x.type == FourCC("name") && x.body.Has(0, 4)) {
            const std::size_t length = std::min<std::size_t>(Be16(x.body.data), x.body.size - 4);
            track->reelName.assign(x.body.data + 4, x.body.data + 4 + length);
          }
          return true;
        });
        return true;
      }
      return true;
    });
  }

  bool SampleTable(Span stbl, Track* track) {
    Span stsd, stts, stsc, stsz, stco;
    bool co64 = false;
    // The tables are only gathered here and read afterwards, since they depend on one another and
    // may come in any order.
    if (!ForEachAtom(stbl, [&](const Atom& a) {
          switch (a.type) {
            case FourCC("stsd"):
              stsd = a.body;
              break;
            case FourCC("stts"):
              stts = a.body;
              break;
            case FourCC("stsc"):
              stsc = a.body;
              break;
            case FourCC("stsz"):
              stsz = a.body;
              break;
            case FourCC("stco"):
              stco = a.body;
              break;
            case FourCC("co64"):
              stco = a.body;
              co64 = true;
              break;
            default:
              break;
          }
          return true;
        }))
      return false;
    if (stsd.data != nullptr && !Description(stsd, track)) return false;
    if (stsz.data == nullptr || stsc.data == nullptr || stco.data == nullptr) return true;  // no samples

    // Each table's count is checked against the bytes the table holds.
    if (!stsz.Has(0, 12) || !stsc.Has(0, 8) || !stco.Has(0, 8)) return false;
    // A nonzero uniform size means that no size table follows, although the count still gives the
    // number of samples.
    track->uniformSampleSize = Be32(stsz.data + 4);
    const std::uint64_t sizeCount = Be32(stsz.data + 8);
    if (track->uniformSampleSize == 0 && !stsz.Has(12, sizeCount * 4)) return false;
    const std::uint64_t chunkCount = Be32(stco.data + 4);
    if (!stco.Has(8, chunkCount * (co64 ? 8 : 4))) return false;
    const std::uint64_t mapCount = Be32(stsc.data + 4);
    if (!stsc.Has(8, mapCount * 12)) return false;
    std::uint64_t timeCount = 0;
    if (stts.data != nullptr) {
      if (!stts.Has(0, 8)) return false;
      timeCount = Be32(stts.data + 4);
      if (!stts.Has(8, timeCount * 8)) return false;
    }

    // Sound is kept as chunks, since one entry per sample would mean 48000 for each second at 48
    // kHz. Other tracks get one entry per sample; with a uniform size the count is backed by no
    // bytes in the file, so the limit is what bounds the memory.
    const bool bySample = track->handler != FourCC("soun");
    if (bySample && sizeCount > limits_.maxSamples) return TooLarge();
    const auto chunkOffset = [&](std::uint64_t i) {
      return co64 ? Be64(stco.data + 8 + i * 8) : Be32(stco.data + 8 + i * 4);
    };
    std::uint64_t sample = 0;
    // An entry holds from its first chunk up to that of the next entry. With 4 chunks, 25 samples
    // and entries of 10 per chunk from chunk 1 and 4 from chunk 3, the chunks get 10, 10, 4 and 1
    // samples.
    for (std::uint64_t m = 0; m < mapCount && sample < sizeCount; ++m) {
      const std::uint8_t* entry = stsc.data + 8 + m * 12;
      const std::uint64_t firstChunk = Be32(entry);
      const std::uint32_t perChunk = Be32(entry + 4);
      const std::uint32_t description = Be32(entry + 8);
      const std::uint64_t endChunk = m + 1 < mapCount ? Be32(entry + 12) : chunkCount + 1;
      // Chunks count from 1. This keeps c - 1 inside the offset table, whatever the entry says.
      if (firstChunk == 0 || endChunk < firstChunk || endChunk > chunkCount + 1) return false;
      for (std::uint64_t c = firstChunk; c < endChunk && sample < sizeCount; ++c) {
        const std::uint64_t offset = chunkOffset(c - 1);
        const std::uint32_t count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(perChunk, sizeCount - sample));
        if (bySample) {
          // Samples lie back to back in a chunk: at offset 100, with sizes 10 and 20, they start
          // at 100 and 110.
          std::uint64_t at = offset;
          for (std::uint32_t i = 0; i < count; ++i, ++sample) {
            const std::uint32_t size =
                track->uniformSampleSize != 0 ? track->uniformSampleSize : Be32(stsz.data + 12 + sample * 4);
            track->samples.push_back({at, size, 0});
            at += size;
          }
        } else {
          // Records the file offset, the number of the first sample, the sample count and the
          // description used.
          track->chunks.push_back({offset, sample, count, description});
          sample += count;
        }
      }
    }
    // The samples actually placed, which are fewer than stated when the chunks run out first.
    track->sampleCount = sample;
    // Durations come as runs: (2, 1001), (1, 500) gives 1001, 1001, 500. Samples beyond the runs
    // keep 0, and runs beyond the samples are ignored.
    if (bySample && timeCount != 0) {
      std::uint64_t s = 0;
      for (std::uint64_t t = 0; t < timeCount && s < track->samples.size(); ++t) {
        const std::uint32_t count = Be32(stts.data + 8 + t * 8);
        const std::uint32_t duration = Be32(stts.data + 12 + t * 8);
        for (std::uint32_t i = 0; i < count && s < track->samples.size(); ++i)
          track->samples[s++].duration = duration;
      }
    }
    return true;
  }

  Movie* movie_;
  const ReadLimits& limits_;
  MovieStatus status_ = MovieStatus::Ok;
  // The track being read: its data references and the one its first
  // description names.
  std::optional<std::vector<bool>> dataRefs_;
  std::uint32_t dataRefIndex_ = 0;
};

}  // namespace

// Maps codec, sample size and byte order to one format code, or 0 when the combination is not
// handled. The little-endian codes for 24 bits and more are the big-endian ones spelled backwards:
// 'in24' becomes '42ni'.
std::uint32_t PcmFormat(const Track& track) {
  const bool little = track.endianLittle;
  const std::uint16_t bits = track.bitsPerSample;
  switch (track.codec) {
    case FourCC("sowt"):  // ffmpeg tags signed 8-bit so as well
      return bits == 16 ? FourCC("16le") : bits == 8 ? FourCC("twos") : 0;
    case FourCC("twos"):
      return bits == 16 ? FourCC("16be") : bits == 8 ? FourCC("twos") : 0;
    case FourCC("raw "):
      return bits == 8 ? FourCC("raw ") : 0;
    // For this and the next three codecs the width is in the name, so the bits field is not
    // consulted and only 'enda' decides the byte order.
    case FourCC("in24"):
      return little ? FourCC("42ni") : FourCC("in24");
    case FourCC("in32"):
      return little ? FourCC("23ni") : FourCC("in32");
    case FourCC("fl32"):
      return little ? FourCC("23lf") : FourCC("fl32");
    case FourCC("fl64"):
      return little ? FourCC("46lf") : FourCC("fl64");
    case FourCC("lpcm"): {
      // Version 2 flags: 1 float, 2 big-endian, 4 signed integer.
      const bool isFloat = (track.lpcmFlags & 1) != 0;
      const bool big = (track.lpcmFlags & 2) != 0;
      if (isFloat)
        return bits == 32   ? (big ? FourCC("fl32") : FourCC("23lf"))
               : bits == 64 ? (big ? FourCC("fl64") : FourCC("46lf"))
                            : 0;
      // Unsigned integers are accepted at 8 bits only.
      if ((track.lpcmFlags & 4) == 0) return bits == 8 ? FourCC("raw ") : 0;
      switch (bits) {
        case 8:
          return FourCC("twos");
        case 16:
          return big ? FourCC("16be") : FourCC("16le");
        case 24:
          return big ? FourCC("in24") : FourCC("42ni");
        case 32:
          return big ? FourCC("in32") : FourCC("23ni");
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

MovieStatus ParseMovieAtom(const std::uint8_t* data, std::size_t size, Movie* movie,
                           const ReadLimits& limits) {
  *movie = Movie{};
  Parser parser(movie, limits);
  const MovieStatus status = parser.Run({data, size});
  // Tracks read before the failure are dropped, so a caller never sees a half-filled movie.
  if (status != MovieStatus::Ok) *movie = Movie{};
  return status;
}

// Steps from header to header without reading the media, and returns as soon as the first movie
// atom has been parsed.
MovieStatus ReadMovie(const ByteSource& source, std::uint64_t fileSize, Movie* movie,
                      const ReadLimits& limits) {
  *movie = Movie{};
  std::uint64_t at = 0;
  while (at < fileSize) {
    if (fileSize - at < 8) return MovieStatus::NotAMovie;
    std::uint8_t header[16];
    if (!source(at, header, 8)) return MovieStatus::ReadFailed;
    std::uint64_t size = Be32(header);
    const std::uint32_t type = Be32(header + 4);
    std::uint64_t headerSize = 8;
    if (size == 1) {
      if (fileSize - at < 16) return MovieStatus::Damaged;
      if (!source(at + 8, header + 8, 8)) return MovieStatus::ReadFailed;
      size = Be64(header + 8);
      headerSize = 16;
    } else if (size == 0) {
      size = fileSize - at;
    }
    // A bad size in the very first atom suggests a file of another kind; after at least one good
    // atom it is damage.
    if (size < headerSize || size > fileSize - at)
      return at == 0 ? MovieStatus::NotAMovie : MovieStatus::Damaged;
    if (type == FourCC("moov")) {
      const std::uint64_t body = size - headerSize;
      // Checked before the buffer is allocated, since the size comes from the file.
      if (body > limits.maxMovieAtom) return MovieStatus::TooLarge;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(body));
      if (!source(at + headerSize, bytes.data(), bytes.size())) return MovieStatus::ReadFailed;
      return ParseMovieAtom(bytes.data(), bytes.size(), movie, limits);
    }
    at += size;
  }
  return MovieStatus::NotAMovie;
}

}  // namespace QT
