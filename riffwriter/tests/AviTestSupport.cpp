/*
 * Prepares inputs for the AVI writer's tests and turns the answers of outside tools into values a
 * test can compare. RealDv has ffmpeg make DV and PCM files and cuts them into one video and one
 * audio chunk per frame, while PatternChunks fills chunks with computed bytes. WriteDvAvi sends
 * such chunks through a writer that OpenDvPcm has opened with the fixed DV and PCM stream records,
 * then closes it with the counts. WalkAvi runs a Python script on a finished file and parses the
 * lines it prints. Tools are started through RunCommand, and paths go into the command inside
 * single quotes, so they must not contain one.
 */
#include "AviTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace avitest {

namespace {

// Stores the low byte first, as RIFF data needs. The vector must already reach past at + 1,
// because indexing does not grow it.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A variable that is set but empty counts as not set.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

}  // namespace

// Each char becomes one UTF-16 unit without any decoding, which is right for ASCII paths.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The redirection is added at the end of the command text, so in a pipeline it would apply to the
// last command alone.
CommandResult RunCommand(const std::string& command, bool withErrors) {
  CommandResult result;
  result.output = kelvra::testkit::RunTool(command + (withErrors ? " 2>&1" : " 2>/dev/null"), &result.status);
  return result;
}

// A missing key fails the running test but does not stop it: the caller gets -1 and goes on to its
// other checks. A value that does not start with a number makes stoll throw.
int64_t WalkResult::Int(const std::string& key) const {
  auto it = values.find(key);
  if (it == values.end()) {
    ADD_FAILURE() << "the walker did not report " << key;
    return -1;
  }
  return std::stoll(it->second);
}

// Splits each line at its first space into key and value. Lines with the key "error" pile up in
// order, while for other keys a repeat replaces the earlier value. A line without a space is
// ignored.
WalkResult WalkAvi(const std::string& path) {
  const std::string walker = EnvOr("KELVRA_SOURCE_DIR", ".") + "/riffwriter/tests/avi_walk.py";
  const CommandResult r = RunCommand("python3 '" + walker + "' '" + path + "'");
  WalkResult walk;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space);
    if (key == "error") {
      walk.errors.push_back(line.substr(space + 1));
    } else {
      walk.values[key] = line.substr(space + 1);
    }
  }
  // A script that dies before reporting a fault still leaves one error, so a crash cannot pass for
  // a good file. The output includes standard error, so a Python traceback shows up in the
  // message.
  if (r.status != 0 && walk.errors.empty()) walk.errors.push_back("walker failed: " + r.output);
  return walk;
}

MainAVIHeader MainHeader(uint32_t expectedFrames, uint32_t flags) {
  MainAVIHeader h{};
  // 1,000,000 / 25 frames per second = 40000 microseconds.
  h.dwMicroSecPerFrame = 40000;
  h.dwFlags = flags;
  h.dwTotalFrames = expectedFrames;
  return h;
}

AVIStreamHeader DvVideoHeader() {
  AVIStreamHeader h{};
  h.fccType = AviFourCC("vids");
  h.fccHandler = AviFourCC("dvsd");
  h.dwScale = 1;
  h.dwRate = 25;
  h.rcFrame = {0, 0, 720, 576};
  return h;
}

AVIStreamHeader PcmAudioHeader() {
  AVIStreamHeader h{};
  h.fccType = AviFourCC("auds");
  return h;  // scale, rate and sample size come from the format
}

std::vector<uint8_t> DvBitmapInfo() {
  std::vector<uint8_t> b(40, 0);
  // The offsets follow BITMAPINFOHEADER: size, width, height, planes, bits per pixel, compression
  // and image size. The remaining fields stay zero.
  Put32(b, 0, 40);
  Put32(b, 4, 720);
  Put32(b, 8, 576);
  Put16(b, 12, 1);
  Put16(b, 14, 24);
  Put32(b, 16, AviFourCC("dvsd"));
  Put32(b, 20, kDvFrameBytes);
  return b;
}

std::vector<uint8_t> PcmWaveFormat() {
  // Two bytes more than the fields below fill: the last two are the count of extra format bytes,
  // left at zero.
  std::vector<uint8_t> w(18, 0);
  Put16(w, 0, 1);          // PCM
  Put16(w, 2, 2);          // channels
  Put32(w, 4, 48000);      // samples per second
  Put32(w, 8, 48000 * 4);  // average bytes per second
  Put16(w, 12, 4);         // block align
  Put16(w, 14, 16);        // bits per sample
  return w;
}

// Results are kept per frame count for the life of the process, and the files in the shared folder
// also serve other processes. The returned reference stays valid because a std::map does not move
// its elements. A short result is kept too, so callers should check the number of frames before
// using them.
const DvSource& RealDv(int frames) {
  static std::mutex lock;
  static std::map<int, DvSource> made;
  std::lock_guard<std::mutex> guard(lock);
  auto found = made.find(frames);
  if (found != made.end()) return found->second;

  const std::string dir = kelvra::testkit::SharedTempDir();
  const std::string base = dir + "/source" + std::to_string(frames);
  const std::string dv = base + ".dv";
  const std::string pcm = base + ".pcm";
  // Both files must be there, since another process may have renamed only one of them so far.
  if (access(dv.c_str(), R_OK) != 0 || access(pcm.c_str(), R_OK) != 0) {
    // Made under a private name and renamed, so tests running side by side never see half a file.
    const std::string tmp = base + "." + std::to_string(getpid());
    // The division is in floating point, so 50 frames give "2.000000" seconds.
    const std::string seconds = std::to_string(frames / 25.0);
    const CommandResult made1 = RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=997:sample_rate=48000 -ac 2 -t " +
        seconds + " -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv '" + tmp + ".dv'");
    // The PCM is taken out of the finished DV file rather than made separately, so it is exactly
    // the audio those frames carry.
    const CommandResult made2 = RunCommand("ffmpeg -nostdin -v error -y -i '" + tmp +
                                           ".dv' -map 0:a -c copy -f s16le '" + tmp + ".pcm'");
    EXPECT_EQ(made1.status, 0) << made1.output;
    EXPECT_EQ(made2.status, 0) << made2.output;
    std::rename((tmp + ".pcm").c_str(), pcm.c_str());
    std::rename((tmp + ".dv").c_str(), dv.c_str());
  }
  DvSource source;
  source.dvPath = dv;
  const std::vector<uint8_t> video = ReadBytes(dv);
  const std::vector<uint8_t> audio = ReadBytes(pcm);
  for (int i = 0; i < frames; ++i) {
    const size_t v = size_t{kDvFrameBytes} * i;
    const size_t a = size_t{kPcmBytesPerFrame} * i;
    // Stops at the first frame that lacks its full 144000 video or 7680 audio bytes, so both lists
    // stay equally long; the check after the loop reports the shortage.
    if (v + kDvFrameBytes > video.size() || a + kPcmBytesPerFrame > audio.size()) break;
    source.video.emplace_back(video.begin() + v, video.begin() + v + kDvFrameBytes);
    source.audio.emplace_back(audio.begin() + a, audio.begin() + a + kPcmBytesPerFrame);
  }
  EXPECT_EQ(static_cast<int>(source.video.size()), frames);
  return made.emplace(frames, std::move(source)).first->second;
}

// Returns the first error and skips the remaining steps. On a fresh writer video becomes stream 0
// and audio stream 1.
int32_t OpenDvPcm(riffwriter& w, const std::string& path, uint32_t expectedFrames, uint32_t mainFlags,
                  int* video, int* audio) {
  const MainAVIHeader main = MainHeader(expectedFrames, mainFlags);
  int32_t r = w.Open(Utf16(path).c_str(), &main);
  if (r != AVIERR_OK) return r;
  const AVIStreamHeader vh = DvVideoHeader();
  const AVIStreamHeader ah = PcmAudioHeader();
  const std::vector<uint8_t> bih = DvBitmapInfo();
  const std::vector<uint8_t> wfx = PcmWaveFormat();
  if ((r = w.AddStream(video, &vh, bih.data(), static_cast<int32_t>(bih.size()))) != AVIERR_OK) return r;
  return w.AddStream(audio, &ah, wfx.data(), static_cast<int32_t>(wfx.size()));
}

int32_t WriteDvAvi(const std::string& path, const std::vector<std::vector<uint8_t>>& video,
                   const std::vector<std::vector<uint8_t>>& audio, const DvFileOptions& options) {
  riffwriter w;
  // Must come before OpenDvPcm, which opens the file and adds the streams in one go.
  if (options.pieceSize != 0) w.SetLimitsForTesting(0, options.pieceSize);
  int vs = -1;
  int as = -1;
  int32_t r = OpenDvPcm(w, path, static_cast<uint32_t>(video.size()), options.mainFlags, &vs, &as);
  if (r != AVIERR_OK) return r;
  uint32_t samples = 0;
  for (size_t i = 0; i < video.size(); ++i) {
    r = w.Write(vs, video[i].data(), static_cast<uint32_t>(video[i].size()), kDc, AVIIF_KEYFRAME);
    if (r != AVIERR_OK) return r;
    // Audio may run out before video, and later frames then go in without it. Audio chunks beyond
    // the last video frame are not written.
    if (i < audio.size()) {
      r = w.Write(as, audio[i].data(), static_cast<uint32_t>(audio[i].size()), kWb, AVIIF_KEYFRAME);
      if (r != AVIERR_OK) return r;
      // One stereo 16-bit sample takes 4 bytes, so a 7680-byte chunk adds 1920.
      samples += static_cast<uint32_t>(audio[i].size() / 4);
    }
  }
  return w.Close(static_cast<uint32_t>(video.size()), samples);
}

std::vector<std::vector<uint8_t>> PatternChunks(int count, uint32_t size, uint8_t seed) {
  std::vector<std::vector<uint8_t>> chunks(count, std::vector<uint8_t>(size));
  for (int i = 0; i < count; ++i) {
    // Values wrap at 256, and the factor 7 makes neighbouring chunks differ: with seed 3, chunk 0
    // starts at 3 and chunk 1 at 10.
    for (uint32_t j = 0; j < size; ++j) chunks[i][j] = static_cast<uint8_t>(seed + i * 7 + j);
  }
  return chunks;
}

}  // namespace avitest
