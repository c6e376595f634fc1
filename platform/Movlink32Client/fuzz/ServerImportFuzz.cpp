// Any bytes as a file the QuickTime server opens: it answers, and what it
// describes it decodes within bounds (pictures of the size they claim,
// sound blocks of whole frames).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Movlink32Client/Movlink32Importer.h"

// Findings are reported by abort or by a crash; input that cannot be set up or that the importer
// refuses simply returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("movie", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (std::size_t at = 0; at < size;) {
    const ssize_t wrote = write(fd, data + at, size - at);
    if (wrote <= 0) {
      close(fd);
      return 0;
    }
    at += static_cast<std::size_t>(wrote);
  }
  // ImportFile takes a path, so the memory file is named through its descriptor, which has to stay
  // open meanwhile. The path is plain ASCII, so widening it byte by byte is valid UTF-16.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::shared_ptr<Movlink32Client::IMovlink32Importer> importer;
  if (Movlink32Client::ImportFile(std::u16string(path.begin(), path.end()), false, true, false, &importer) ==
      0) {
    if (!importer) std::abort();
    Movlink32Client::VideoInformation video;
    importer->GetVideoInformation(&video);
    if (video.width > 0) {
      std::shared_ptr<Movlink32Client::VideoFrame> frame;
      // Asks for the pictures at time 0 and one frame duration later. A result of 0 with a null
      // frame is accepted; a frame must hold exactly rowBytes times height bytes.
      for (const std::int64_t time : {std::int64_t{0}, std::int64_t{video.frameDuration}})
        if (importer->GetFrame(time, Movlink32Client::kFrameKindBgra, 0, 0, &frame) == 0 &&
            (!frame || frame->pixels.size() != static_cast<std::size_t>(frame->rowBytes) * frame->height))
          std::abort();
    }
    Movlink32Client::AudioInformation audio;
    importer->GetAudioInformation(&audio);
    std::vector<float> block;
    // Four blocks at most keep one input quick. With two channels a block of 1024 floats passes
    // and one of 1025 aborts.
    for (int i = 0; i < 4 && audio.stream > 0; ++i) {
      if (importer->ReadNextAudioBlock(&block) != 0 || block.empty()) break;
      if (block.size() % static_cast<std::size_t>(audio.channels) != 0) std::abort();
    }
    Movlink32Client::TimeInformation time;
    importer->GetTimeInformation(&time);
  }
  close(fd);
  return 0;
}
