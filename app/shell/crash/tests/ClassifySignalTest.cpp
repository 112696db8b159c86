// The signals the handler takes and the exception codes, names and phrases the reports give them.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "shellcrash/CrashHandler.h"

namespace {

// Each row names a signal, its si_code and the nearStack and cpp flags. Rows show that the same
// SEGV_MAPERR becomes a stack overflow only with nearStack set, and the same SIGABRT becomes a C++
// exception only with cpp set.
TEST(ClassifySignal, Table) {
  struct Case {
    int signal, siCode;
    bool nearStack, cpp;
    unsigned code;
    const char* shortName;
    // Each phrase carries its own article ("an", "a"), so the expected text must match it letter
    // for letter.
    const char* phrase;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, false, false, 0xC0000005, "ACCESS_VIOLATION", "an Access Violation"},
      {SIGSEGV, SEGV_MAPERR, true, false, 0xC00000FD, "STACK_OVERFLOW", "a Stack Overflow"},
      {SIGFPE, FPE_INTDIV, false, false, 0xC0000094, "INT_DIVIDE_BY_ZERO", "an Integer Divide by Zero"},
      {SIGFPE, FPE_FLTDIV, false, false, 0xC000008E, "FLT_DIVIDE_BY_ZERO", "a Float Divide by Zero"},
      {SIGFPE, FPE_FLTINV, false, false, 0xC0000090, "FLT_INVALID_OPERATION", "a Float Invalid Operation"},
      {SIGILL, ILL_ILLOPN, false, false, 0xC000001D, "ILLEGAL_INSTRUCTION", "an Illegal Instruction"},
      {SIGILL, ILL_PRVOPC, false, false, 0xC0000096, "PRIV_INSTRUCTION", "a Privileged Instruction"},
      {SIGBUS, BUS_ADRALN, false, false, 0x80000002, "DATATYPE_MISALIGNMENT", "a Datatype Misalignment"},
      {SIGBUS, BUS_ADRERR, false, false, 0xC0000006, "IN_PAGE_ERROR", "an In Page Error"},
      {SIGTRAP, TRAP_BRKPT, false, false, 0x80000003, "BREAKPOINT", "a Breakpoint"},
      {SIGABRT, SI_TKILL, false, false, 0x40000015, "ABORT", "an abort"},
      {SIGABRT, SI_TKILL, false, true, 0xE06D7363, "CPP_EXCEPTION", "a C++ Exception"},
  };
  // The short name is streamed into the first check, so a wrong code names its row; all three
  // fields are checked for every row.
  for (const Case& c : cases) {
    const crashreport::ExceptionKind kind = crashreport::ClassifySignal(c.signal, c.siCode, c.nearStack, c.cpp);
    EXPECT_EQ(kind.code, c.code) << c.shortName;
    EXPECT_EQ(std::string(kind.shortName), c.shortName);
    EXPECT_EQ(std::string(kind.phrase), c.phrase);
  }
}

}  // namespace
