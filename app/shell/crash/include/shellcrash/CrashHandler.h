// The crash report: when the program meets a fault that nothing handles (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGABRT) or an uncaught C++ exception, it appends a short
// section to "REPORT.RPT", writes the full "ERRORLOG.TXT" (both UTF-16LE), starts the
// crash-report program and lets the signal end the process as the system would, so that
// core dumps and the exit status stay right. Everything the handler needs is prepared at
// install; the handler itself uses async-signal-safe calls only, runs once per process,
// on an alternate signal stack (a stack overflow has no stack left to run on).
//
// Handlers that others install for the same signals (the web engine's JavaScript engine
// installs its own after us and hands on the faults that are not its own) keep working:
// a handler that was there before ours is called after the reports.
//
// This library is built without sanitizers (their handlers would see the faults first in
// the crash tests) and depends on nothing of ours.
#pragma once

#include <string>

namespace crashreport {

struct CrashSetup {
  std::string programPath;    // the executable (ERRORLOG.TXT names it)
  std::string programFolder;  // where the reports go when it is writable
  std::string stateFolder;    // else here (created when missing)
  std::string reporterPath;   // the crash-report program, started with (program name, report folder)
};

// Installs the handlers and the terminate handler and prepares the reports. Returns the
// folder the reports will go to (empty when neither folder can be written: then only
// the signal's own ending remains).
std::string InstallCrashHandler(const CrashSetup& setup);

// Gives the calling thread its alternate signal stack; every thread the program starts
// calls it first (the installing thread has one already). Harmless when repeated.
void PrepareThread();

// The exception code and its texts for a signal (for the tests of the mapping).
struct ExceptionKind {
  unsigned code;
  const char* shortName;  // REPORT.RPT
  const char* phrase;     // ERRORLOG.TXT
};
// `siCode` is the signal's si_code; `nearStack` true for a fault next to the stack pointer.
ExceptionKind ClassifySignal(int signal, int siCode, bool nearStack, bool cppException);

}  // namespace crashreport
