/*
 * Asks a web service for update packages and prepares the list file the update program reads.
 * RunCheck enciphers and posts a form, reports the network's definite failures (no such host,
 * resolver failure, refused, reset) by kind, deciphers the reply with ReadUpdateReply, and hands
 * the list to WriteUpdateList. WriteUpdateList drops installed, refused and service-sent transport
 * entries, adds a transport marker only over https, and then writes the list or removes an older
 * one. FillMessage picks the text an on-demand check shows. CUpdateChecker runs this on a start-up
 * thread when due and on an on-demand worker, sharing busy_, stopped_ and onDemandWaiting_ under
 * mutex_, and posts results through the handlers; StopAndJoin stops and joins both threads.
 */
#include "shellupdatecheck/UpdateCheck.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "platform/SafeFormat.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcommon/XmlLayer.h"
#include "shellcommon/net/HttpRequest.h"
#include "shellcore/Feedback.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/MarkupHtml.h"
#include "shellcore/WebService.h"

namespace updatecheck {

namespace {

// Used by CheckIsDue to turn the cycle's days into seconds.
constexpr int64_t kSecondsPerDay = 86400;

// Built anew by appending: g++ 12 warns falsely on a string's replace in place.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  // Each match appends the text since the previous match, then the replacement; start moves past
  // the match, so replaced text is never searched again. Example: "a&#10;b" with "&#10;" to "\n"
  // gives "a\nb".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  // The tail after the last match, or the whole text when nothing matched.
  out.append(text, start);
  text = std::move(out);
}

// A decimal number as the lists write it; anything else gives 0.
int ParseNumber(const std::string& text) {
  long long value = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (negative || (i < text.size() && text[i] == '+')) ++i;
  // Digits stop at the first non-digit: "12abc" gives 12 and "abc" gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // A value above 2147483647 gives 0 instead of being clamped, so "-2147483648" also gives 0.
    if (value > 0x7fffffff) return 0;
  }
  return static_cast<int>(negative ? -value : value);
}

std::wstring Format(const wchar_t* format, auto... args) {
  wchar_t buffer[1024];
  // swprintf returns a negative count when the output does not fit the 1024 characters, and an
  // empty text is returned then.
  int n = std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format, args...);
  return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

// With no lookup the text is empty, so a box can still be composed without interface texts.
std::wstring Text(const TextLookup& texts, int id) { return texts ? texts(id) : std::wstring(); }

// The status code of "HTTP/x.y NNN ...", else 0.
int StatusCode(const std::string& header) {
  if (header.compare(0, 5, "HTTP/") != 0) return 0;
  const size_t space = header.find(' ');
  // Three digits must follow the first space. Example: "HTTP/1.1 200 OK" has its space at 8, and 9
  // to 11 read as 200.
  if (space == std::string::npos || space + 4 > header.size()) return 0;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (header[i] < '0' || header[i] > '9') return 0;
    code = code * 10 + (header[i] - '0');
  }
  return code;
}

// The service offers nothing now: a list an earlier check wrote would make the next start
// of the update program install what is no longer offered. The name is removed, never
// followed.
void RemoveOlderList(const std::filesystem::path& list) {
  std::error_code ec;
  // The error_code overload does not throw on a missing file; only an actual removal is traced.
  if (std::filesystem::remove(list, ec)) platform::Trace(L"Update check: removed the older %s", list.wstring());
}

int64_t SystemNow() {
  // Whole seconds since the epoch; Start uses this when no clock is given.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool CheckIsDue(int64_t now, int64_t lastCheck, int cycleDays) {
  // A cycle of zero or less turns scheduled checks off.
  if (cycleDays <= 0) return false;
  // A last check in the future, as after the clock was set back, counts as due instead of waiting
  // out the gap.
  if (lastCheck > now) return true;
  // Example: a cycle of 7 days is due once 604800 seconds have passed since the last check.
  return now - lastCheck >= static_cast<int64_t>(cycleDays) * kSecondsPerDay;
}

std::string BuildUpdateForm(const std::string& clientKey, int dataVersion) {
  // The fields come in the order key, type, v, dv; dv carries the installed data version.
  return "key=" + clientKey + "&type=" + kRequestType + "&v=" + kProgramVersion + "&dv=" + std::to_string(dataVersion);
}

UpdateReply ReadUpdateReply(std::string_view plainGbk) {
  // GBK trail bytes are 0x40 and above, so "&", "#", ";" and digits are always whole
  // characters and the text can be read as bytes.
  std::string rest(plainGbk);
  // The entities are decoded before the split on '&', since each of them holds an '&' that would
  // otherwise cut a value.
  ReplaceAll(rest, "&#13;", "\r");
  ReplaceAll(rest, "&#10;", "\n");
  UpdateReply reply;
  size_t at = 0;
  // Pairs of key=value separated by '&'. Example: "result=100&dat=<u/>" gives success and the list
  // "<u/>".
  while (at < rest.size()) {
    size_t amp = rest.find('&', at);
    if (amp == std::string::npos) amp = rest.size();
    const std::string_view part(rest.data() + at, amp - at);
    at = amp + 1;
    const size_t eq = part.find('=');
    // A part without '=', or with an empty key, ends the reading and keeps what was read so far.
    if (eq == std::string_view::npos || eq == 0) break;
    const std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
    if (key == "result") {
      // Only "100" sets success; any other result leaves it false, and RunCheck then fails the
      // check.
      if (value == "100") reply.success = true;
      if (value == "009") {
        // Stop clears any success an earlier pair set, and nothing after it is read.
        reply.stop = true;
        reply.success = false;
        break;
      }
    } else if (key == "dat") {
      reply.listGbk = std::string(value);
    } else if (key != "ver") {
      break;
    }
  }
  return reply;
}

UpdateBox ComposeUpdateBox(const UpdateOffers& offers, const TextLookup& texts) {
  UpdateBox box;
  box.dataVersion = offers.dataVersion;
  // box.text collects plain text and box.markup the layout; descriptions go raw into the first and
  // escaped into the second.
  const std::wstring intro = Text(texts, kTextUpdateIntro), pressOk = Text(texts, kTextPressOk);
  box.text = intro + pressOk;
  // body starts inside the TextBlock that the wrapper below opens, so the intro closes that first
  // block.
  std::wstring body = intro + L"</TextBlock><TextBlock Padding='1, 5, 1, 5' FontWeight='Bold'>" + pressOk +
                      L"</TextBlock>";
  // lines counts rows for the scroll choice: 2 for the header, 2 per offer (held-back ones too), 1
  // for the version heading.
  box.lines = 2;
  int entry = 1;
  std::wstring offeredLines;
  bool anyShown = false;
  for (const UpdateOffers::Offer& offer : offers.described) {
    // Numbering runs over every offer, held back or not, so the numbers of the shown lines can
    // skip.
    const std::wstring line = L"<TextBlock Padding='9, 6, 10, 7' TextWrapping='Wrap'><Bold>" + std::to_wstring(entry++) +
                              L"</Bold>. " + EscapeMarkupText(offer.description) + L"</TextBlock>";
    box.text += offer.description;
    // A held-back offer counts toward lines and text but gets no line in the markup.
    if (!offer.heldBack) {
      offeredLines += line;
      anyShown = true;
    }
    box.lines += 2;
  }
  if (anyShown) {
    const int v = offers.dataVersion;
    // Decimal digit groups: 1205 gives 1205/10000 = 0, 1205%10000/100 = 12 and 1205%100 = 5, so "
    // 0.12.5".
    const std::wstring heading = Text(texts, kTextDataVersion) + Format(L" %d.%d.%d", v / 10000, (v % 10000) / 100, v % 100);
    box.text += heading;
    body += L"<TextBlock Padding='1, 3, 1, 3' FontWeight='Bold'>" + heading + L"</TextBlock>" +
            L"<Border Height='1' Background='#9ebbdd' /><Border Height='1' Background='White' />" + offeredLines;
    box.lines += 1;
  }
  const std::wstring open = L"<Border Padding='4' BorderThickness='1' BorderBrush='#767676' Background='#e4ecf7'>";
  // Example: 4 offers give 2 + 8 + 1 = 11 lines, so the box goes into a ScrollViewer.
  if (box.lines < 10)
    box.markup = open + L"<StackPanel TextBlock.FontFamily='Tahoma'><TextBlock Padding='1, 3, 1, 3'>" + body +
                 L"</StackPanel></Border>";
  else
    box.markup = open + L"<ScrollViewer><StackPanel TextBlock.FontFamily='Tahoma'><TextBlock Padding='1, 3, 1, 3'>" +
                 body + L"</StackPanel></ScrollViewer></Border>";
  return box;
}

ListResult WriteUpdateList(std::string_view listGbk, const std::vector<UpdateFileRecord>& installed,
                           bool verifiedHttps, const std::filesystem::path& target, const TextLookup& texts,
                           const std::vector<std::wstring>& catalogued) {
  ListResult result;
  XmlDocument doc = XmlLoadBuffer(listGbk.data(), listGbk.size(), XmlTextEncoding::Gbk);
  XmlElement* root = XmlGetRoot(doc);
  // A null doc means the buffer was not XML; a root without children is reported as an empty list.
  if (!root || !XmlNextChild(root, nullptr)) {
    result.error = doc ? "the update list has no entries" : "the update list is not XML: " + XmlLastError();
    return result;
  }
  // parsed stays true even when a later step fails or writes nothing.
  result.parsed = true;

  // The marker is Morlune's word on how the list came, never the service's.
  for (XmlElement* child = XmlNextChild(root, nullptr); child;) {
    // The next sibling is taken before the child may be freed.
    XmlElement* next = XmlNextChild(root, child);
    if (child->name == kTransportElement) XmlFreeElement(child);
    child = next;
  }
  // Every transport element from the service was removed above, so the written list has one marker
  // over https and none otherwise.
  if (verifiedHttps) XmlSetContents(XmlAddElement(root, kTransportElement), kTransportVerified);

  std::vector<UpdateFileRecord> records = installed;  // FindUpdateFile takes a mutable list
  bool offeredRefused = false;
  // Next is called once per file entry that is not up to date, in list order, and returns an empty
  // text when the entry is accepted.
  ListRefusals refusals(catalogued, verifiedHttps);
  for (XmlElement* child = XmlNextChild(root, nullptr); child;) {
    XmlElement* next = XmlNextChild(root, child);
    if (child->name == "dataver") {
      // A later dataver overrides an earlier one.
      result.offers.dataVersion = ParseNumber(child->contents);
    } else if (child->name == "file") {
      XmlAttribute* name = XmlAttributeByName(child, "file_pkg_name");
      bool offered = false, upToDate = false;
      if (name) {
        const std::wstring wideName = platform::GbkToWideLossy(name->value);
        // A package already installed is offered only when the list gives an md5 that differs;
        // with no md5 it is neither offered nor up to date, but it stays in the list.
        if (UpdateFileRecord* record = FindUpdateFile(wideName.c_str(), records)) {
          if (XmlAttribute* md5 = XmlAttributeByName(child, "md5")) {
            upToDate = platform::GbkToWideLossy(md5->value) == record->md5;
            offered = !upToDate;
          }
        } else if (XmlAttribute* product = XmlAttributeByName(child, "producttype")) {
          // A package not yet installed is offered unless producttype is 4; without producttype it
          // is not offered.
          offered = ParseNumber(product->value) != 4;
        }
      }
      // A package installed with this digest is up to date; one the update program would
      // refuse is not offered, and the list keeps nothing of it.
      const UpdateFileEntry entry = ReadUpdateEntry(child);
      const std::wstring refusal = upToDate ? std::wstring() : refusals.Next(entry);
      if (!refusal.empty()) {
        const std::string label =
            name ? platform::WideToUtf8Lossy(platform::GbkToWideLossy(name->value)) : std::string("(unnamed)");
        result.refused += (result.refused.empty() ? "" : "; ") + label + ": " + platform::WideToUtf8Lossy(refusal);
        platform::Trace(L"Update check: %s left out of update.dat: %s", platform::Utf8ToWideOrEmpty(label), refusal);
        // Records whether a refused package would have been offered, which decides the failure
        // below.
        offeredRefused = offeredRefused || offered;
      }
      if (upToDate || !refusal.empty()) {
        // Up-to-date and refused entries leave the document, so the written list holds only
        // packages to install.
        XmlFreeElement(child);
      } else {
        ++result.packages;
        if (offered) {
          ++result.offered;
          if (XmlAttribute* descript = XmlAttributeByName(child, "descript")) {
            XmlAttribute* type = XmlAttributeByName(child, "type");
            // Only offers with a descript are described; type "0" marks one held back.
            result.offers.described.push_back({platform::GbkToWideLossy(descript->value), type && type->value == "0"});
          }
        }
      }
    }
    child = next;
  }
  // The worker passes no texts, so there the box is composed later, in PostReport.
  if (texts) result.box = ComposeUpdateBox(result.offers, texts);

  // When every package that would have been offered was refused, the check fails instead of
  // reporting nothing new.
  if (result.offered == 0 && offeredRefused) {
    // Nothing usable came: the list is not written for the update program, and an older
    // one goes with it.
    result.error = "every package the service offered was refused: " + result.refused;
    RemoveOlderList(target);
    XmlFree(doc);
    return result;
  }
  if (result.packages == 0) {
    // No package left for the update program: no list for it either.
    RemoveOlderList(target);
    XmlFree(doc);
    return result;
  }
  // XmlSaveFile gives 1 on success; any other value leaves written false and sets error.
  if (XmlSaveFile(doc, target.c_str()) == 1) result.written = true;
  else result.error = "update.dat not written: " + doc->error;
  XmlFree(doc);
  return result;
}

namespace {

// The text that tells a definite answer of the network, or null for none.
const InterfaceText* NetworkAnswerText(net::NetFailure failure) {
  // Only the four definite answers of the network have a text; kNone gives null.
  switch (failure) {
    case net::NetFailure::kNoSuchHost: return &kTextNoSuchHost;
    case net::NetFailure::kResolverFailed: return &kTextNameServerFailed;
    case net::NetFailure::kRefused: return &kTextRefused;
    case net::NetFailure::kReset: return &kTextReset;
    case net::NetFailure::kNone: break;
  }
  return nullptr;
}

}  // namespace

void FillMessage(CheckReport& report) {
  // Fields are reset first, so a second call, as when a scheduled report becomes an on-demand one,
  // replaces the earlier choice.
  report.textId = 0;
  report.textArgument.clear();
  report.kind = MessageKind::Information;
  if (!report.onDemand) return;  // the scheduled check only ever shows the box
  if (report.outcome == CheckOutcome::kFailed) {
    const InterfaceText* answer = NetworkAnswerText(report.netFailure);
    // A definite answer names the service's address as its argument; any other failure takes the
    // general text with none.
    report.textId = answer ? answer->id : kTextCheckFailed;
    if (answer) report.textArgument = report.serviceAddress;
    report.kind = MessageKind::Error;
  } else if (report.outcome == CheckOutcome::kNothingNew) {
    report.textId = kTextNothingNew;
    report.kind = MessageKind::Information;
  }
}

std::wstring MessageText(const CheckReport& report, const CLanguageTable* ui) {
  // The four network texts take the address as their format argument; every other id loads a plain
  // string.
  for (net::NetFailure failure : {net::NetFailure::kNoSuchHost, net::NetFailure::kResolverFailed,
                                  net::NetFailure::kRefused, net::NetFailure::kReset}) {
    const InterfaceText* text = NetworkAnswerText(failure);
    // The file's texts are formats from data: the safe formatter takes them.
    if (text->id == report.textId) return platform::FormatWide(LoadInterfaceText(ui, *text), report.textArgument);
  }
  // "Not found" is what comes back when there is no language table, and it is passed to
  // LoadLangString as the default.
  return ui ? LoadLangString(*ui, report.textId, L"Not found") : L"Not found";
}

CheckReport RunCheck(const CheckContext& context, int dataVersion, bool onDemand, const net::StopEvent* stop) {
  CheckReport report;
  report.onDemand = onDemand;
  // Each exit sets the outcome and detail and then fills the message, so all returns carry a
  // message choice.
  auto finish = [&](CheckOutcome outcome, std::string detail) {
    report.outcome = outcome;
    report.detail = std::move(detail);
    FillMessage(report);
    return report;
  };
  std::string body;
  if (!feedback::BuildRequestBody(BuildUpdateForm(context.service.clientKey, dataVersion), context.service, body))
    return finish(CheckOutcome::kFailed, "the form could not be enciphered");
  const std::string url = webservice::Address(context.service, webservice::kUpdateQueryPath);
  if (!webservice::IsWebAddress(url)) return finish(CheckOutcome::kFailed, "the service address is not usable");
  net::NetOptions options = context.netOptions;
  // The service's CA file is used when the network options name none.
  if (options.caFile.empty()) options.caFile = context.service.caFile;
  HttpRequest request(options);
  // The stop event lets StopAndJoin cut a post that is still waiting.
  request.SetStopEvent(stop);
  std::string replyBody, header;
  const int posted = request.PostRequest(replyBody, body, url.c_str(), header);
  // The network's definite answer is told as what it is, whatever came before it.
  if (request.LastNetFailure() != net::NetFailure::kNone) {
    std::string scheme, host, path;
    uint16_t port = 0;
    HttpRequest::ParseURL(url.c_str(), scheme, host, port, path);
    host = platform::LowerAscii(host);
    const std::string hostPort = host + ":" + std::to_string(port);
    report.netFailure = request.LastNetFailure();
    std::string detail;
    switch (report.netFailure) {
      case net::NetFailure::kNoSuchHost: detail = "No such host: [" + host + "]"; break;
      case net::NetFailure::kResolverFailed: detail = "The name server gave no address for [" + host + "]"; break;
      case net::NetFailure::kRefused: detail = "[" + hostPort + "] refused the connection"; break;
      case net::NetFailure::kReset: detail = "[" + hostPort + "] reset the connection"; break;
      case net::NetFailure::kNone: break;
    }
    // A refused or reset connection names host:port, since that port answered; a failed name
    // lookup names only the host.
    const bool answered = report.netFailure == net::NetFailure::kRefused || report.netFailure == net::NetFailure::kReset;
    report.serviceAddress = platform::Utf8ToWideOrEmpty(answered ? hostPort : host);
    return finish(CheckOutcome::kFailed, detail);
  }
  if (posted != 1) {
    switch (request.LastFailure()) {
      case HttpRequest::Failure::kTooLarge:
        return finish(CheckOutcome::kFailed, "the service's reply is larger than any update list (refused unread)");
      case HttpRequest::Failure::kCutShort:
        return finish(CheckOutcome::kFailed, "the service's reply was cut short (stopped, timed out or broken off)");
      default: return finish(CheckOutcome::kFailed, "the service was not reached");
    }
  }
  // Only status 200 is accepted; any other status fails the check.
  if (StatusCode(header) != 200)
    return finish(CheckOutcome::kFailed, "the service did not answer 200");
  std::string plain;
  if (!feedback::DecipherReply(replyBody, context.service.cipherKey, plain))
    return finish(CheckOutcome::kFailed, "the reply does not decipher");
  const UpdateReply reply = ReadUpdateReply(plain);
  if (reply.stop) return finish(CheckOutcome::kFailed, "the service said stop");
  if (!reply.success) return finish(CheckOutcome::kFailed, "the service gave no success");
  if (reply.listGbk.empty()) {
    // Success with no list means nothing is offered, and an older list goes so it is not installed
    // again.
    RemoveOlderList(context.programFolder / kUpdateListName);
    return finish(CheckOutcome::kNothingNew, {});
  }
  std::vector<UpdateFileRecord> installed;
  std::wstring folder = context.programFolder.wstring();
  // LoadUpdateFileList is given the folder with a trailing '/'.
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  LoadUpdateFileList(installed, folder.c_str());
  // HttpRequest refuses an https: server whose certificate or name does not verify, so a
  // reply that came over https: came over verified TLS.
  ListResult list = WriteUpdateList(reply.listGbk, installed, IsHttpsAddress(url), context.programFolder / kUpdateListName,
                                    context.texts, context.catalogued);
  // When nothing is left and nothing is refused there is no error, and offered is 0, so the
  // outcome is nothing new.
  if (!list.parsed || !list.error.empty()) return finish(CheckOutcome::kFailed, list.error);
  report.offers = list.offers;
  report.box = list.box;
  return finish(list.offered > 0 ? CheckOutcome::kUpdatesAvailable : CheckOutcome::kNothingNew, {});
}

// ---- CUpdateChecker

bool CUpdateChecker::Start(StartUp startUp, Handlers handlers) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Start runs once; after StopAndJoin it is refused.
  if (started_ || stopped_) return false;
  started_ = true;
  startUp_ = std::move(startUp);
  if (!startUp_.now) startUp_.now = SystemNow;
  handlers_ = std::move(handlers);
  // The thread is created while mutex_ is held, and it takes mutex_ before it reads any state
  // guarded by it.
  startUpThread_ = std::thread([this] { StartUpThread(); });
  return true;
}

namespace {

// Signals sent to the whole process (a kill, the terminal) are taken by the interface
// thread, never by a check waiting in the resolver or a socket: the crash report then
// describes the program's own state. A fault or abort of the check itself still reaches
// its handler (abort unblocks its signal).
void LeaveProcessSignalsToOthers() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGABRT, SIGTERM, SIGINT, SIGQUIT, SIGHUP}) sigaddset(&set, signal);
  // pthread_sigmask affects only the calling thread, so each worker calls this first.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

void CUpdateChecker::StartUpThread() {
  LeaveProcessSignalsToOthers();
  int version = 0;
  {
    std::unique_lock<std::mutex> store;
    // The store lock is optional and, when given, is held while the data version is read or
    // written.
    if (startUp_.fileStoreLock) store = std::unique_lock<std::mutex>(*startUp_.fileStoreLock);
    if (startUp_.updateFinished) {
      // After a finished update the version it installed is shown and stored.
      version = startUp_.finishedDataVersion;
      try {
        if (startUp_.setDataVersion) startUp_.setDataVersion(version);
      } catch (...) {
        // The store keeps its old version; the frame still shows the one installed.
      }
    } else {
      try {
        if (startUp_.getDataVersion) version = startUp_.getDataVersion();
      } catch (...) {
        version = 0;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Published before the check so CheckNow sends the same version.
    dataVersion_ = version;
    if (stopped_) return;
  }
  // Posts go outside mutex_: StopAndJoin joins this thread, so none comes after it.
  if (handlers_.post && handlers_.onDataVersion) {
    auto handler = handlers_.onDataVersion;
    handlers_.post([handler, version] { handler(version); });
  }
  // A check that is not due ends the thread after the version is posted.
  if (!CheckIsDue(startUp_.now(), startUp_.lastCheck, startUp_.cycleDays)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // When an on-demand check already runs, the scheduled one is skipped and posts neither the
    // checked time nor a report.
    if (stopped_ || busy_) return;  // an on-demand check runs already
    busy_ = true;
    // scheduledRunning_ lets CheckNow attach one request to this check instead of starting a
    // worker.
    scheduledRunning_ = true;
  }
  CheckReport report = RunCheck(WorkerContext(), version, false, &stop_);
  // The checked time is taken after the check, even for a failed one.
  const int64_t checked = startUp_.now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    scheduledRunning_ = false;
    // The learner asked while this check ran: it is their answer too.
    if (onDemandWaiting_) {
      report.onDemand = true;
      FillMessage(report);
    }
    onDemandWaiting_ = false;
    if (stopped_ || !handlers_.post) return;
  }
  // The checked time is posted before the report, so the interface thread sees the two in that
  // order.
  if (handlers_.onChecked) {
    auto handler = handlers_.onChecked;
    handlers_.post([handler, checked] { handler(checked); });
  }
  PostReport(std::move(report));
}

CheckContext CUpdateChecker::WorkerContext() const {
  CheckContext context = startUp_.context;
  // Cleared so that WriteUpdateList composes no box on the worker.
  context.texts = nullptr;  // the language table belongs to the interface thread
  if (startUp_.cataloguedFiles) {
    std::unique_lock<std::mutex> store;
    if (startUp_.fileStoreLock) store = std::unique_lock<std::mutex>(*startUp_.fileStoreLock);
    // The catalogued files are read under the store lock, like the data version.
    context.catalogued = startUp_.cataloguedFiles();
  }
  return context;
}

void CUpdateChecker::PostReport(CheckReport report) {
  if (!handlers_.onReport) return;
  auto handler = handlers_.onReport;
  auto texts = startUp_.context.texts;
  handlers_.post([handler, texts, report]() mutable {
    // The report is captured by value, and its box is composed on the interface thread with the
    // interface texts, only when updates are available.
    if (report.outcome == CheckOutcome::kUpdatesAvailable) report.box = ComposeUpdateBox(report.offers, texts);
    handler(report);
  });
}

bool CUpdateChecker::CheckNow() {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || stopped_) return false;
    if (busy_) {
      // While busy, only a running scheduled check takes a request, and only one; a running
      // on-demand worker refuses it.
      if (!scheduledRunning_ || onDemandWaiting_) return false;
      onDemandWaiting_ = true;
      return true;
    }
    busy_ = true;
    // The previous worker already cleared busy_ under mutex_; it may still be posting its report,
    // so it is joined after the lock is released.
    finished = std::move(worker_);  // a worker that has ended (busy_ was false)
    const int version = dataVersion_;
    // The version is captured now, so the worker does not read dataVersion_ while it runs.
    worker_ = std::thread([this, version] {
      LeaveProcessSignalsToOthers();
      CheckReport report = RunCheck(WorkerContext(), version, true, &stop_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
        if (stopped_ || !handlers_.post) return;
      }
      PostReport(std::move(report));
    });
  }
  if (finished.joinable()) finished.join();
  return true;
}

void CUpdateChecker::StopAndJoin() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set first, so threads that finish after this point post nothing and CheckNow starts no new
    // worker.
    stopped_ = true;
  }
  // Wakes any post that is waiting on the network.
  stop_.Set();
  if (startUpThread_.joinable()) startUpThread_.join();
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // worker_ is moved under the lock but joined outside it, since the worker takes mutex_ to
    // clear busy_.
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
}

bool CUpdateChecker::Busy() const {
  // busy_ is written by the worker threads, so it is read under mutex_.
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_;
}

int CUpdateChecker::DataVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dataVersion_;
}

}  // namespace updatecheck
