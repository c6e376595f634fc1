/*
 * Fetches a resource by GET over a socket and hands out its body as decoded bytes. SetUrl splits a
 * URL into host, port and path. Connect has to come before SendRequest, which sends the request,
 * lets ReadHeaders set up the body state and connects again for a redirect. ReadBody then takes
 * plain or de-chunked bytes from ReadRaw, or for gzip passes them through ReadInflated. Header
 * lines are read byte by byte, so the first body byte is still waiting on the socket when ReadRaw
 * starts.
 */
#include "framework/os/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "framework/os/Clock.h"
#include "yulcore/Utf16.h"

namespace qd::os {

namespace {

constexpr std::size_t kMaxHost = 127;
constexpr std::size_t kMaxPath = 1023;
constexpr std::size_t kMaxHeaderLine = 8192;
constexpr std::size_t kMaxHeaderBytes = 65536;
constexpr std::int32_t kCompressedBuffer = 1024;
constexpr std::uint32_t kDecompressedBuffer = 4096;

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// The prefix has to be given in lower case, since only the text is lowered before comparing.
bool StartsWithNoCase(const std::u16string& text, const char16_t* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (i >= text.size() || Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Removes "." and ".." segments from an absolute path (its query kept).
std::u16string RemoveDotSegments(const std::u16string& path) {
  const std::size_t query = path.find(u'?');
  const std::u16string part = path.substr(0, query);
  std::vector<std::u16string> segments;
  // Starts behind the leading slash. "/a/b/../c" collects a and b, drops b at "..", then adds c,
  // giving "/a/c"; a ".." with nothing left to drop is ignored.
  std::size_t at = 1;
  while (at <= part.size()) {
    std::size_t end = part.find(u'/', at);
    if (end == std::u16string::npos) end = part.size();
    const std::u16string segment = part.substr(at, end - at);
    const bool last = end == part.size();
    if (segment == u"..") {
      if (!segments.empty()) segments.pop_back();
      // An empty last segment keeps the closing slash: "/a/b/.." becomes "/a/", not "/a".
      if (last) segments.emplace_back();
    } else if (segment == u".") {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    at = end + 1;
  }
  std::u16string out;
  for (const std::u16string& segment : segments) out += u"/" + segment;
  if (out.empty()) out = u"/";
  return query == std::u16string::npos ? out : out + path.substr(query);
}

std::string LowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A header value without the blanks around it.
std::string Trim(const std::string& s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
  while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r' || s[end - 1] == '\n'))
    --end;
  return s.substr(begin, end - begin);
}

// Decimal digits only; false on anything else or overflow.
bool ParseDecimal(const std::string& text, std::uint64_t* value) {
  // Nineteen digits stay below 10^19, which fits 64 bits, so the sum below cannot overflow.
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HttpClient::HttpClient(const char16_t* url) : socket_(Socket::Create(1)) {
  // A null or empty URL has no host, so valid_ becomes false and both Connect and SendRequest fail
  // with -1.
  valid_ = SetUrl(url != nullptr ? url : u"", false);
}

HttpClient::~HttpClient() { EndInflate(); }

void HttpClient::OnHeaderLine(const std::string&) {}

bool HttpClient::SetUrl(const std::u16string& url, bool relative) {
  std::u16string text = url;
  bool absolute = false;
  if (StartsWithNoCase(text, u"http://")) {
    text = text.substr(7);
    absolute = true;
  }
  if (StartsWithNoCase(text, u"icy://")) {
    text = text.substr(6);
    absolute = true;
  }
  const std::size_t scheme = text.find(u"://");
  if (scheme != std::u16string::npos && scheme < text.find(u'/')) return false;  // https and others
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n') return false;
  }
  std::u16string path;
  if (relative && !absolute) {
    // "//host/path" names a new host without a scheme, so it goes on to the host parsing below.
    if (text.size() >= 2 && text[0] == u'/' && text[1] == u'/') {
      text = text.substr(2);
    } else {
      if (text.empty() || text[0] != u'/') {
        // Relative to the current path's folder.
        std::u16string base = path_.substr(0, path_.find(u'?'));
        // The query was cut off first, so a slash inside it cannot pass for a folder. With the
        // current path "/a/b.html" the base is "/a/", and "c.png" becomes "/a/c.png".
        base = base.substr(0, base.rfind(u'/') + 1);
        text = (base.empty() ? u"/" : base) + text;
      }
      text = RemoveDotSegments(text);
      if (text.size() > kMaxPath) return false;
      path_ = text;
      // Host, port and the resolved address stay valid, since just the path has changed.
      return true;
    }
  }
  // npos is the largest value, so the minimum picks whichever mark is present; with neither, the
  // whole text is the host.
  const std::size_t hostEnd = std::min(text.find(u'/'), text.find(u':'));
  std::u16string host = text.substr(0, hostEnd);
  std::uint32_t port = 80;
  std::size_t rest = hostEnd;
  if (hostEnd != std::u16string::npos && text[hostEnd] == u':') {
    rest = text.find(u'/', hostEnd);
    const std::u16string digits =
        text.substr(hostEnd + 1, rest == std::u16string::npos ? rest : rest - hostEnd - 1);
    // At most five digits, so the port cannot overflow before its range is checked. In
    // "host:8080/x" the colon is at 4 and the slash at 9, which leaves four digits.
    if (digits.empty() || digits.size() > 5) return false;
    port = 0;
    for (char16_t c : digits) {
      if (c < u'0' || c > u'9') return false;
      port = port * 10 + (c - u'0');
    }
    if (port == 0 || port > 65535) return false;
  }
  path = rest == std::u16string::npos ? u"/" : text.substr(rest);
  // The host goes into a header line as it is: nothing that could end it.
  if (host.empty() || host.size() > kMaxHost || path.size() > kMaxPath) return false;
  for (char16_t c : host) {
    if (c <= u' ' || c == 0x7F || c == u'?' || c == u'#' || c == u'\\') return false;
  }
  // Compared before host_ is overwritten. The resolved address is dropped for a different host
  // only; a new path or port keeps it.
  if (host != host_) address_ = 0;
  host_ = host;
  port_ = port;
  path_ = path;
  return true;
}

// Works on the UTF-8 bytes, so one character can give several escapes: a space becomes "%20",
// U+00E9 becomes "%C3%A9".
std::string HttpClient::EncodePath(const std::u16string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  static const char kEscaped[] = "&$+,=@'\"<>|:%";
  const std::string bytes = yulcore::ToUTF8(path);
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 33 || c > 127 || std::strchr(kEscaped, c) != nullptr) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // Checked again after encoding because an escaped byte grows to three. The empty result makes
  // SendRequest fail.
  if (out.size() > kMaxPath) return std::string();
  return out;
}

std::int32_t HttpClient::Connect() {
  if (!valid_ || !socket_) return -1;
  // Zero stands for "not resolved yet", so a reconnect to the same host skips the lookup.
  if (address_ == 0) address_ = ResolveHost(host_.c_str());
  if (address_ == 0) return -1;
  socket_->Close();
  return socket_->Connect(address_, port_);
}

std::int32_t HttpClient::ReceiveSome(void* buffer, std::int32_t count, std::uint32_t timeout) {
  const std::int32_t start = GetMilliseconds();
  const std::int32_t n = socket_->Receive(buffer, count, timeout);
  // Receive gives 0 both for a closed connection and for a wait that ran
  // out; only the time tells them apart.
  if (n == 0 && timeout != Socket::kNoTimeout &&
      static_cast<std::uint32_t>(GetMilliseconds() - start) >= timeout) {
    return -1;
  }
  return n;
}

// Reads single bytes so that nothing behind the line feed is taken from the socket. A connection
// that ends, or 8192 bytes without a line feed, is a failure. ReadRaw uses it for chunk size lines
// too.
std::int32_t HttpClient::ReadLine(std::string* line, std::uint32_t timeout) {
  line->clear();
  for (;;) {
    char c;
    const std::int32_t n = ReceiveSome(&c, 1, timeout);
    if (n <= 0) return -1;
    line->push_back(c);
    if (c == '\n') return static_cast<std::int32_t>(line->size());
    if (line->size() >= kMaxHeaderLine) return -1;
  }
}

// Reads one response head up to its blank line. The gzip and chunked flags are only ever set here;
// SendRequest has to clear them first. When a redirect is reported, SetUrl has already stored the
// new target and the caller must connect to it.
std::int32_t HttpClient::ReadHeaders(std::uint32_t timeout, bool* redirect) {
  *redirect = false;
  status_ = 0;
  contentLength_ = 0;
  std::u16string location;
  bool haveLocation = false;
  std::size_t total = 0;
  std::string line;
  for (bool first = true;; first = false) {
    if (ReadLine(&line, timeout) < 0) return -1;
    total += line.size();
    // Bounds the head as a whole, since a server could otherwise send short lines without end.
    if (total > kMaxHeaderBytes) return -1;
    OnHeaderLine(line);
    if (line == "\r\n" || line == "\n") break;
    if (first) {
      if (!StartsWithNoCase(line, "http/") && !StartsWithNoCase(line, "icy ")) return -1;
      const std::size_t space = line.find(' ');
      std::uint64_t status = 0;
      // Four characters behind the space hold the code and one separator: "HTTP/1.1 200 OK" gives
      // "200 ", trimmed to "200". A line that ends right after the code gives "200\r", which Trim
      // cleans as well.
      if (space == std::string::npos || !ParseDecimal(Trim(line.substr(space + 1, 4)), &status)) return -1;
      status_ = static_cast<int>(status);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = LowerCase(Trim(line.substr(0, colon)));
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "location") {
      location = yulcore::ToUTF16(value);
      haveLocation = true;
    } else if (name == "transfer-encoding") {
      // ReadRaw can undo no other transfer coding, so the request fails here instead of passing
      // coded bytes on.
      if (LowerCase(value) != "chunked") return -1;
      chunked_ = true;
    } else if (name == "content-encoding") {
      const std::string v = LowerCase(value);
      if (v == "gzip" || v == "x-gzip") {
        gzip_ = true;
      } else if (v != "identity") {
        return -1;
      }
    } else if (name == "content-length") {
      if (!ParseDecimal(value, &contentLength_)) return -1;
    }
  }
  // A redirect status without a location is not followed; it counts as a success like other codes
  // below 400.
  if (IsRedirect(status_) && haveLocation) {
    if (!SetUrl(location, true)) return -1;
    *redirect = true;
    return 0;
  }
  // An error page is not the resource.
  if (status_ >= 400) return -1;
  return 0;
}

// Needs a connection made by Connect. Each turn of the loop sends one request and reads one
// response head; a redirect starts another turn.
std::int32_t HttpClient::SendRequest(std::uint64_t rangeStart, bool gzipAllowed, std::uint32_t timeout) {
  for (int redirects = 0;; ++redirects) {
    // Cleared on each turn, or a chunked or gzip redirect response would decide how the next body
    // is read.
    gzip_ = chunked_ = trailerChecked_ = false;
    bodyPosition_ = chunkSize_ = 0;
    firstChunk_ = true;
    lastChunk_ = false;
    atEnd_ = false;
    EndInflate();
    if (!valid_) return -1;
    const std::string path = EncodePath(path_);
    if (path.empty()) return -1;
    std::string request = "GET " + path + " HTTP/1.1\r\nhost: " + yulcore::ToUTF8(host_) +
                          "\r\nAccept: */*\r\nUser-Agent: Brasket\r\n";
    if (rangeStart != 0) request += "Range: bytes=" + std::to_string(rangeStart) + "-\r\n";
    // Gzip is not offered with a range: a piece from the middle of a gzip body has no header for
    // ReadGzipHeader to parse.
    if (gzipAllowed && rangeStart == 0) request += "Accept-Encoding: gzip\r\n";
    request += "\r\n";
    // Send may accept only part of the request, so the rest is offered again.
    for (std::size_t sent = 0; sent < request.size();) {
      const std::int32_t n =
          socket_->Send(request.data() + sent, static_cast<std::int32_t>(request.size() - sent));
      if (n <= 0) return -1;
      sent += static_cast<std::size_t>(n);
    }
    bool redirect = false;
    if (ReadHeaders(timeout, &redirect) < 0) return -1;
    if (!redirect) break;
    // Ten redirects are followed and the eleventh fails. Connecting anew, even to the same host,
    // also drops the unread body of the redirect response.
    if (redirects == kMaxRedirects || Connect() < 0) return -1;
  }
  if (gzip_) return ReadGzipHeader(timeout);
  return 0;
}

// ------------------------------------------------------------------- body

std::int32_t HttpClient::ReadRaw(void* buffer, std::int32_t count, std::uint32_t timeout) {
  if (count <= 0) return count == 0 ? 0 : -1;
  if (chunked_) {
    // In chunked mode bodyPosition_ counts within the current chunk. Both values start at 0, so
    // the first call reads a size line straight away.
    if (bodyPosition_ >= chunkSize_) {
      if (lastChunk_) return 0;
      std::string line;
      // The data of a chunk is followed by an empty line, which has to go before the next size
      // line; the first chunk has none ahead of it.
      if (!firstChunk_ && (ReadLine(&line, timeout) < 0 || Trim(line) != "")) return -1;
      firstChunk_ = false;
      if (ReadLine(&line, timeout) < 0) return -1;
      // Hexadecimal digits, then perhaps extensions after ";".
      std::uint64_t size = 0;
      std::size_t digits = 0;
      for (char c : line) {
        int v;
        if (c >= '0' && c <= '9') {
          v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
          v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
          v = c - 'A' + 10;
        } else {
          break;
        }
        // Fifteen hexadecimal digits are 60 bits, so size cannot overflow. "1A;x" stops at the
        // semicolon with 1 * 16 + 10 = 26.
        if (++digits > 15) return -1;
        size = size * 16 + static_cast<std::uint64_t>(v);
      }
      if (digits == 0) return -1;
      if (size == 0) {
        // Remembered so that later calls return 0 without touching the socket.
        lastChunk_ = true;
        atEnd_ = true;
        return 0;
      }
      chunkSize_ = size;
      bodyPosition_ = 0;
    }
    // One call stays within one chunk, so it may return fewer bytes than asked for; ReadRawAll
    // loops where the full count matters.
    const auto want = static_cast<std::int32_t>(std::min<std::uint64_t>(count, chunkSize_ - bodyPosition_));
    const std::int32_t n = ReceiveSome(buffer, want, timeout);
    if (n <= 0) return -1;  // the connection ended inside a chunk
    bodyPosition_ += static_cast<std::uint64_t>(n);
    return n;
  }
  if (bodyPosition_ >= contentLength_) {
    atEnd_ = true;
    return 0;
  }
  const auto want = static_cast<std::int32_t>(std::min<std::uint64_t>(count, contentLength_ - bodyPosition_));
  const std::int32_t n = ReceiveSome(buffer, want, timeout);
  if (n <= 0) return -1;  // the connection ended before the announced length
  bodyPosition_ += static_cast<std::uint64_t>(n);
  // Set along with the last bytes, so the end is known without another read that returns 0.
  if (bodyPosition_ >= contentLength_) atEnd_ = true;
  return n;
}

// Returns fewer bytes than asked for when the body ends early, so callers compare the result with
// the count they wanted. An error wins over bytes already read.
std::int32_t HttpClient::ReadRawAll(unsigned char* buffer, std::int32_t count, std::uint32_t timeout) {
  std::int32_t total = 0;
  while (total < count) {
    const std::int32_t n = ReadRaw(buffer + total, count - total, timeout);
    if (n < 0) return n;
    if (n == 0) break;
    total += n;
  }
  return total;
}

// Consumes the header through ReadRaw, so it works for chunked bodies too. The optional fields
// have to be skipped in the order they are stored, or inflating would start at the wrong byte.
std::int32_t HttpClient::ReadGzipHeader(std::uint32_t timeout) {
  unsigned char header[10];
  if (ReadRawAll(header, 10, timeout) != 10) return -1;
  if (header[0] != 0x1F || header[1] != 0x8B || header[2] != 8 || header[3] >= 32) return -1;
  const unsigned flags = header[3];
  unsigned char b[2];
  if (flags & 0x04) {
    if (ReadRawAll(b, 2, timeout) != 2) return -1;
    // The length has its low byte first: 05 01 means 5 + 256 = 261 bytes to skip.
    for (unsigned n = b[0] | b[1] << 8; n > 0; --n) {
      if (ReadRawAll(b, 1, timeout) != 1) return -1;
    }
  }
  // Two optional texts, each ended by a zero byte.
  for (unsigned field : {0x08u, 0x10u}) {
    if ((flags & field) == 0) continue;
    do {
      if (ReadRawAll(b, 1, timeout) != 1) return -1;
    } while (b[0] != 0);
  }
  if ((flags & 0x02) && ReadRawAll(b, 2, timeout) != 2) return -1;
  zlib_ = z_stream{};
  // Negative window bits select raw deflate data: the gzip header is already consumed, and
  // ReadInflated checks the trailer itself.
  if (inflateInit2(&zlib_, -15) != Z_OK) return -1;
  // Set only once zlib is initialised, so EndInflate does not release a state that was never set
  // up.
  inflating_ = true;
  compressed_.assign(kCompressedBuffer, 0);
  decompressed_.assign(kDecompressedBuffer, 0);
  outputRead_ = outputFill_ = 0;
  streamEnded_ = rawEnded_ = trailerChecked_ = false;
  crc_ = crc32(0, nullptr, 0);
  length_ = 0;
  return 0;
}

void HttpClient::EndInflate() {
  if (inflating_) inflateEnd(&zlib_);
  inflating_ = false;
}

// Each pass first hands out inflated bytes that are waiting, then checks the trailer if the stream
// has ended, and otherwise refills the input and inflates. Data is delivered before the trailer is
// checked, so a mismatch shows up only on a call after the last bytes.
std::int32_t HttpClient::ReadInflated(unsigned char* buffer, std::int32_t count, std::uint32_t timeout) {
  if (trailerChecked_) return 0;
  for (;;) {
    if (outputRead_ < outputFill_) {
      const auto n = static_cast<std::int32_t>(
          std::min<std::uint32_t>(static_cast<std::uint32_t>(count), outputFill_ - outputRead_));
      std::memcpy(buffer, decompressed_.data() + outputRead_, static_cast<std::size_t>(n));
      // Checksum and length cover the bytes handed out; they are complete when the trailer is
      // compared, because the output buffer is empty by then.
      crc_ = crc32(crc_, buffer, static_cast<uInt>(n));
      length_ += static_cast<std::uint32_t>(n);
      outputRead_ += static_cast<std::uint32_t>(n);
      return n;
    }
    if (streamEnded_) {
      // CRC-32 and length, partly in the input already.
      unsigned char trailer[8];
      // zlib may have been given bytes beyond the deflate data. With 3 left over, those are copied
      // and the other 5 come from the body.
      std::int32_t have = static_cast<std::int32_t>(std::min<uInt>(zlib_.avail_in, 8));
      std::memcpy(trailer, zlib_.next_in, static_cast<std::size_t>(have));
      if (have < 8 && ReadRawAll(trailer + have, 8 - have, timeout) != 8 - have) return -1;
      const std::uint32_t storedCrc =
          trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<std::uint32_t>(trailer[3]) << 24;
      const std::uint32_t storedLength =
          trailer[4] | trailer[5] << 8 | trailer[6] << 16 | static_cast<std::uint32_t>(trailer[7]) << 24;
      if (storedCrc != crc_) return -1;
      // Both lengths are 32 bits wide and wrap alike for bodies of 4 GiB or more.
      if (storedLength != length_) return -2;
      trailerChecked_ = true;
      atEnd_ = true;
      return 0;
    }
    // Refilled only when zlib has used up its input, since the read overwrites the same buffer.
    if (zlib_.avail_in == 0 && !rawEnded_) {
      const std::int32_t n = ReadRaw(compressed_.data(), kCompressedBuffer, timeout);
      if (n < 0) return n;
      if (n == 0) rawEnded_ = true;
      zlib_.next_in = compressed_.data();
      zlib_.avail_in = static_cast<uInt>(std::max(n, 0));
    }
    zlib_.next_out = decompressed_.data();
    zlib_.avail_out = kDecompressedBuffer;
    const int ret = inflate(&zlib_, Z_NO_FLUSH);
    outputFill_ = kDecompressedBuffer - zlib_.avail_out;
    outputRead_ = 0;
    if (ret == Z_STREAM_END) {
      // This last step may also have produced output, so the loop goes round and delivers it
      // before the trailer.
      streamEnded_ = true;
    } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
      return -1;
    } else if (outputFill_ == 0 && rawEnded_ && zlib_.avail_in == 0) {
      return -1;  // the body ends inside the deflate data
    }
  }
}

std::int32_t HttpClient::ReadBody(void* buffer, std::int32_t count, std::uint32_t timeout) {
  if (count == 0) return 0;
  if (count < 0 || buffer == nullptr) return -1;
  if (gzip_) {
    // The gzip header was never read successfully, so there is no inflate state to use.
    if (!inflating_ && !trailerChecked_) return -1;
    return ReadInflated(static_cast<unsigned char*>(buffer), count, timeout);
  }
  return ReadRaw(buffer, count, timeout);
}

}  // namespace qd::os
