#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/os/Socket.h"

namespace qd::os {

// A minimal HTTP/1.1 client over one TCP connection: GET requests, with an
// optional byte range and gzip accepted, response headers parsed for what it
// needs, bodies read plainly, in chunks or inflated (gzip trailer checked).
// Status lines of streaming audio servers ("ICY 200 OK") are taken too.
//
// Redirects (301, 302, 303, 307, 308) are followed, at most 10 in a row,
// relative locations resolved against the current URL; a status of 400 or
// more fails the request, so an error page is never taken for content.
// There is no HTTPS: a URL or redirect to "https://" fails. A host or path
// holding control characters or blanks is refused before anything is sent.
class HttpClient {
 public:
  static constexpr std::uint32_t kDefaultTimeout = 30000;
  static constexpr int kMaxRedirects = 10;

  // Parses the URL ("http://" and then "icy://" are skipped when present);
  // nothing is connected yet.
  explicit HttpClient(const char16_t* url);
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Each response header line, with its line end (the status line too).
  virtual void OnHeaderLine(const std::string& line);

  // Resolves the host (once) and connects a new connection. 0 or -1.
  std::int32_t Connect();
  // Sends the request and reads the response headers (following redirects)
  // and, for a gzip body, its gzip header. 0, or negative on failure.
  // `timeout` bounds each wait in milliseconds (Socket::kNoTimeout: none).
  std::int32_t SendRequest(std::uint64_t rangeStart, bool gzipAllowed, std::uint32_t timeout);
  // Body bytes: the count read, 0 at the end of the body, negative on
  // failure: -1 (for a gzip body also a CRC mismatch), -2 a gzip length
  // mismatch.
  std::int32_t ReadBody(void* buffer, std::int32_t count, std::uint32_t timeout);

  const std::u16string& host() const { return host_; }
  const std::u16string& path() const { return path_; }
  std::uint32_t port() const { return port_; }
  int status() const { return status_; }
  bool atEnd() const { return atEnd_; }
  Socket* socket() const { return socket_.get(); }

  // The path as it goes on the request line: bytes below 33, above 127 (as
  // UTF-8) and the characters &$+,=@'"<>|:% written as %XX. Empty when the
  // encoded path does not fit 1023 bytes.
  static std::string EncodePath(const std::u16string& path);

 private:
  // Takes an absolute URL, or one relative to the current one.
  bool SetUrl(const std::u16string& url, bool relative);
  // Reads one header line (up to and including its line feed).
  std::int32_t ReadLine(std::string* line, std::uint32_t timeout);
  std::int32_t ReadHeaders(std::uint32_t timeout, bool* redirect);
  // One receive of at most `count` bytes; a wait that runs out is -1.
  std::int32_t ReceiveSome(void* buffer, std::int32_t count, std::uint32_t timeout);
  // Body bytes before content decoding: plain or de-chunked.
  std::int32_t ReadRaw(void* buffer, std::int32_t count, std::uint32_t timeout);
  std::int32_t ReadRawAll(unsigned char* buffer, std::int32_t count, std::uint32_t timeout);
  std::int32_t ReadGzipHeader(std::uint32_t timeout);
  std::int32_t ReadInflated(unsigned char* buffer, std::int32_t count, std::uint32_t timeout);
  void EndInflate();

  std::u16string host_;
  std::u16string path_;
  std::uint32_t port_ = 80;
  bool valid_ = false;
  std::uint32_t address_ = 0;
  std::unique_ptr<Socket> socket_;

  int status_ = 0;
  bool gzip_ = false;
  bool chunked_ = false;
  std::uint64_t bodyPosition_ = 0;  // of the plain body, or of the current chunk
  std::uint64_t chunkSize_ = 0;
  bool firstChunk_ = true;
  bool lastChunk_ = false;
  std::uint64_t contentLength_ = 0;
  bool atEnd_ = true;

  bool inflating_ = false;
  z_stream zlib_{};
  std::vector<unsigned char> compressed_;
  std::vector<unsigned char> decompressed_;
  std::uint32_t outputRead_ = 0;
  std::uint32_t outputFill_ = 0;
  bool streamEnded_ = false;
  bool rawEnded_ = false;
  std::uint32_t crc_ = 0;
  std::uint32_t length_ = 0;
  bool trailerChecked_ = false;
};

}  // namespace qd::os
