// Morlune's update check, without windows: the start-up thread that settles the data
// version and runs the scheduled check, the on-demand check, the request to the web
// service and its reply, "update.dat" for the update program, and the update box's
// contents. Every network wait runs on a worker of CUpdateChecker; the window only gets
// a CheckReport posted back to its own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shellcommon/MessageKind.h"
#include "shellcore/InterfaceTexts.h"
#include "shellcommon/UpdateList.h"
#include "shellcommon/net/NetConnection.h"
#include "shellcore/SettingsStore.h"

namespace updatecheck {

inline constexpr const char* kProgramVersion = "30001";
inline constexpr const char* kRequestType = "U";
inline constexpr const char* kUpdateListName = "update.dat";
// The marker the update program looks for before it accepts program files: a child of
// the list's root that only Morlune writes, after a reply over verified HTTPS.
inline constexpr const char* kTransportElement = "transport";
inline constexpr const char* kTransportVerified = "https-verified";

// Interface texts.
inline constexpr int kTextUpdateIntro = 0x100065;
inline constexpr int kTextPressOk = 0x100081;
inline constexpr int kTextDataVersion = 0x100083;
inline constexpr int kTextCheckFailed = 0x100080;
inline constexpr int kTextNothingNew = 0x10006f;  // "The operation finished successfully"
// A check on demand that the network answered for certain says what the answer was, with
// the service's host (and port, where a server answered) for %s; the English texts stand
// where the interface language has none.
inline constexpr InterfaceText kTextNoSuchHost{
    0x10e280, L"The update check failed: no name server knows the update service's address %s"};
inline constexpr InterfaceText kTextNameServerFailed{
    0x10e281, L"The update check failed: the name server gave no address for %s. Please check your network connection"};
inline constexpr InterfaceText kTextRefused{0x10e282,
                                            L"The update check failed: the update service at %s refused the connection"};
inline constexpr InterfaceText kTextReset{0x10e283,
                                          L"The update check failed: the update service at %s broke off the connection"};

using TextLookup = std::function<std::wstring(int id)>;

// ---- Scheduling

// True when the scheduled check is due at `now` (seconds since 1970): the interval in
// days is above 0 and at least that many days passed since `lastCheck`. A last check in
// the future (a clock set back) counts as due, so a wrong date never stops the checks.
bool CheckIsDue(int64_t now, int64_t lastCheck, int cycleDays);

// ---- Request and reply

// "key=<client key>&type=U&v=30001&dv=<data version>".
std::string BuildUpdateForm(const std::string& clientKey, int dataVersion);

struct UpdateReply {
  bool success = false;  // "result" "100"
  bool stop = false;     // "result" "009": no list is used
  std::string listGbk;   // "dat": the update list (GBK XML), empty when none came
};
// Reads the deciphered GBK reply: "&#13;" and "&#10;" become line ends, then the
// "&"-separated pairs are read in order; "ver" is skipped, "009" ends the reading, and
// any other key (or a part without a key) ends it as well.
UpdateReply ReadUpdateReply(std::string_view plainGbk);

// ---- "update.dat" and the update box

struct UpdateBox {
  std::wstring text;    // plain text of the box
  std::wstring markup;  // the markup the message box shows
  int lines = 0;        // its line count (10 or more: the scrolling form)
  int dataVersion = 0;  // "dataver" of the list
};

// What a list offers, in document order: each offered package with a description
// ("type" 0 packages are held back: they count, but the box does not show them).
struct UpdateOffers {
  struct Offer {
    std::wstring description;
    bool heldBack = false;
    bool operator==(const Offer&) const = default;
  };
  int dataVersion = 0;
  std::vector<Offer> described;
};

// The box for the offers, with the interface texts of `texts` (call it where the texts
// may be read: the interface thread).
UpdateBox ComposeUpdateBox(const UpdateOffers& offers, const TextLookup& texts);

struct ListResult {
  bool parsed = false;   // the list is XML with a root that has a child
  bool written = false;  // "update.dat" replaced
  int packages = 0;      // packages the list keeps for the update program
  int offered = 0;       // packages offered (held-back ones and those without a description included)
  std::string refused;   // packages left out because the update program could not use them, and why
  UpdateOffers offers;
  UpdateBox box;         // composed when texts were given
  std::string error;
};

// Drops every "file" already installed with the same digest and every one the update
// program would refuse (UpdateEntryRefusal, with the catalogue's file names `catalogued`;
// without `verifiedHttps` everything but data packages), tracing why, replaces any
// "transport" element the service sent with Morlune's own marker when `verifiedHttps`
// (none otherwise), writes the list atomically as `target` and, with `texts`, composes the
// box. When it keeps no package, or everything offered was refused, no list is written and
// an older `target` is removed.
ListResult WriteUpdateList(std::string_view listGbk, const std::vector<UpdateFileRecord>& installed,
                           bool verifiedHttps, const std::filesystem::path& target, const TextLookup& texts,
                           const std::vector<std::wstring>& catalogued = {});

// ---- One check

enum class CheckOutcome {
  kUpdatesAvailable,  // the box is to be shown
  kNothingNew,        // the service answered; nothing to offer
  kFailed,            // nothing reached, refused, "009", a list that could not be used, or
                      // one whose every offered package was refused
};

struct CheckReport {
  CheckOutcome outcome = CheckOutcome::kFailed;
  bool onDemand = false;
  // What the message bar shows, of `kind`; textId 0: nothing. `textArgument` goes into a
  // network answer's text (MessageText).
  int textId = 0;
  std::wstring textArgument;
  MessageKind kind = MessageKind::Information;
  // The network's definite answer that ended a failed check (no such host, a name server
  // that gave up, a refused connection, a reset before the reply's header), as the update
  // program decides it too: told as what it is, never as a check that merely failed.
  net::NetFailure netFailure = net::NetFailure::kNone;
  std::wstring serviceAddress;  // the host, with ":port" where a server answered
  UpdateOffers offers;  // kUpdatesAvailable
  UpdateBox box;        // kUpdatesAvailable: composed on the interface thread
  std::string detail;   // why a check failed, for the trace (never a key)
};

struct CheckContext {
  std::filesystem::path programFolder;  // "update.dat" and "update.xml" live here
  ServiceSettings service;
  net::NetOptions netOptions;  // caFile is taken from the service settings when empty
  // The interface texts of the box. CUpdateChecker calls it on the interface thread only;
  // RunCheck calls it on its own thread.
  TextLookup texts;
  // The file names the catalogue lists: no package may be saved under one of them.
  std::vector<std::wstring> catalogued;
};

// Runs one check: posts the form, reads the reply and writes "update.dat". Blocks until
// the reply came, a time-out, or `stop`.
CheckReport RunCheck(const CheckContext& context, int dataVersion, bool onDemand, const net::StopEvent* stop);

// The report's message-bar fields for its outcome.
void FillMessage(CheckReport& report);

// The message bar's text of a report (its textId), in the interface language of `ui`:
// call it where the language table may be read, the interface thread.
std::wstring MessageText(const CheckReport& report, const CLanguageTable* ui);

// ---- The frame's API

class CUpdateChecker {
 public:
  using Post = std::function<void(std::function<void()>)>;

  struct StartUp {
    CheckContext context;
    int cycleDays = 1;        // "cycle": -1 never
    int64_t lastCheck = 0;    // "date"
    bool updateFinished = false;   // the command line said "finished <version>"
    int finishedDataVersion = 0;
    // The file store, used only while `fileStoreLock` is held by this thread.
    std::mutex* fileStoreLock = nullptr;
    std::function<int()> getDataVersion;
    std::function<void(int)> setDataVersion;  // may throw; the old version then stays
    // The file names the catalogue lists, read before each check (under the lock too).
    std::function<std::vector<std::wstring>()> cataloguedFiles;
    std::function<int64_t()> now;             // seconds since 1970; default: the clock
  };

  struct Handlers {
    // Queues a function for the user-interface thread (e.g. wxEvtHandler::CallAfter);
    // called from the checker's threads. The handlers below run inside those functions.
    Post post;
    // On the user-interface thread: a finished check.
    std::function<void(const CheckReport&)> onReport;
    // On the user-interface thread: the scheduled check ran; store "date" and save.
    std::function<void(int64_t lastCheck)> onChecked;
    // On the user-interface thread: the data version the start-up thread settled.
    std::function<void(int dataVersion)> onDataVersion;
  };

  CUpdateChecker() = default;
  ~CUpdateChecker() { StopAndJoin(); }
  CUpdateChecker(const CUpdateChecker&) = delete;
  CUpdateChecker& operator=(const CUpdateChecker&) = delete;

  // Starts the start-up thread. False when one was started already.
  bool Start(StartUp startUp, Handlers handlers);
  // An on-demand check on a worker. While the scheduled check runs, that check answers it
  // instead (its report comes as on demand). False (nothing started) while an on-demand
  // check runs or one waits for the scheduled one, after StopAndJoin, or before Start.
  bool CheckNow();
  // Sets the stop flag, ends any network wait and joins every thread. Nothing is posted
  // after it returns.
  void StopAndJoin();

  bool Busy() const;
  int DataVersion() const;

 private:
  void StartUpThread();
  CheckContext WorkerContext() const;
  // Posts the report; the box is composed in the posted call.
  void PostReport(CheckReport report);

  mutable std::mutex mutex_;
  // Set by Start before any thread begins; read-only afterwards.
  StartUp startUp_;
  Handlers handlers_;
  net::StopEvent stop_;
  bool started_ = false;
  bool stopped_ = false;
  bool busy_ = false;
  bool scheduledRunning_ = false;  // busy_ with the scheduled check
  bool onDemandWaiting_ = false;   // the learner asked while it ran
  int dataVersion_ = 0;
  std::thread startUpThread_;
  std::thread worker_;
};

}  // namespace updatecheck
