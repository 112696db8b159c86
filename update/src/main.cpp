// The update program: an online update (the launch code and an update list) or the
// offline package "offlinepackage.vqp" of the program folder, then the restart of Morlune.
// Whatever it was started for, it first settles what a killed run left: a plan of renames
// (of a restart or of an install), its temporaries and half-done imports.
#include <sys/stat.h>
#include <wx/wx.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProgramFolder.h"
#include "platform/TextCodec.h"
#include "shellcommon/UpdateList.h"
#include "shellcommon/net/DownloadMTR.h"
#include "shellcore/SettingsStore.h"
#include "shellcore/WebService.h"
#include "updatelogic/PackageInstall.h"
#include "updatelogic/ProgramParts.h"
#include "updatelogic/Restart.h"
#include "updatelogic/RestartPlan.h"
#include "updatelogic/UpdateMode.h"
#include "updatelogic/UpdateSession.h"
#include "UpdateDialog.h"

namespace {

// Without a display (tests, a terminal session) the program works without windows and
// says what it would show in its message boxes on standard output.
bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

void Say(const std::string& text) {
  std::cout << text << std::endl;
  if (!HasDisplay()) return;
  // A message box needs the toolkit's windowing side: without an application object of
  // that kind the initialiser sets up a console one, and the box cannot be made.
  if (!wxApp::GetInstance()) wxApp::SetInstance(new wxApp);
  wxInitializer init;
  if (init.IsOk()) wxMessageBox(wxString::FromUTF8(text), "Morlune", wxOK);
}

std::string Utf8(const std::wstring& text) { return platform::WideToUtf8Lossy(text); }

ServiceSettings LoadService(const std::filesystem::path& folder) {
  ServiceSettings service;
  LoadServiceSettings(folder / "config.xml", service);
  return service;
}

std::string IncompleteText(const std::vector<std::string>& failed) {
  std::string text = "The update is incomplete. Not installed:";
  for (const auto& f : failed) text += "\n" + f;
  return text;
}

void Restart(const std::filesystem::path& folder, const std::vector<std::string>& staged,
             const std::vector<std::string>& arguments, update::TemporaryLedger* ledger) {
  update::RestartResult r = update::RestartMainProgram(folder, staged, arguments, ledger);
  for (const auto& e : r.errors) std::cerr << "update: " << e << std::endl;
}

void Restart(const std::filesystem::path& folder, const std::vector<std::string>& staged, bool finished,
             int dataVersion, update::TemporaryLedger* ledger) {
  Restart(folder, staged, update::OutcomeArguments(finished, dataVersion), ledger);
}

// Settles what a killed run left (SettleKilledRun), holding the folder's lock. A plan of
// renames that cannot be settled is told in a message box unless the dialog is to follow
// (`tell` false), whose toolkit is not to be started twice: the output says it then, and
// Morlune is told "failed" at the end.
update::PlanResult SettleLeftovers(const std::filesystem::path& folder, bool tell = true) {
  update::PlanResult plan = update::SettleKilledRun(folder);
  for (const auto& e : plan.errors) std::cerr << "update: " << e << std::endl;
  if (plan.outcome == update::PlanOutcome::kKept && tell) {
    std::string text = "The program files could not be put in order after an update was interrupted:";
    for (const auto& e : plan.errors) text += "\n" + e;
    Say(text);
  }
  return plan;
}

// One update program at a time per program folder; what an earlier run of ours left half
// done is settled before anything is written. False: another one runs, this one ends.
bool StartWork(const std::filesystem::path& folder, update::ProgramFolderLock& lock, bool dialog = false) {
  std::string message;
  if (!lock.Take(folder, &message)) {
    Say(message);
    return false;
  }
  SettleLeftovers(folder, !dialog);
  return true;
}

// A start with no update to run settles what a killed run left all the same; after a plan
// of renames Morlune is started as after an update, without one it is not. `handedOver`:
// Morlune started this run to have its plan settled and ended; it is started again
// whatever is found.
int SettleRestartOnly(bool handedOver) {
  std::filesystem::path folder = platform::ProgramFolder();
  update::ProgramFolderLock lock;
  std::string message;
  // Another update program works in the folder: it settles what there is, and starts Morlune
  // at its end or after a plan.
  if (!lock.Take(folder, &message)) {
    std::cerr << "update: " << message << std::endl;
    return 0;
  }
  update::PlanResult plan = SettleLeftovers(folder);
  if (plan.outcome == update::PlanOutcome::kNone && !handedOver) return 0;
  Restart(folder, {}, plan.arguments, nullptr);
  return 0;
}

int RunOffline() {
  std::filesystem::path folder = platform::ProgramFolder();
  std::filesystem::path package = folder / std::string(update::kOfflinePackageName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(package, ec)) return SettleRestartOnly(false);
  update::ProgramFolderLock lock;
  if (!StartWork(folder, lock)) return 1;
  ServiceSettings service = LoadService(folder);
  update::TemporaryLedger ledger(folder);
  update::FileStoreImporter importer(folder, &ledger, true);
  update::InstallOptions options;
  options.programFolder = folder;
  options.ledger = &ledger;
  // The user placed the package in the program folder: it may carry program files.
  options.programFilesAllowed = true;
  options.importPackages = true;
  service.PackageKeyWords(options.packageKey);
  update::InstallReport report = update::InstallContainer(package, options, &importer);
  if (!report.opened) return 0;
  const std::vector<std::string> outcome = update::OutcomeArguments(report.Complete(), importer.DataVersion());
  // The install is over: a kill from here on (the message box may wait long) finishes the
  // restart it committed to with the install's own outcome.
  std::string error;
  if (!report.staged.empty() && !update::SetRestartArguments(folder, outcome, &error))
    std::cerr << "update: " << error << std::endl;
  if (report.Complete())
    Say("Update successful!!");
  else
    Say(IncompleteText(report.failed));
  Restart(folder, report.staged, outcome, &ledger);
  return 0;
}

struct OnlineRun {
  update::SessionOptions options;
  UpdateListData list;
  std::unique_ptr<update::PackageEntryInstaller> installer;
  bool finished = false;
  int32_t dataVersion = 0;
};
OnlineRun* g_online = nullptr;

class UpdateApp : public wxApp {
 public:
  bool OnInit() override {
    auto* dialog = new UpdateDialog(g_online->options, g_online->list, *g_online->installer,
                                    [](bool finished, int32_t version) {
                                      g_online->finished = finished;
                                      g_online->dataVersion = version;
                                    });
    dialog->Show();
    return true;
  }
};

int RunOnlineDialog(int argc, char** argv, const std::string& listPath) {
  OnlineRun run;
  run.options.programFolder = platform::ProgramFolder();
  update::ProgramFolderLock lock;
  if (!StartWork(run.options.programFolder, lock, true)) return 1;
  update::TemporaryLedger ledger(run.options.programFolder);
  run.options.catalogued = update::CataloguedFiles(run.options.programFolder);
  ServiceSettings service = LoadService(run.options.programFolder);
  ParseUpdateList(run.list, listPath.c_str());
  run.options.downloadBase = platform::Utf8ToWideOrEmpty(webservice::Address(service, webservice::kDownloadPath));
  run.options.listPath = listPath;
  run.options.caFile = service.caFile;
  std::array<uint32_t, 4> key{};
  service.PackageKeyWords(key);
  run.options.verifiedList = update::ProgramFilesAllowed(listPath, run.options.downloadBase);
  run.dataVersion = update::HandedDataVersion(run.list, run.options.verifiedList, run.options.programFolder);
  run.installer = std::make_unique<update::PackageEntryInstaller>(run.options.programFolder,
                                                                  run.options.verifiedList, key, &ledger);
  g_online = &run;
  wxApp::SetInstance(new UpdateApp);
  wxEntry(argc, argv);
  g_online = nullptr;
  Restart(run.options.programFolder, run.installer->Staged(), run.finished, run.dataVersion, &ledger);
  return 0;
}

int RunOnline(const std::string& listPath) {
  std::filesystem::path folder = platform::ProgramFolder();
  update::ProgramFolderLock lock;
  if (!StartWork(folder, lock)) return 1;
  update::TemporaryLedger ledger(folder);
  ServiceSettings service = LoadService(folder);
  UpdateListData list;
  ParseUpdateList(list, listPath.c_str());
  std::wstring base = platform::Utf8ToWideOrEmpty(webservice::Address(service, webservice::kDownloadPath));
  bool programFiles = update::ProgramFilesAllowed(listPath, base);
  std::array<uint32_t, 4> key{};
  service.PackageKeyWords(key);
  update::PackageEntryInstaller installer(folder, programFiles, key, &ledger);
  update::SystemClock clock;

  update::SessionOptions options;
  options.programFolder = folder;
  options.catalogued = update::CataloguedFiles(folder);
  options.downloadBase = base;
  options.verifiedList = programFiles;
  options.listPath = listPath;
  options.caFile = service.caFile;
  auto downloader = std::make_unique<update::MtrDownloader>(3, service.caFile);
  update::MtrDownloader* mtr = downloader.get();
  std::vector<std::unique_ptr<update::Downloader>> slots;
  slots.push_back(std::move(downloader));

  DownloadNotifyQueue queue;
  SetDownloadNotifyHook(DownloadNotifyQueue::Hook, &queue);
  std::atomic<bool> installDone{false};
  update::UpdateSession session(options, list, std::move(slots), clock, installer,
                                [&] {
                                  installDone = true;
                                  // Without an owner it only wakes the loop below.
                                  queue.Push(_DownloadNotifyPara{-1, kNotifyRedirected, 0, nullptr});
                                }, {});
  session.Begin();
  int64_t nextTick = clock.NowMs() + 1000;
  while (!session.Outcome().ended && session.EntryCount() > 0) {
    queue.WaitForAny(100);
    for (const auto& n : queue.TakeAll())
      if (n.owner == &mtr->Mtr()) session.HandleNotify(mtr, n.type, n.value);
    if (installDone.exchange(false)) session.OnInstallDone();
    if (clock.NowMs() >= nextTick) {
      session.Tick();
      nextTick += 1000;
    }
  }
  session.Close();
  SetDownloadNotifyHook(nullptr, nullptr);
  session.CleanUp();
  const update::SessionOutcome& outcome = session.Outcome();
  if (outcome.finished) {
    Say("Download Finished!");
  } else {
    std::vector<std::string> failed;
    for (const auto& f : outcome.failed) failed.push_back(Utf8(f));
    if (session.EntryCount() == 0) failed.push_back("the update list names no package");
    Say(IncompleteText(failed));
  }
  Restart(folder, installer.Staged(), outcome.finished, session.DataVersion(), &ledger);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  update::ModeChoice choice = update::ChooseMode(args, [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
  switch (choice.mode) {
    case update::UpdateMode::kOnline:
      return HasDisplay() ? RunOnlineDialog(argc, argv, choice.listPath) : RunOnline(choice.listPath);
    case update::UpdateMode::kNothing: return SettleRestartOnly(false);
    case update::UpdateMode::kOffline: return RunOffline();
    case update::UpdateMode::kFinishRestart: return SettleRestartOnly(true);
  }
  return 0;
}
