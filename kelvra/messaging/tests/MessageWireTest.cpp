/*
 * Pins down the text form of a message: how writeTo lays out its lines, how readFrom takes them
 * apart, and when a digest is accepted. A separate Python model receives the same fields as hex,
 * writes its own text and reads ours, and both results must agree byte for byte. The remaining
 * tests feed hand-made texts to the reader, including oversized and altered ones. The digest and
 * authentication switches in MessageGlobals are process-wide, so tests set them before they write
 * or read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "messaging/core/Message.h"
#include "messaging/core/MessageGlobals.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/Identity.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

using Message = ZqObjects::Tellwyn::Message;
using TellwynData::MessageGlobals;

namespace {

// 2022-06-18 04:26:40 UTC on the manual clock.
constexpr std::uint64_t kFileTime = 133000000000000000ull;
// 133000000000000000 ticks of 100 ns are 13300000000 s since 1601; less the 11644473600 s up to
// 1970 this gives 1655526400.
constexpr std::int64_t kNow = 1655526400;

// Sets both switches again before each test because the tests change them and do not restore them.
// The clock is declared ahead of its scope, so the scope ends first and never refers to a
// destroyed clock.
class MessageWire : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageGlobals::get().setAuthentication(true);
    MessageGlobals::get().setDigest(true);
  }
  base::ManualClock clock_{0, kFileTime};
  base::ScopedClock scoped_{clock_};
};

// Two lower-case digits for each byte, so a line feed becomes 0a and no value can break the
// line-based exchange with the model. The loop reads unsigned char, as a negative char would index
// outside the table.
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Written(const Message& m) {
  ZqObjects::SoString out;
  EXPECT_TRUE(m.writeTo(out));
  return out.str();
}

std::string Read(Message& m, std::string_view text) {
  m.readFrom(text);
  return m.type.str();
}

// What the independent model makes of a message and of a text.
std::string Python(const std::string& args, const std::string& input) {
  const std::string in = kelvra::testkit::TempPath("model-in");
  kelvra::testkit::WriteFile(in, input);
  int status = -1;
  const std::string out = kelvra::testkit::RunTool(std::string(KELVRA_PYTHON3) +
                                                       " " KELVRA_MESSAGING_TESTS_DIR "/wire_model.py " +
                                                       args + " < " + kelvra::testkit::Quote(in),
                                                   &status);
  EXPECT_EQ(status, 0) << args;
  return out;
}

// Describes a message to the model as name=hex lines. The result line appears only when a result
// is set, and headers follow in list order, front first, because the written text depends on that
// order.
std::string ModelFields(const Message& m, bool digest) {
  std::string f = "version=" + Hex(m.version.view()) + "\ntarget=" + Hex(m.target.view()) +
                  "\nsender=" + Hex(m.sender.view()) + "\ntype=" + Hex(m.type.view()) +
                  "\nresponseRequest=" + Hex(m.responseRequest.view()) +
                  "\ntimeout=" + Hex(std::to_string(m.timeout)) +
                  "\nserial=" + Hex(std::to_string(m.serialNumber)) + "\nbody=" + Hex(m.body.view()) +
                  "\ndigest=" + Hex(digest ? "1" : "0") + "\n";
  if (m.result != Message::kAbsent) f += "result=" + Hex(std::to_string(m.result)) + "\n";
  for (const auto* h = m.firstHeader(); h != nullptr; h = h->next)
    f += "header=" + Hex(h->name.view()) + ":" + Hex(h->value.view()) + "\n";
  return f;
}

// Has to match the model's read output character for character, including the order of lines. It
// holds the values after reading, so the type may already be mapped, and adds the digest verdict
// and the position where reading stopped.
std::string OurFields(const Message& m, std::size_t end) {
  std::string f = "version=" + Hex(m.version.view()) + "\ntarget=" + Hex(m.target.view()) +
                  "\nsender=" + Hex(m.sender.view()) + "\ntype=" + Hex(m.type.view()) +
                  "\nserial=" + Hex(std::to_string(m.serialNumber)) + "\nbody=" + Hex(m.body.view()) +
                  "\ndigestStatus=" + Hex(m.digestStatus.view()) + "\nend=" + Hex(std::to_string(end)) + "\n";
  for (const auto* h = m.firstHeader(); h != nullptr; h = h->next)
    f += "header=" + Hex(h->name.view()) + ":" + Hex(h->value.view()) + "\n";
  return f;
}

}  // namespace

TEST_F(MessageWire, DefaultMessageIsNineLines) {
  MessageGlobals::get().setDigest(false);
  Message m;
  m.target.assign("t", 1);
  m.sender.assign("s", 1);
  EXPECT_EQ(Written(m), "@TW>Version:2.05\nTarget:t\nSender:s\nSender-ID:localhost:win" +
                            std::to_string(getpid()) + "\nType:Jaxtel\nTimestamp: " + std::to_string(kNow) +
                            "\nSerial-Number:0\nContent-Length:0\n\n");
  Message noTarget;
  noTarget.sender.assign("s", 1);
  // A message without a target is refused before the output is touched, so earlier content stays.
  ZqObjects::SoString out("kept");
  EXPECT_FALSE(noTarget.writeTo(out));
  EXPECT_EQ(out, "kept");
}

// Each message is written by the library and by the model, byte for byte,
// and the text is read by both into the same fields.
TEST_F(MessageWire, AgreesWithTheIndependentModel) {
  if (!kelvra::testkit::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  ZqObjects::initIdentity();
  // The model runs as its own process and needs this hive file to arrive at the same digests.
  const std::string hive = registry::Store::HiveFilePath(registry::Hive::kCurrentUser);
  struct Case {
    const char* what;
    std::function<void(Message&)> fill;
  };
  const std::vector<Case> cases = {
      {"plain", [](Message&) {}},
      {"escaped reserved header", [](Message& m) { m.setHeader("Target", "other"); }},
      {"bare reserved header at 2.0",
       [](Message& m) {
         m.version.assign("2.0", -1);
         m.setHeader("Target", "other");
       }},
      {"headers front first",
       [](Message& m) {
         m.setHeader("a", "1");
         m.setHeader("b", "2");
         m.setHeader("c", "3");
         m.setHeader("a", "4");
       }},
      {"timeout, answer to a custom type",
       [](Message& m) {
         m.timeout = 30;
         m.type.assign("Custom", -1);
         m.result = 7;
         m.responseRequest.assign("Received Result", -1);
       }},
      {"debug is not mapped",
       [](Message& m) {
         m.type.assign("debug", -1);
         m.result = 7;
       }},
      {"binary body with NUL and line feeds",
       [](Message& m) {
         // The length of 8 is given because a plain C string would end at the NUL after the first
         // letter.
         m.body = ZqObjects::SoString(std::string_view("a\0b\n\n:c\n", 8));
         // Above 2147483647, so a serial printed as a signed 32-bit number would show up as
         // negative.
         m.serialNumber = 4000000000u;
       }},
      {"empty version", [](Message& m) { m.version.truncate(0); }},
  };
  for (bool digest : {false, true}) {
    MessageGlobals::get().setDigest(digest);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (digest ? " (signed)" : ""));
      Message m;
      m.target.assign("kelvra-5.0", -1);
      m.sender.assign("peer_1-2.0#x", -1);
      c.fill(m);
      const std::string ours = Written(m);
      EXPECT_EQ(Hex(Python("write " + kelvra::testkit::Quote(hive) + " " + std::to_string(getpid()) + " " +
                               std::to_string(kNow),
                           ModelFields(m, digest))),
                Hex(ours));
      for (bool auth : {false, true}) {
        MessageGlobals::get().setAuthentication(auth);
        Message back;
        const std::size_t end = back.readFrom(ours);
        EXPECT_EQ(Python("read " + kelvra::testkit::Quote(hive) + (auth ? " 1" : " 0"), ours),
                  OurFields(back, end));
        // With authentication off nothing is checked. With it on, a valid digest leaves the status
        // empty and a text without digest is rejected.
        EXPECT_EQ(back.digestStatus, !auth ? "NODIGEST" : (digest ? "" : "REJECTED"));
      }
    }
  }
}

TEST_F(MessageWire, ReaderCases) {
  MessageGlobals::get().setAuthentication(false);
  Message m;
  // A 2.05 writer escapes reserved names; a 2.0 text keeps the prefix.
  Read(m, "@TW>Version:2.05\nTarget:t\n@HDR>Target:x\n\n");
  EXPECT_EQ(m.target, "t");
  EXPECT_EQ(m.getHeader("Target"), "x");
  Read(m, "@TW>Version:2.0\nTarget:t\n@HDR>Target:x\n\n");
  EXPECT_EQ(m.getHeader("@HDR>Target"), "x");
  // No version line means 1.0, and here the prefix is removed, unlike at 2.0 above.
  Read(m, "Target:t\n@HDR>Sender-ID:x\n\n");
  EXPECT_EQ(m.version, "1.0");
  EXPECT_EQ(m.getHeader("Sender-ID"), "x");
  // A time-out without a time stamp counts from now.
  Read(m, "Target:t\nTimeout:30\n\n");
  EXPECT_EQ(m.timeout, 30);
  EXPECT_EQ(m.timestamp, kNow);
  EXPECT_FALSE(m.isTimedOut());
  // 30000000 microseconds are exactly the 30 s of the time-out, so reaching the limit already
  // counts.
  clock_.Advance(30'000'000);
  EXPECT_TRUE(m.isTimedOut());
  // Answers: the serial moves, the type takes the answer's word.
  EXPECT_EQ(Read(m, "Target:t\nType:Jaxtel\nResult:7\n\n"), "Result");
  EXPECT_EQ(m.serialNumber, 7u);
  EXPECT_EQ(m.result, Message::kAbsent);
  // Type debug is left alone and the 7 stays in result. A custom type keeps its name behind the
  // answer's word, so Mine turns into ResultMine.
  EXPECT_EQ(Read(m, "Target:t\nType:debug\nResult:7\n\n"), "debug");
  EXPECT_EQ(m.result, 7);
  EXPECT_EQ(Read(m, "Target:t\nType:Mine\nResult:7\n\n"), "ResultMine");
  // A short Content-Length cuts the body; the position is behind the line
  // feeds that follow it.
  const std::string text = "Target:t\nContent-Length:3\n\nabcdef";
  // Only "abc" is taken, so the position stops 3 bytes before the end, ahead of "def".
  EXPECT_EQ(m.readFrom(text), text.size() - 3);
  EXPECT_EQ(m.body, "abc");
  EXPECT_EQ(m.readFrom("Target:t\nContent-Length:3\n\nabc\n\n\nnext"),
            std::string("Target:t\nContent-Length:3\n\nabc\n\n\n").size());
  // A copy turns the header list round.
  Message h;
  h.setHeader("a", "1");
  h.setHeader("b", "2");
  // New headers go to the front, so h lists b, a; the first copy lists a, b and the second b, a
  // again.
  Message once(h);
  Message twice(once);
  EXPECT_EQ(once.firstHeader()->name, "a");
  EXPECT_EQ(twice.firstHeader()->name, "b");
}

// Faults of the plain reader: a NUL stopped the header loop from moving on,
// a long Content-Length ran into what followed, and a text of endless
// header lines cost quadratic time.
TEST_F(MessageWire, ReaderIsBoundedByItsText) {
  MessageGlobals::get().setAuthentication(false);
  Message m;
  // The 44 bytes include the NUL in the target line. The claimed 900 body bytes exceed the 4 that
  // follow, so the body ends with the text.
  const std::string withNul("Target:t\0x\nSender:s\nContent-Length:900\n\nbody", 44);
  EXPECT_EQ(m.readFrom(withNul), withNul.size());
  EXPECT_EQ(m.target, std::string_view("t\0x", 3));
  EXPECT_EQ(m.body, "body");
  EXPECT_EQ(m.readFrom(std::string_view("\0\0\0", 3)), 3u);

  std::string many = "Target:t\n";
  // With the Target line this makes kMaxHeaderLines + 1 lines. The whole text is still consumed,
  // but the message comes back rejected, without body or headers.
  for (int i = 0; i < Message::kMaxHeaderLines; ++i) many += "h" + std::to_string(i) + ":v\n";
  many += "\nbody";
  EXPECT_EQ(m.readFrom(many), many.size());
  EXPECT_EQ(m.digestStatus, "REJECTED");
  EXPECT_TRUE(m.body.empty());
  EXPECT_EQ(m.firstHeader(), nullptr);

  const std::string longLine = "Target:t\nX:" + std::string(Message::kMaxLineBytes, 'v') + "\n\n";
  m.readFrom(longLine);
  EXPECT_EQ(m.digestStatus, "REJECTED");
  // X: and kMaxLineBytes - 1 letters make a line of kMaxLineBytes + 1 bytes before the line feed,
  // which still passes; the one above is a byte longer and is refused even with authentication
  // off.
  const std::string fits = "Target:t\nX:" + std::string(Message::kMaxLineBytes - 1, 'v') + "\n\n";
  m.readFrom(fits);
  EXPECT_EQ(m.digestStatus, "NODIGEST");
}

TEST_F(MessageWire, DigestVerification) {
  ZqObjects::initIdentity();
  Message m;
  m.target.assign("t", 1);
  m.sender.assign("s", 1);
  m.body.assign("go", 2);
  std::string text = Written(m);
  Message back;
  back.readFrom(text);
  EXPECT_EQ(back.digestStatus, "");
  // The status is empty here, so the second half holds and the line asserts that isRejected() is
  // false.
  EXPECT_FALSE(back.isRejected() && back.digestStatus != "NODIGEST");
  text.back() = 'x';  // one changed byte
  back.readFrom(text);
  EXPECT_EQ(back.digestStatus, "REJECTED");
  MessageGlobals::get().setAuthentication(false);
  back.readFrom(text);
  EXPECT_EQ(back.digestStatus, "NODIGEST");
  MessageGlobals::get().setAuthentication(true);
  back.readFrom("Target:t\nSender:s\n\n");
  EXPECT_EQ(back.digestStatus, "REJECTED");

  const std::string key = ZqObjects::getSigningKey().str();
  EXPECT_GE(key.size(), 16u);
  EXPECT_EQ(text.find(key), std::string::npos);
  EXPECT_NE(ZqObjects::computeDigest("x", key), ZqObjects::computeDigest("y", key));
  EXPECT_NE(ZqObjects::computeDigest("x", key), ZqObjects::computeDigest("x", key + "0"));
  EXPECT_FALSE(ZqObjects::computeDigest("", key).empty());
}

// Without a key a digest is empty on both sides; an empty digest line used
// to match it, so a text anybody wrote passed as signed.
TEST(MessageIdentity, EmptyKeyOrDigestIsRejected) {
  messaging_test::OwnFolders();
  ASSERT_EQ(registry::Store::Set(registry::Hive::kCurrentUser, u"Software\\Vostrel\\IAC", u"MD5ID",
                                 registry::Value::String(u"")),
            registry::kSuccess);
  MessageGlobals::get().setAuthentication(true);
  MessageGlobals::get().setDigest(true);
  EXPECT_TRUE(ZqObjects::getSigningKey().empty());
  Message m;
  m.target.assign("t", 1);
  m.sender.assign("s", 1);
  const std::string text = Written(m);
  // Searching backwards from position 0 can only match at the very start, so the digest line has
  // to come first.
  ASSERT_EQ(text.rfind("@TW>MD5:\n", 0), 0u);
  Message back;
  back.readFrom(text);
  EXPECT_EQ(back.digestStatus, "REJECTED");
  EXPECT_FALSE(ZqObjects::digestsEqual("", ""));
  EXPECT_TRUE(ZqObjects::digestsEqual("A1", "A1"));
  EXPECT_FALSE(ZqObjects::digestsEqual("A1", "A2"));
}
