/*
 * Checks the HTTP client and the file built on it against a python server that runs as a child
 * process. The suite starts the server once, learns its port from the first number it prints, and
 * stops it after the last test. HttpFile and OpenFile are used where the file behaviour matters,
 * and HttpClient directly where the exact result of parsing or body reading does. The tests cover
 * URL parsing, the request text, kinds of bodies, redirects, ranged seeks and time-outs. The last
 * one replaces the process clock, so that a long default time-out passes quickly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "framework/os/HttpFile.h"
#include "framework/os/OpenFile.h"
#include "framework/os/tests/FileTestSupport.h"
#include "framework/os/tests/WatchedClock.h"

namespace qd::os {
namespace {

using testing::FileRef;
using testing::WatchedClock;
using testing::Wide;
using Clock = std::chrono::steady_clock;

// Measures real time on the steady clock, which a clock installed through base::ScopedClock does
// not influence.
std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What the test server serves (see http_test_server.py).
std::string Data() {
  std::string s(20000, '\0');
  // The bytes i * 7 alone would repeat after 256; adding i / 251 shifts the pattern, so bytes read
  // from a wrong offset stand out. Byte 251 is (1757 + 1) % 256 = 222.
  for (int i = 0; i < 20000; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

std::string Text() {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i) + " of the gzip body\n";
  return s;
}

// The python test server on 127.0.0.1, at a port of its choosing.
class HttpFileTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the process id and the port are static and shared by its
  // tests.
  static void SetUpTestSuite() {
    // Without the variable, the script is looked up from the current directory.
    const char* source = std::getenv("KELVRA_SOURCE_DIR");
    const std::string script =
        std::string(source != nullptr ? source : ".") + "/kelvra/framework/os/tests/http_test_server.py";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    // The child makes the pipe its standard output and becomes the server; if python3 cannot be
    // started, it leaves with 127 and without running the parent's exit handlers.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The scan waits until the server has printed its port. The parent has closed its own writing
    // end, so a child that dies early causes an end of file and a failed check, not an endless
    // wait.
    FILE* first = ::fdopen(out[0], "r");
    ASSERT_EQ(std::fscanf(first, "%d", &port_), 1);
    std::fclose(first);
  }

  static void TearDownTestSuite() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  static std::u16string Url(const std::string& path, const std::string& host = "127.0.0.1") {
    return Wide("http://" + host + ":" + std::to_string(port_) + path);
  }

  // Everything the file reads, and the result that ended the reading.
  static std::pair<std::string, std::int32_t> ReadAll(File* file, std::int32_t piece = 777) {
    // The second member tells a regular end, 0, from a failure, which is negative.
    std::string out;
    std::vector<char> buffer(static_cast<std::size_t>(piece));
    for (;;) {
      const std::int32_t n = file->Read(buffer.data(), piece, nullptr);
      if (n <= 0) return {out, n};
      out.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }

  static pid_t pid_;
  static int port_;
};

pid_t HttpFileTest::pid_ = 0;
int HttpFileTest::port_ = 0;

// An HTTP file that keeps the header lines it was given.
class RecordingFile : public HttpFile {
 public:
  using HttpFile::HttpFile;
  // Passing the line on keeps the base class working as usual. Virtual calls made while the base
  // constructor runs do not reach this override, so the list serves for requests made after
  // construction.
  void OnHeaderLine(const std::string& line) override {
    lines.push_back(line);
    HttpFile::OnHeaderLine(line);
  }
  std::vector<std::string> lines;
};

TEST(HttpClientTest, PathEncodingAndUrlsTable) {
  struct Case {
    std::u16string path;
    std::string encoded;
  } cases[] = {
      {u"/a b.txt", "/a%20b.txt"},
      {u"/x&$+,=@'\"<>|:%y", "/x%26%24%2B%2C%3D%40%27%22%3C%3E%7C%3A%25y"},
      {u"/\u00e4\u20ac", "/%C3%A4%E2%82%AC"},
      {u"/tab\there", "/tab%09here"},
      {u"/plain/path.txt?q", "/plain/path.txt?q"},
      {u"/" + std::u16string(1100, u'a'), ""},  // does not fit
  };
  // Non-ASCII characters are escaped by their UTF-8 bytes, so U+20AC becomes %E2%82%AC. A result
  // that is too long is given up as a whole, not cut, and comes back empty.
  for (const Case& c : cases) EXPECT_EQ(HttpClient::EncodePath(c.path), c.encoded);

  struct Url {
    const char16_t* url;
    bool valid;
    const char16_t* host;
    std::uint32_t port;
    const char16_t* path;
  } urls[] = {
      {u"http://example.org:8080/a b.txt", true, u"example.org", 8080, u"/a b.txt"},
      {u"HTTP://ICY://radio.test/stream", true, u"radio.test", 80, u"/stream"},
      {u"example.org", true, u"example.org", 80, u"/"},
      {u"https://example.org/x", false, u"", 0, u""},
      {u"http://bad host/x", false, u"", 0, u""},
      {u"http://evil\r\nX-Injected: 1/x", false, u"", 0, u""},
      {u"http://host/a\r\nX-Injected: 1", false, u"", 0, u""},
      {u"http://host:99999/x", false, u"", 0, u""},
      {u"http://host:8a/x", false, u"", 0, u""},
  };
  // The constructor already splits the URL, so valid entries are checked without touching the
  // network. Rejected ones show up as a Connect that returns -1; among them are line breaks, which
  // could otherwise add header lines to the request.
  for (const Url& u : urls) {
    HttpClient client(u.url);
    if (!u.valid) {
      EXPECT_EQ(client.Connect(), -1) << yulcore::ToUTF8(u.url);
      continue;
    }
    EXPECT_EQ(client.host(), u.host);
    EXPECT_EQ(client.port(), u.port);
    EXPECT_EQ(client.path(), u.path);
  }
}

TEST_F(HttpFileTest, RequestLineAndHostLine) {
  FileRef file(OpenFile(Url("/echo/a b.txt").c_str(), kOpenReadOnly));
  ASSERT_EQ(file->IsOpen(), 0);
  // The server answers with the request it received, so the comparison covers the exact bytes,
  // including the order of the lines and the escaped blank.
  const std::string request = ReadAll(file.get()).first;
  EXPECT_EQ(request,
            "GET /echo/a%20b.txt HTTP/1.1\r\nhost: 127.0.0.1\r\nAccept: */*\r\nUser-Agent: Brasket\r\n\r\n");
}

TEST_F(HttpFileTest, BodiesPlainChunkedGzipAndEmpty) {
  struct Case {
    const char* path;
    bool gzip;
    std::string expected;
    bool opens;
  };
  const Case cases[] = {
      {"/data", false, Data(), true},
      {"/chunked", false,
       "alphabeta-beta" +
           [] {
             // 300 times six bytes follow the first 14, 1814 in all, so this body does not fit
             // into one read of 777.
             std::string g;
             for (int i = 0; i < 300; ++i) g += "gamma!";
             return g;
           }(),
       true},
      {"/gzip", true, Text(), true},
      {"/gzip-chunked", true, Text(), true},
      {"/no-length", false, "", true},  // neither a length nor chunks: empty
      {"/redirect-to-no-length", false, "", true},
      {"/redirect-absolute", false, Data(), true},
      {"/dir/redirect-relative", false, Data(), true},
      {"/hop/9", false, Data(), true},  // ten redirects
      {"/hop/10", false, "", false},    // eleven
      {"/missing", false, "", false},   // the error page is not content
      {"/to-https", false, "", false},
  };
  for (const Case& c : cases) {
    // Constructed directly, since the OpenFile calls here take neither the gzip choice nor the
    // time-out in milliseconds.
    HttpFile* file = new HttpFile(Url(c.path).c_str(), kOpenReadOnly, c.gzip, 3000);
    FileRef hold(file);
    ASSERT_EQ(file->IsOpen() == 0, c.opens) << c.path;
    // There is nothing to read after an expected failure; continuing lets the remaining cases run.
    if (!c.opens) continue;
    const auto [body, status] = ReadAll(file);
    EXPECT_TRUE(body == c.expected) << c.path << ": " << body.size() << " bytes";
    EXPECT_EQ(status, 0) << c.path;
    // The flag is checked after the reading has ended, when it must be set for empty bodies too.
    EXPECT_NE(file->GetFlags() & kFileAtEnd, 0u) << c.path;
  }
}

TEST_F(HttpFileTest, DamagedBodiesFail) {
  struct Case {
    const char* path;
    // The value that ends the loop: a wrong length in the gzip trailer gives -2, a wrong CRC or
    // chunk size -1.
    std::int32_t last;
  } cases[] = {
      {"/gzip-bad-length", -2}, {"/gzip-bad-crc", -1}, {"/bad-chunk", -1},  // a chunk size that overflows
  };
  for (const Case& c : cases) {
    // The client is used without a file around it, so the result of ReadBody is seen unchanged.
    HttpClient client(Url(c.path).c_str());
    ASSERT_EQ(client.Connect(), 0);
    ASSERT_EQ(client.SendRequest(0, true, 3000), 0) << c.path;
    char buffer[1000];
    std::int32_t n;
    std::size_t total = 0;
    while ((n = client.ReadBody(buffer, sizeof buffer, 3000)) > 0) total += static_cast<std::size_t>(n);
    EXPECT_EQ(n, c.last) << c.path;
    // The bytes before the damage are still delivered, so a caller must look at the final result
    // before relying on them.
    EXPECT_GT(total, 0u) << c.path;
  }
}

TEST_F(HttpFileTest, SeeksAskForRangesAndReadTheRightBytes) {
  const std::string data = Data();
  RecordingFile* file = new RecordingFile(Url("/data").c_str(), kOpenReadOnly, false);
  FileRef hold(file);
  ASSERT_EQ(file->IsOpen(), 0);
  EXPECT_EQ(file->GetSize(), 20000);
  char buffer[600];
  ASSERT_EQ(file->Read(buffer, 600, nullptr), 600);
  EXPECT_EQ(std::string(buffer, 600), data.substr(0, 600));

  // Outside the buffer: a ranged request starting 4096 bytes earlier.
  file->lines.clear();
  EXPECT_EQ(file->Seek(10000, 0), 10000);
  bool sawRange = false;
  // The recorded lines keep their line ends. 10000 - 4096 = 5904 is the first byte, and the last
  // one, 19999, is counted in.
  for (const std::string& line : file->lines) sawRange |= line == "Content-Range: bytes 5904-19999/20000\r\n";
  EXPECT_TRUE(sawRange);
  ASSERT_EQ(file->Read(buffer, 600, nullptr), 600);
  EXPECT_EQ(std::string(buffer, 600), data.substr(10000, 600));

  // Back into the bytes buffered with that request: no new request.
  file->lines.clear();
  // The position was 10600 after the last read, so this goes back 300 bytes.
  EXPECT_EQ(file->Seek(10300, 0), 10300);
  ASSERT_EQ(file->Read(buffer, 10, nullptr), 10);
  EXPECT_EQ(std::string(buffer, 10), data.substr(10300, 10));
  EXPECT_TRUE(file->lines.empty());

  // Origin 2 subtracts from the size: 20000 - 100 = 19900.
  EXPECT_EQ(file->Seek(100, 2), 19900);
  const auto [tail, status] = ReadAll(file);
  EXPECT_EQ(tail, data.substr(19900));
  EXPECT_EQ(status, 0);
  // Reading to the end left the position at 20000, so this leads to 1000; a finished body does not
  // prevent further seeks.
  EXPECT_EQ(file->Seek(-19000, 1), 1000);
  ASSERT_EQ(file->Read(buffer, 100, nullptr), 100);
  EXPECT_EQ(std::string(buffer, 100), data.substr(1000, 100));
}

TEST_F(HttpFileTest, StalledServersTimeOut) {
  auto start = Clock::now();
  FileRef headers(new HttpFile(Url("/stall-headers").c_str(), kOpenReadOnly, false, 300));
  EXPECT_EQ(headers->IsOpen(), -1);
  // The lower limit shows that the open really waited its 300 ms, with 10 ms left for rounding;
  // the upper one is generous for busy machines.
  EXPECT_GE(MillisecondsSince(start), 290);
  EXPECT_LT(MillisecondsSince(start), 2000);

  FileRef body(new HttpFile(Url("/stall-body").c_str(), kOpenReadOnly, false, 300));
  // The headers arrive in time, so the open succeeds and the time-out can only strike in the body.
  ASSERT_EQ(body->IsOpen(), 0);
  start = Clock::now();
  // The piece is larger than the 100 bytes that come, yet they are delivered first and the
  // time-out is reported by a later read.
  const auto [got, status] = ReadAll(body.get(), 5000);
  EXPECT_EQ(got, Data().substr(0, 100));
  EXPECT_EQ(status, -1);
  EXPECT_LT(MillisecondsSince(start), 2000);
}

// The opener polls the socket in slices and reads the clock between them: it
// starts no timer, so the test waits for its reads of the clock.
TEST_F(HttpFileTest, TheDefaultTimeOutRunsOnTheProcessClock) {
  // Declared before the thread and still in place when it is joined, so the opener never reads a
  // clock that is gone.
  WatchedClock clock;
  base::ScopedClock scoped(clock);
  const auto start = Clock::now();
  // 1 is neither success nor the expected -1, so it shows that no result has been stored yet.
  std::atomic<std::int32_t> open{1};
  std::atomic<bool> done{false};
  // The open blocks until its time-out, so it needs a thread of its own while the test moves the
  // clock.
  std::thread opener([&] {
    FileRef file(OpenFile(Url("/stall-headers").c_str(), kOpenReadOnly));
    open = file->IsOpen();
    done = true;
  });
  // The wait for the headers has taken its start from this time and looks at
  // the clock between its slices; 100 ms short of its time-out it looks
  // twice more and goes on waiting.
  EXPECT_TRUE(clock.WaitUntilSeen());
  EXPECT_TRUE(clock.WaitForReads(2));
  // The clock counts in microseconds, so this is 29.9 seconds of a 30 second time-out.
  clock.Advance(29900 * 1000);
  EXPECT_TRUE(clock.WaitUntilSeen());
  EXPECT_TRUE(clock.WaitForReads(2)) << "it stopped reading the clock: it gave up before its time";
  EXPECT_FALSE(done);
  // Now 30.1 seconds have passed on the replaced clock, and the next look at it ends the wait.
  clock.Advance(200 * 1000);
  opener.join();
  EXPECT_EQ(open, -1);
  // In real time this takes under 3 seconds, which proves that the wait follows the process clock.
  EXPECT_LT(MillisecondsSince(start), 3000);
}

}  // namespace
}  // namespace qd::os
