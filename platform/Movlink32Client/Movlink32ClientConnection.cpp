/*
 * Answers which video codecs can be decoded by walking the decoders built into libavcodec, with no
 * server process involved. Decoders without a QuickTime tag are left out. Availability depends on
 * a debug switch alone.
 */
#include "Movlink32Client/Movlink32ClientConnection.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <set>

#include "Movlink32Client/QuickTimeTags.h"
#include "yulcore/DebugDatabase.h"

namespace Movlink32Client {

namespace {

using detail::MovVideoTags;
using detail::TagToCode;

class Connection final : public IMovlink32Client {
 public:
  bool Available() override { return !yulcore::debug::DebugDatabase::GetBool("QTServerUnavailable", false); }

  void FillCodecList(std::vector<ServerCodecEntry>* codecs) override {
    codecs->clear();
    // Each video decoder under the QuickTime codec type libavformat writes
    // for it, once.
    std::set<std::uint32_t> seen;
    void* walk = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&walk)) {
      if (!av_codec_is_decoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO) continue;
      const unsigned tag = av_codec_get_tag(MovVideoTags(), codec->id);
      if (tag == 0) continue;
      const std::uint32_t code = TagToCode(tag);
      // Several decoders can share one code; the first one met supplies the name.
      if (!seen.insert(code).second) continue;
      const char* name = codec->long_name != nullptr ? codec->long_name : codec->name;
      ServerCodecEntry entry;
      entry.code = code;
      // Widens byte by byte, which is right for ASCII names; the cast keeps bytes above 127 from
      // turning negative.
      for (const char* c = name; *c != '\0'; ++c) entry.name.push_back(static_cast<unsigned char>(*c));
      codecs->push_back(std::move(entry));
    }
  }
};

}  // namespace

std::shared_ptr<IMovlink32Client> Create() { return std::make_shared<Connection>(); }

}  // namespace Movlink32Client
