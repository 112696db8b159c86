// Running GoogleTest cases inside a wx application, and waiting for the event loop.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

// Waits until the X server has handled every request so far (among them simulated input)
// and every event it sent back has been handled, however loaded the machine is.
// The toolkit's own calls are taken from the loaded toolkit (wx brings it).
inline void SettleEvents() {
  using DisplayFn = void* (*)();
  using SyncFn = void (*)(void*);
  using PendingFn = int (*)();
  using IterateFn = int (*)(int);
  static auto display = reinterpret_cast<DisplayFn>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  static auto sync = reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
  static auto pending = reinterpret_cast<PendingFn>(dlsym(RTLD_DEFAULT, "gtk_events_pending"));
  static auto iterate = reinterpret_cast<IterateFn>(dlsym(RTLD_DEFAULT, "gtk_main_iteration_do"));
  for (int round = 0; round < 3; ++round) {
    if (display && sync && display()) sync(display());
    if (pending && iterate)
      while (pending()) iterate(0);
    wxTheApp->Yield(true);
  }
}

// Lets the event loop run for `time`, then until the X server's answers are handled.
inline void PumpEvents(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  SettleEvents();
}

// Runs the event loop until `done` holds or `limit` passes (two minutes: a loaded machine
// starts the web engine slowly); false on time-out (a hung
// engine fails the test instead of hanging it).
template <class Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts wx, runs the tests inside a running event loop, and shuts wx down.
inline int RunGuiTests(int argc, char** argv) {
  class TestApp : public wxApp {
   public:
    bool OnInit() override { return true; }
    int OnRun() override {
      // The tests run from the first idle moment of a real loop.
      CallAfter([this] {
        result = RUN_ALL_TESTS();
        ExitMainLoop();
      });
      return wxApp::OnRun();
    }
    int result = 1;
  };
  auto* app = new TestApp;
  wxApp::SetInstance(app);
  if (!wxEntryStart(argc, argv) || !app->CallOnInit()) return 1;
  app->OnRun();
  const int result = app->result;
  app->OnExit();
  wxEntryCleanup();
  return result;
}
