/*
 * Writes the library's state as lines of a tree and turns such lines into indented text.
 * dumpDiagnostics starts at the global context and lets the context, its messaging thread, the
 * endpoints and the connector append to one string. Every level extends the path it was handed, so
 * a line's depth can later be counted from the slashes in its path. diagnosticsText reads the
 * lines back through parseDiagnosticsLine, so the format written by Line and the one accepted
 * there have to change together.
 */
#include "messaging/core/Diagnostics.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "messaging/connector/TellwynConnector.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/LibraryTime.h"
#include "messaging/core/Message.h"
#include "messaging/core/MessageGlobals.h"
#include "messaging/core/MessageQueue.h"
#include "messaging/core/Specifier.h"
#include "messaging/transport/PrivateData.h"
#include "messaging/transport/TellwynThread.h"

namespace ZqObjects {

namespace {

// With `closed` false the last semicolon is left off; parseDiagnosticsLine accepts both forms,
// since it ends the value at a semicolon or at the end of the line.
void Line(SoString& out, std::string_view path, bool node, std::string_view label, std::string_view value,
          bool closed = true) {
  out.append(path);
  out.append(node ? ";1;" : ";0;");
  out.append(label);
  out.append(';');
  out.append(value);
  if (closed) out.append(';');
  out.append('\n');
}

std::string Number(std::int64_t n) { return std::to_string(n); }

std::string Absent(std::int32_t n) { return n == Tellwyn::Message::kAbsent ? "undefined" : Number(n); }

}  // namespace

std::string clockTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // The reentrant form fills the local structure instead of a buffer shared between threads. A
  // time it cannot convert gives an empty text.
  if (::localtime_r(&t, &local) == nullptr) return {};
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return std::string(text, n);
}

// Finds the semicolons one after another and cuts the fields between them. In "/a/b;0;Name;x;"
// they stand at 4, 6, 11 and 13, which gives the path "/a/b", a leaf, the label "Name" and the
// value "x"; with a line feed at 14 the answer is 15.
std::optional<std::size_t> parseDiagnosticsLine(std::string_view text, std::size_t at,
                                                DiagnosticsLine& line) {
  // Reset before any test, so a refused line leaves no fields of the previous one behind.
  line = DiagnosticsLine();
  // The end of the text gives the same answer as an invalid line, and this is how the loop in
  // diagnosticsText ends.
  if (at >= text.size()) return std::nullopt;
  const std::size_t feed = text.find('\n', at);
  const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
  const std::string_view whole = text.substr(at, end - at);
  const std::size_t a = whole.find(';');
  if (a == std::string_view::npos || a == 0) return std::nullopt;
  const std::size_t b = whole.find(';', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view flag = whole.substr(a + 1, b - a - 1);
  if (flag != "0" && flag != "1") return std::nullopt;
  const std::size_t c = whole.find(';', b + 1);
  const std::string_view label =
      whole.substr(b + 1, (c == std::string_view::npos ? whole.size() : c) - b - 1);
  // The third semicolon is required even when the value is empty; the fourth may be absent.
  if (label.empty() || c == std::string_view::npos) return std::nullopt;
  const std::size_t d = whole.find(';', c + 1);
  line.path = std::string(whole.substr(0, a));
  line.hasChildren = flag == "1";
  line.label = std::string(label);
  line.value = std::string(whole.substr(c + 1, (d == std::string_view::npos ? whole.size() : d) - c - 1));
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

void dumpMessage(const Tellwyn::Message& m, SoString& out, std::string_view prefix) {
  // The path carries the plain number and the value the padded one: serial number 42 gives
  // "/msg42" and "00000042".
  const std::string n = std::string(prefix) + "/msg" + Number(m.serialNumber);
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08u", static_cast<unsigned>(m.serialNumber));
  Line(out, n, true, "msg[" + clockTime(m.timestamp) + "]", serial);
  Line(out, n + "/version", false, "@TW>Version", m.version.view());
  Line(out, n + "/target", false, "Target", m.target.view());
  Line(out, n + "/sender", false, "Sender", m.sender.view());
  // The process id is that of the process writing the dump; it is not taken from the message.
  Line(out, n + "/senderid", false, "Sender-ID", "localhost:win" + Number(::getpid()));
  // The message stores a duration, but the line shows the moment it runs out: a timestamp of
  // 12:00:00 with a timeout of 60 shows 12:01:00.
  Line(out, n + "/timeout", false, "Timeout",
       m.timeout == 0 ? "undefined" : clockTime(m.timestamp + m.timeout));
  Line(out, n + "/type", false, "Type", m.type.empty() ? std::string_view("undefined") : m.type.view());
  if (m.responseRequest.empty()) {
    Line(out, n + "/request", false, "Response-Request", "undefined");
  } else {
    Line(out, n + "/request", false, "Response-Request", m.responseRequest.view(), false);
  }
  if (m.firstHeader() == nullptr) {
    Line(out, n + "/headers", false, "Headers", "(no headers)");
  } else {
    Line(out, n + "/headers", true, "Headers", "");
    for (const Tellwyn::Header* h = m.firstHeader(); h != nullptr; h = h->next)
      Line(out, n + "/headers/" + h->name.str(), false, h->name.view(), h->value.view());
  }
  Line(out, n + "/timestamp", false, "Timestamp", m.timestamp == 0 ? "undefined" : clockTime(m.timestamp));
  Line(out, n + "/serialnumber", false, "Serial-Number", Number(m.serialNumber));
  Line(out, n + "/received", false, "Received", Absent(m.received));
  Line(out, n + "/result", false, "Result", Absent(m.result));
  Line(out, n + "/error", false, "Error", Absent(m.error));
  if (m.body.empty()) {
    Line(out, n + "/body", false, "Body", "(empty)");
  } else {
    Line(out, n + "/body", true, "Body", Number(m.body.length()) + " bytes");
    const std::string_view body = m.body.view();
    // Only the first line of the body is written, because a line feed would end the tree line; the
    // node above gives the full length.
    Line(out, n + "/body/text", false, "Text", body.substr(0, body.find('\n')), false);
  }
}

std::size_t dumpQueue(const TellwynData::MessageQueue& queue, SoString& out, std::string_view path) {
  // The path decides which messages are written: below "/log" those of type "Log", elsewhere all
  // the others.
  const bool logs = path.substr(0, 4) == "/log";
  std::size_t written = 0;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const Tellwyn::Message* m = queue.at(i);
    if (m == nullptr || (m->type == "Log") != logs) continue;
    dumpMessage(*m, out, path);
    ++written;
  }
  // The count covers the messages written, not the size of the queue: three messages of which one
  // is a "Log" give 2 below an endpoint's "/in".
  return written;
}

void dumpEndpoint(Tellwyn& endpoint, SoString& out, std::string_view prefix) {
  const std::string s = endpoint.getSpecifier().str();
  const std::string e = std::string(prefix) + "/" + s;
  // The main endpoint is recognized by its address, not by its specifier.
  const bool isMain = Tellwyn::getMainEndpoint(nullptr) == &endpoint;
  Line(out, e, true, s, isMain ? "(main)" : "");
  for (const char* part : {"/in", "/out"}) {
    const TellwynData::MessageQueue& queue =
        std::string_view(part) == "/in" ? endpoint.data().incoming : endpoint.data().outgoing;
    // The messages go out before the line of their own node, because that line shows the count
    // that dumpQueue returns.
    const std::size_t n = dumpQueue(queue, out, e + part);
    Line(out, e + part, true, std::string_view(part) == "/in" ? "Incoming" : "Outgoing",
         Number(static_cast<std::int64_t>(n)));
  }
  endpoint.data().writeHandlerDiagnostics(out, e);
}

void TellwynContext::writeDiagnostics(SoString& out, std::string_view prefix) const {
  const Tellwyn::Specifier s(ownSpecifier().view(), false);
  const std::string c = std::string(prefix) + "/context";
  const std::string m = c + "/messages";
  Line(out, c, true, "Info", "");
  Line(out, c + "/name", false, "Name", s.view());
  // The status is the thread's own entry (a ping of itself could not be
  // answered while the thread writes these lines).
  Line(out, c + "/status", false, "Status",
       thread_ ? thread_->getStatus("STATUS").view() : std::string_view());
  TellwynConnector* connector = TellwynConnector::currentConnector();
  const SoString group = connector != nullptr ? connector->groupForSpecifier(s.view(), nullptr) : SoString();
  // The line is left out when there is no connector or the application belongs to no group.
  if (!group.empty()) Line(out, c + "/group", false, "Group", group.view());
  Line(out, c + "/path", false, "Path",
       connector != nullptr ? connector->applicationPath(s.view()).str() : std::string());
  Line(out, c + "/version", false, "Version", "2.0");
  Line(out, c + "/build", false, "Build", "JX 4.0.2");
  // Computed from the counter, so that the dump uses up no serial number. The sum is made in 64
  // bits and does not wrap at the largest 32-bit value.
  Line(out, c + "/nextsnr", false, "Next serial number",
       Number(static_cast<std::int64_t>(serialCounter()) + 1));
  Line(out, c + "/logging", false, "Logging:", logging() ? "ON" : "OFF");
  Line(out, c + "/now", false, "Now", clockTime(nowSeconds()));
  Line(out, m, true, "Messages", "");
  // A message is built just to read the version that new messages start with.
  Line(out, m + "/version", false, "Message Version", Tellwyn::Message().version.view());
  const TellwynData::MessageGlobals& globals = TellwynData::MessageGlobals::get();
  Line(out, m + "/authentication", false, "Authentication", globals.getAuthentication() ? "ON" : "OFF");
  Line(out, m + "/digest", false, "Digest", globals.getDigest() ? "ON" : "OFF");
}

void dumpDiagnostics(SoString& out, bool asText) {
  out = SoString();
  TellwynContext* context = TellwynContext::globalContext();
  // Without a context the root is empty and the paths start at "/instances", which then shows 0.
  const std::string r = context != nullptr ? "/" + context->ownSpecifier().str() : std::string();
  if (context != nullptr) {
    context->writeDiagnostics(out, r);
    if (TellwynThread* thread = context->messagingThread()) thread->writeThreadDiagnostics(out, r);
  }
  const std::size_t count = context != nullptr ? context->endpointCount() : 0;
  Line(out, r + "/instances", true, "Instances", Number(static_cast<std::int64_t>(count)));
  for (std::size_t i = 0; i < count; ++i) {
    // The slot is checked for null although the index is below the count taken before the loop.
    if (Tellwyn* endpoint = context->endpointAt(i)) dumpEndpoint(*endpoint, out, r + "/instances");
  }
  if (TellwynConnector* connector = TellwynConnector::currentConnector()) connector->writeDiagnostics(out, r);
  // The text is made from the finished tree and then takes its place in `out`.
  if (asText) out = SoString(diagnosticsText(out.view()));
}

std::string diagnosticsText(std::string_view tree) {
  const std::string dashes = "----------------------\n";
  std::string text = "Tellwyn Diagnostics\n" + dashes;
  DiagnosticsLine line;
  for (std::size_t at = 0;;) {
    const std::optional<std::size_t> next = parseDiagnosticsLine(tree, at, line);
    // Reading stops at the first line the parser refuses, so lines behind it do not appear in the
    // text.
    if (!next) break;
    at = *next;
    std::size_t depth = 0;
    // The leading slash is not counted: "/spec/context/name" has two more and is indented by two
    // tabs.
    for (std::size_t i = 1; i < line.path.size(); ++i) depth += line.path[i] == '/' ? 1 : 0;
    const std::string indent(depth, '\t');
    // A node gets an empty line in front and a colon; a leaf gets " = ", which is dropped when its
    // value is empty.
    if (line.hasChildren) {
      text += "\n" + indent + line.label + ": " + line.value + "\n";
    } else {
      text += indent + line.label + (line.value.empty() ? "" : " = ") + line.value + "\n";
    }
  }
  return text + dashes;
}

}  // namespace ZqObjects
