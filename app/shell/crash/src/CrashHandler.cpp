// The handler side runs inside a signal handler: no allocation, no stdio, no locks; only
// system calls that POSIX lists as async-signal-safe, fixed buffers prepared at install,
// and formatting of our own.
#include "shellcrash/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>

extern char** environ;

namespace crashreport {

namespace {

// The signals OnSignal is installed for; EndBySignal later restores each one's default action so
// that it ends the process.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// Size of each thread's alternate signal stack; it must hold the handler's frames, including an
// Out object with its 7,168-unit buffer and the byte copy that Flush makes of it.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kPathMax = 4096;
constexpr unsigned kCodeAbort = 0x40000015;      // the code an abort raises on Windows
constexpr unsigned kCodeCppException = 0xE06D7363;

// --- prepared at install ----------------------------------------------------------------
struct Prepared {
  char reportFolder[kPathMax];
  char reportPath[kPathMax];    // REPORT.RPT
  char errorLogPath[kPathMax];  // ERRORLOG.TXT
  char programPath[kPathMax];
  char programName[256];        // file name without folder and extension
  char programFile[256];        // file name without folder
  char userName[198];
  char osName[256];
  char osVersion[128];
  char reporterPath[kPathMax];
  // Points into reporterPath, programFile and reportFolder of this same object and ends with a
  // null, so execve can use it without building anything in the handler.
  char* reporterArgv[4];
  long processors;
  long utcOffset;               // seconds east of UTC at install
  // The actions replaced at install, indexed by signal number; EndBySignal calls them after the
  // reports.
  struct sigaction previous[NSIG];
  // Set after the first install so that a later call does not overwrite previous with our own
  // handler.
  bool installed;
};
// The single prepared state: InstallCrashHandler fills it while allocation is still allowed, and
// the handler only reads its fixed-size arrays.
Prepared g;
std::terminate_handler g_previousTerminate = nullptr;
// What the uncaught exception's what() said, copied by OnTerminate before it aborts and read by
// WriteErrorLog.
char g_terminateText[512];
// Set by OnTerminate so that the SIGABRT that follows is classified as a C++ exception rather than
// a plain abort.
std::atomic<bool> g_cppException{false};
// Kernel thread id of the thread that won the right to write the reports; 0 until a handler runs.
std::atomic<long> g_reportingThread{0};
// Set once the winning thread has written both reports; other faulting threads wait on it.
std::atomic<bool> g_reportsDone{false};

// Buffers of the handler (static: the alternate stack stays small).
char g_maps[1 << 20];
// Shared by the /proc reads in WriteErrorLog and DebuggerAttached, which run one after another in
// the single reporting thread.
char g_procText[16384];

// Copies at most capacity - 1 bytes and always terminates, so capacity must be at least 1; a null
// source gives an empty string. Example: "abcdef" into 4 bytes gives "abc".
void CopyText(char* to, size_t capacity, const char* from) {
  size_t n = 0;
  for (; from && from[n] && n + 1 < capacity; ++n) to[n] = from[n];
  to[n] = 0;
}

// --- output: UTF-16LE through a buffer ------------------------------------------------
class Out {
 public:
  // Collects UTF-16 code units and writes them as little-endian bytes; with a negative fd every
  // flush only empties the buffer.
  explicit Out(int fd) : m_fd(fd) {}
  // Callers flush and close the descriptor themselves, so by now the buffer is empty and this
  // flush writes nothing to the closed fd.
  ~Out() { Flush(); }
  int Fd() const { return m_fd; }

  // A full buffer is written out before the unit is stored, so the count never passes kCapacity.
  void Unit(char16_t u) {
    if (m_count >= kCapacity) Flush();
    m_buffer[m_count++] = u;
  }
  // UTF-8 in; bytes that do not decode become U+FFFD.
  void Put(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (s && *s) {
      uint32_t c = *s++;
      // The lead byte gives the number of continuation bytes: 0xC0–0xDF one, 0xE0–0xEF two, 0xF0
      // and above three; a stray continuation byte (0x80–0xBF) is marked -1.
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (c >= 0x80 && c < 0xC0) extra = -1;
      if (extra > 0) {
        // Keeps the lead byte's payload bits (0x1F, 0x0F or 0x07). Example: "é" is C3 A9, giving
        // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        c &= 0x3F >> extra;
        for (int i = 0; i < extra; ++i) {
          // A byte that is not a continuation ends the sequence as U+FFFD and is left unread, so
          // the next round decodes it afresh; the terminating 0 also stops here.
          if ((*s & 0xC0) != 0x80) {
            c = 0xFFFD;
            extra = 0;
            break;
          }
          c = (c << 6) | (*s++ & 0x3F);
        }
      }
      if (extra < 0) c = 0xFFFD;
      // Code points above the BMP become a surrogate pair. Example: U+1F600 minus 0x10000 is
      // 0xF600, which gives D83D and then DE00.
      if (c >= 0x10000) {
        c -= 0x10000;
        Unit(static_cast<char16_t>(0xD800 + (c >> 10)));
        Unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        Unit(static_cast<char16_t>(c));
      }
    }
  }
  // Writes at least one digit and at most 16, padding with zeros up to width; a wider value is
  // never cut. Example: Hex(0xAB, 4) writes "00AB".
  void Hex(uint64_t value, int width, bool upper = true) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[17];
    int n = 0;
    do {
      text[n++] = digits[value & 15];
      value >>= 4;
    } while (value && n < 16);
    for (int i = n; i < width; ++i) Unit(u'0');
    while (n) Unit(static_cast<char16_t>(text[--n]));
  }
  void Dec(int64_t value, int width = 0, bool left = false) {
    char text[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating value + 1 first keeps the most negative int64_t from overflowing, so the magnitude
    // comes out right for every input.
    uint64_t v = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
    do {
      text[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    if (negative) text[n++] = '-';
    if (!left)
      for (int i = n; i < width; ++i) Unit(u' ');
    for (int i = n; i > 0; --i) Unit(static_cast<char16_t>(text[i - 1]));
    if (left)
      for (int i = n; i < width; ++i) Unit(u' ');
  }
  // Only the last two digits are written, so 2024 gives "24"; callers pass minutes, seconds or
  // hours below 100.
  void Dec2(int value) {  // "%02d"
    Unit(static_cast<char16_t>(u'0' + value / 10 % 10));
    Unit(static_cast<char16_t>(u'0' + value % 10));
  }
  void Spaces(int n) {
    for (int i = 0; i < n; ++i) Unit(u' ');
  }
  void Flush() {
    if (m_fd < 0 || m_count == 0) {
      m_count = 0;
      return;
    }
    uint8_t bytes[kCapacity * 2];
    // The count never exceeds the capacity; saying so keeps the optimiser from warning.
    const size_t count = m_count < kCapacity ? m_count : kCapacity;
    for (size_t i = 0; i < count; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(m_buffer[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(m_buffer[i] >> 8);
    }
    size_t done = 0;
    // Loops over partial writes and retries after EINTR; on any other error or a zero-byte write
    // the rest is dropped.
    while (done < count * 2) {
      const ssize_t n = ::write(m_fd, bytes + done, count * 2 - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The count is reset even when the write failed, so later units still find room.
    m_count = 0;
  }

 private:
  // Written out past 7,168 characters, as the report's buffer always was.
  static constexpr size_t kCapacity = 7168;
  int m_fd;
  char16_t m_buffer[kCapacity];
  size_t m_count = 0;
};

// --- safe reads ----------------------------------------------------------------------
bool SafeRead(const void* address, void* to, size_t count) {
  // Reading our own memory through process_vm_readv returns an error for unmapped or unreadable
  // pages instead of faulting again inside the handler.
  iovec local{to, count};
  iovec remote{const_cast<void*>(address), count};
  // Succeeds only when all count bytes were copied; a partial read counts as a failure.
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(count);
}

// Reads a whole small file into `buffer` (terminated); the length, or 0.
size_t ReadProcFile(const char* path, char* buffer, size_t capacity) {
  // Uses only open, read and close, so it can run in the handler; it reads until the end of the
  // file or until the buffer is full, keeping one byte for the terminator.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t total = 0;
  while (total + 1 < capacity) {
    const ssize_t n = ::read(fd, buffer + total, capacity - 1 - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  buffer[total] = 0;
  return total;
}

// The number after `key` in a /proc text ("MemTotal:   123 kB" gives 123), or -1.
long ProcValue(const char* text, const char* key) {
  // Only the first occurrence of key counts, so each key includes its colon to stay specific.
  const char* at = std::strstr(text, key);
  if (!at) return -1;
  at += std::strlen(key);
  while (*at == ' ' || *at == '\t') ++at;
  long value = 0;
  bool any = false;
  while (*at >= '0' && *at <= '9') {
    value = value * 10 + (*at++ - '0');
    any = true;
  }
  // -1 marks a missing key, or a key with no digits after it.
  return any ? value : -1;
}

// --- modules from /proc/self/maps --------------------------------------------------------
struct Module {
  uintptr_t base = 0;
  uintptr_t end = 0;
  // Stays a C string because LoadModules overwrote the line's newline with 0; it is valid until
  // the next LoadModules.
  const char* path = nullptr;  // inside g_maps
  size_t pathLength = 0;
  bool executable = false;
  int mappings = 0;
};
// New paths beyond this count are not recorded, so their addresses show as Unknown.
constexpr int kMaxModules = 1024;
Module g_modules[kMaxModules];
int g_moduleCount = 0;

// Parses lowercase hex digits and leaves s on the first other character, such as the '-' or ' '
// between maps fields.
uintptr_t ParseHex(const char*& s) {
  uintptr_t v = 0;
  for (;; ++s) {
    const char c = *s;
    if (c >= '0' && c <= '9') v = v * 16 + (c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + (c - 'a' + 10);
    else break;
  }
  return v;
}

// Each maps line reads "start-stop perms offset dev inode path"; all lines with the same path
// merge into one module spanning the lowest start to the highest stop.
void LoadModules() {
  g_moduleCount = 0;
  // The file is read at crash time, so libraries loaded after install are included; a maps file
  // over 1 MiB is cut short.
  const size_t length = ReadProcFile("/proc/self/maps", g_maps, sizeof g_maps);
  char* line = g_maps;
  char* const end = g_maps + length;
  while (line < end) {
    char* eol = static_cast<char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!eol) eol = end;
    *eol = 0;
    const char* s = line;
    const uintptr_t start = ParseHex(s);
    ++s;
    const uintptr_t stop = ParseHex(s);
    ++s;
    // After skipping '-' and the space, s is at the permissions field, whose third letter is 'x'
    // for an executable mapping.
    const bool exec = s[2] == 'x';
    // Lines without a '/' (anonymous memory, [stack], [heap] and the like) name no file and are
    // skipped.
    const char* path = std::strchr(s, '/');
    if (path) {
      const size_t pathLength = std::strlen(path);
      Module* found = nullptr;
      // Searches from the newest entry back, since a library's mappings usually follow one
      // another.
      for (int i = g_moduleCount - 1; i >= 0 && !found; --i)
        if (g_modules[i].pathLength == pathLength && std::memcmp(g_modules[i].path, path, pathLength) == 0)
          found = &g_modules[i];
      if (!found && g_moduleCount < kMaxModules) {
        found = &g_modules[g_moduleCount++];
        *found = Module{start, stop, path, pathLength, false, 0};
      }
      if (found) {
        if (start < found->base) found->base = start;
        if (stop > found->end) found->end = stop;
        found->executable |= exec;
        ++found->mappings;
      }
    }
    line = eol + 1;
  }
}

// Returns the first module whose merged span holds the address; a span also covers any gaps
// between that module's mappings.
const Module* FindModule(uintptr_t address) {
  for (int i = 0; i < g_moduleCount; ++i)
    if (address >= g_modules[i].base && address < g_modules[i].end) return &g_modules[i];
  return nullptr;
}

// Everything after the last '/'; a path with none is returned whole.
const char* FileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

// "Logical address": the mapping's number within its module (from 1) and the offset from
// the module's base, which is what symbolising tools take.
void PutLogical(Out& out, uintptr_t address, int hexWidth) {
  // The first field is 0001 for an address inside a known module and 0000 otherwise. The offset is
  // from the module's lowest mapping, or is the raw address when no module holds it. Example:
  // 0x7f0000001234 in a module based at 0x7f0000000000 prints 0001:0000000000001234 and then the
  // path.
  const Module* m = FindModule(address);
  out.Hex(m ? 1 : 0, 4);
  out.Unit(u':');
  out.Hex(m ? address - m->base : address, hexWidth);
  out.Unit(u' ');
  out.Put(m ? m->path : "Unknown");
}

// --- classification ------------------------------------------------------------------
struct Registers {
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, rip, r8, r9, r10, r11, r12, r13, r14, r15;
  uint32_t flags;
  uint16_t cs, ss, ds, es, fs, gs;
  uint64_t error, trapno;
};

// Copies the x86-64 general registers out of the ucontext the kernel passed to the handler;
// without a context every field stays zero, and ds and es are never read so they stay zero.
Registers ReadRegisters(const void* context) {
  Registers r{};
  if (!context) return r;
  const auto* uc = static_cast<const ucontext_t*>(context);
  const greg_t* g = uc->uc_mcontext.gregs;
  r.rax = g[REG_RAX]; r.rbx = g[REG_RBX]; r.rcx = g[REG_RCX]; r.rdx = g[REG_RDX];
  r.rsi = g[REG_RSI]; r.rdi = g[REG_RDI]; r.rbp = g[REG_RBP]; r.rsp = g[REG_RSP]; r.rip = g[REG_RIP];
  r.r8 = g[REG_R8]; r.r9 = g[REG_R9]; r.r10 = g[REG_R10]; r.r11 = g[REG_R11];
  r.r12 = g[REG_R12]; r.r13 = g[REG_R13]; r.r14 = g[REG_R14]; r.r15 = g[REG_R15];
  r.flags = static_cast<uint32_t>(g[REG_EFL]);
  const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);  // cs, gs, fs, ss (16 bits each)
  r.cs = static_cast<uint16_t>(segments);
  r.gs = static_cast<uint16_t>(segments >> 16);
  r.fs = static_cast<uint16_t>(segments >> 32);
  r.ss = static_cast<uint16_t>(segments >> 48);
  r.error = g[REG_ERR];
  r.trapno = g[REG_TRAPNO];
  return r;
}

// --- call stack ----------------------------------------------------------------------
struct Frame {
  uintptr_t ip;
  uintptr_t cfa;
};
constexpr int kMaxFrames = 64;
struct Walk {
  Frame frames[kMaxFrames];
  int count;
};

// Called by _Unwind_Backtrace once per frame, innermost first; returning _URC_END_OF_STACK after
// 64 frames stops the walk.
_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* arg) {
  auto* walk = static_cast<Walk*>(arg);
  if (walk->count >= kMaxFrames) return _URC_END_OF_STACK;
  walk->frames[walk->count++] = {static_cast<uintptr_t>(_Unwind_GetIP(context)),
                                 static_cast<uintptr_t>(_Unwind_GetCFA(context))};
  return _URC_NO_REASON;
}

// --- the reports ---------------------------------------------------------------------
// A report file for writing, with `how` (O_APPEND or O_TRUNC). A pipe or a device under
// its name would hold the crashed program for good: the open never waits, and only a
// regular file is written. A link under its name is removed, never written through (its
// file, anywhere, would be cut or added to), and the report takes its place. All of it
// async-signal-safe.
int OpenReportFile(const char* path, int how) {
  // O_NOFOLLOW makes the open fail with ELOOP on a symbolic link; O_NONBLOCK keeps a FIFO from
  // blocking; O_SYNC makes each write reach the disk before it returns.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_SYNC | O_CLOEXEC;
  int fd = ::open(path, kFlags | how, 0644);
  // With O_EXCL on the second open, a link or file that appears after the unlink makes the open
  // fail instead of being followed.
  if (fd < 0 && errno == ELOOP && ::unlink(path) == 0) fd = ::open(path, kFlags | O_EXCL, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  // Anything that is not a regular file, such as a device or a FIFO that did open, is closed and
  // skipped.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Appends one section to REPORT.RPT, so the sections from earlier crashes stay in the file.
void WriteReportSection(const ExceptionKind& kind, const siginfo_t* info, const Registers& r, const Walk& walk,
                        int firstFrame) {
  const int fd = OpenReportFile(g.reportPath, O_APPEND);
  if (fd < 0) return;
  Out out(fd);
  out.Put("//=====================================================\n");
  out.Put("Exception code: ");
  out.Hex(kind.code, 8);
  out.Unit(u' ');
  out.Put(kind.shortName);
  out.Put("\nFault address:  ");
  // For the access-violation and stack-overflow codes the faulting data address is shown; for
  // every other kind, and without siginfo, the instruction pointer is shown.
  const uintptr_t fault = info && (kind.code == 0xC0000005 || kind.code == 0xC00000FD)
                              ? reinterpret_cast<uintptr_t>(info->si_addr) : r.rip;
  out.Hex(fault, 16);
  out.Unit(u' ');
  PutLogical(out, fault, 16);
  out.Put("\n\nRegisters:\n");
  const struct {
    const char* name;
    uint64_t value;
  } regs[] = {{"RAX:", r.rax}, {"RBX:", r.rbx}, {"RCX:", r.rcx}, {"RDX:", r.rdx}, {"RSI:", r.rsi},
              {"RDI:", r.rdi}, {"R8:", r.r8},   {"R9:", r.r9},   {"R10:", r.r10}, {"R11:", r.r11},
              {"R12:", r.r12}, {"R13:", r.r13}, {"R14:", r.r14}, {"R15:", r.r15}};
  for (const auto& reg : regs) {
    out.Put(reg.name);
    out.Hex(reg.value, 16);
    out.Unit(u'\n');
  }
  out.Put("CS:RIP:");
  out.Hex(r.cs, 4);
  out.Unit(u':');
  out.Hex(r.rip, 16);
  out.Put("\nSS:RSP:");
  out.Hex(r.ss, 4);
  out.Unit(u':');
  out.Hex(r.rsp, 16);
  out.Put("  RBP:");
  out.Hex(r.rbp, 16);
  out.Put("\nDS:");
  out.Hex(r.ds, 4);
  out.Put("  ES:");
  out.Hex(r.es, 4);
  out.Put("  FS:");
  out.Hex(r.fs, 4);
  out.Put("  GS:");
  out.Hex(r.gs, 4);
  out.Put("\nFlags:");
  out.Hex(r.flags, 8);
  out.Put("\n\nCall stack:\nAddress           Frame             Logical addr          Module\n");
  // Frames before firstFrame belong to the handler and the unwinder and are left out.
  for (int i = firstFrame; i < walk.count; ++i) {
    out.Hex(walk.frames[i].ip, 16);
    out.Spaces(2);
    out.Hex(walk.frames[i].cfa, 16);
    out.Spaces(2);
    PutLogical(out, walk.frames[i].ip, 16);
    out.Unit(u'\n');
  }
  out.Unit(u'\n');
  out.Flush();
  ::close(fd);
}

// Civil date from days since 1970-01-01.
void CivilFromDays(long days, int& year, int& month, int& day) {
  // Works on 400-year eras of 146,097 days with years that start in March, so a leap day falls at
  // the end of a year. Example: 0 days traces to era 4, doy 306, mp 10, giving 1/1/1970.
  days += 719468;
  // Rounds toward negative infinity, so days before an era's start still get the right era.
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // In the March-based count, January and February belong to the next calendar year, hence the +1
  // for months 1 and 2.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// "%d/%d/%d %02d:%02d:%02d": month, day, year, time to even seconds.
void PutTime(Out& out, long seconds) {
  // Floor division keeps times before 1970 right: -1 second gives day -1 with 86,399 seconds left,
  // printed as 12/31/1969 23:59:58.
  const long days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const long rest = seconds - days * 86400;
  int year, month, day;
  CivilFromDays(days, year, month, day);
  out.Dec(month);
  out.Unit(u'/');
  out.Dec(day);
  out.Unit(u'/');
  out.Dec(year);
  out.Unit(u' ');
  out.Dec2(static_cast<int>(rest / 3600));
  out.Unit(u':');
  out.Dec2(static_cast<int>(rest / 60 % 60));
  out.Unit(u':');
  // Clearing the low bit turns 37 seconds into 36.
  out.Dec2(static_cast<int>(rest % 60) & ~1);
}

// Dumps up to 3,072 words (768 rows of four) from the stack pointer upward; each row has its
// address, the words in hex and their bytes as ASCII, and the dump stops at the first unreadable
// word.
void PutStack(Out& out, uintptr_t rsp) {
  out.Put("\r\n\r\nStack:\r\n");
  constexpr int kMaxWords = 3072;
  uint64_t row[4];
  int words = 0;
  // Aligned down to 8 bytes so that every read is a whole word.
  uintptr_t at = rsp & ~static_cast<uintptr_t>(7);
  bool any = false;
  // After a stack overflow the stack pointer may stand in the guard page: the dump then
  // starts at the first readable page above it.
  uint64_t probe;
  bool reported = false;
  // Up to 16 pages are probed, and each failed probe moves at to the next page boundary. Example:
  // 0x7ffc00001238 becomes 0x7ffc00002000.
  for (int page = 0; page < 16 && !SafeRead(reinterpret_cast<const void*>(at), &probe, 8); ++page) {
    if (!reported) out.Put("Exception encountered during stack dump.\r\n");
    reported = true;
    at = (at | 4095) + 1;
  }
  while (words < kMaxWords) {
    int inRow = 0;
    for (; inRow < 4 && words < kMaxWords; ++inRow, ++words)
      if (!SafeRead(reinterpret_cast<const void*>(at + inRow * 8), &row[inRow], 8)) break;
    if (inRow == 0) break;
    any = true;
    out.Put("0x");
    out.Hex(at, 16, false);
    out.Put(": ");
    for (int i = 0; i < inRow; ++i) {
      out.Hex(row[i], 16, false);
      out.Unit(u' ');
    }
    // A short last row is padded with 17 spaces per missing word (16 digits and a space) to keep
    // the ASCII column aligned.
    out.Spaces(17 * (4 - inRow));
    for (int i = 0; i < inRow; ++i)
      for (int b = 0; b < 8; ++b) {
        const unsigned c = (row[i] >> (8 * b)) & 0xFF;
        out.Unit(c < 32 || c >= 127 ? u'.' : static_cast<char16_t>(c));
      }
    out.Put("\r\n");
    at += 32;
    // A short row means a read failed, so the dump ends there.
    if (inRow < 4) break;
  }
  // The failure line appears at most once: either from the probe above or here, when no row could
  // be read.
  if (!any && !reported) out.Put("Exception encountered during stack dump.\r\n");
  out.Put("\r\n");
}

// Lists only the executable modules whose first bytes are the ELF magic, numbering them from 1 in
// the order LoadModules found them; the checksum and version fields are fixed texts.
void PutModules(Out& out) {
  int number = 0;
  for (int i = 0; i < g_moduleCount; ++i) {
    const Module& m = g_modules[i];
    char magic[4];
    if (!m.executable || !SafeRead(reinterpret_cast<const void*>(m.base), magic, 4) ||
        std::memcmp(magic, "\x7f" "ELF", 4) != 0)
      continue;
    out.Put("Module ");
    out.Dec(++number);
    out.Put("\r\n");
    out.Put(m.path);
    out.Put("\r\nImage Base: 0x");
    out.Hex(m.base, 16, false);
    out.Put("  Image Size: 0x");
    out.Hex(m.end - m.base, 16, false);
    struct stat st{};
    const bool known = ::stat(m.path, &st) == 0;
    out.Put("\r\nChecksum:   0x00000000  Time Stamp: 0x");
    // The time stamp is the low 32 bits of the file's modification time; a file that stat cannot
    // reach gives 0 and an empty file time.
    out.Hex(known ? static_cast<uint32_t>(st.st_mtime) : 0, 8, false);
    out.Put("\r\nFile Size:  ");
    out.Dec(known ? st.st_size : 0, 10, true);
    out.Put("  File Time:  ");
    if (known) PutTime(out, st.st_mtime + g.utcOffset);
    out.Put("\r\nVersion Information:\r\n   Company:    \r\n   Product:    \r\n   FileDesc:   \r\n"
            "   FileVer:    0.0.0.0\r\n   ProdVer:    0.0.0.0\r\n\r\n");
  }
}

// Rewrites ERRORLOG.TXT from the start for this crash; it returns false when the file cannot be
// opened, and then StartReporter is not called.
bool WriteErrorLog(const ExceptionKind& kind, const siginfo_t* info, const Registers& r, int signal) {
  const int fd = OpenReportFile(g.errorLogPath, O_TRUNC);
  if (fd < 0) {
    static const char kText[] = "Error creating exception report\r\n";
    // Only write(2) is used here, since stdio is not allowed in a signal handler.
    [[maybe_unused]] ssize_t n = ::write(2, kText, sizeof kText - 1);
    return false;
  }
  Out out(fd);
  const Module* module = FindModule(r.rip);
  out.Put(g.programName);
  out.Put(" caused ");
  out.Put(kind.phrase);
  out.Put(" (0x");
  out.Hex(kind.code, 8, false);
  out.Put(") \r\nin module ");
  out.Put(module ? FileName(module->path) : "Unknown");
  out.Put(" at ");
  out.Hex(r.cs, 4, false);
  out.Unit(u':');
  out.Hex(r.rip, 16, false);
  out.Put(".\r\n\r\n");
  out.Put("Exception handler called in ExceptionAttacher - ");
  out.Put(kind.code == kCodeCppException ? "terminate handler" : "signal handler");
  out.Put(" (signal ");
  out.Dec(signal);
  out.Put(").\r\n");

  out.Put("Error occurred at ");
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // utcOffset was taken at install, so a change in daylight saving time since then is not
  // reflected.
  PutTime(out, now.tv_sec + g.utcOffset);
  out.Put(".\r\n");
  out.Put(g.programPath[0] ? g.programPath : "Unknown");
  out.Put(", run by ");
  out.Put(g.userName[0] ? g.userName : "Unknown");
  out.Put(".\r\nOperating system:  ");
  out.Put(g.osName);
  out.Put(" (");
  out.Put(g.osVersion);
  out.Put(").\r\n");
  out.Dec(g.processors);
  out.Put(" processor(s), type 8664.\r\n");
  long total = -1, available = -1, swapTotal = -1, swapFree = -1, vmSize = -1;
  if (ReadProcFile("/proc/meminfo", g_procText, sizeof g_procText)) {
    total = ProcValue(g_procText, "MemTotal:");
    available = ProcValue(g_procText, "MemAvailable:");
    swapTotal = ProcValue(g_procText, "SwapTotal:");
    swapFree = ProcValue(g_procText, "SwapFree:");
  }
  if (ReadProcFile("/proc/self/status", g_procText, sizeof g_procText)) vmSize = ProcValue(g_procText, "VmSize:");
  // Rounds kB up to whole MB, and an unknown (negative) value prints 0. Example: 1,025 kB gives 2.
  auto mb = [](long kb) { return kb < 0 ? 0 : (kb + 1023) / 1024; };
  // Percentage of physical memory in use, or 0 when unknown. Example: MemTotal 16,000,000 kB and
  // MemAvailable 4,000,000 kB give 75.
  out.Dec(total > 0 && available >= 0 ? (total - available) * 100 / total : 0);
  out.Put("% memory in use.\r\n");
  const long userSpaceKb = 128L * 1024 * 1024 * 1024;  // 128 TiB of user address space
  const struct {
    long kb;
    const char* text;
  } sizes[] = {{total, " MBytes physical memory.\r\n"},
               {available, " MBytes physical memory free.\r\n"},
               {swapTotal, " MBytes paging file.\r\n"},
               {swapFree, " MBytes paging file free.\r\n"},
               {userSpaceKb, " MBytes user address space.\r\n"},
               {vmSize >= 0 ? userSpaceKb - vmSize : -1, " MBytes user address space free.\r\n"}};
  for (const auto& size : sizes) {
    out.Dec(mb(size.kb));
    out.Put(size.text);
  }

  // SI_USER means the signal came from kill or a similar call rather than from a fault.
  if (info && info->si_code == SI_USER) {
    // Not a fault of this process: another process sent the signal.
    out.Put("Signal sent by process ");
    out.Dec(info->si_pid);
    out.Put(".\r\n");
  }
  // An si_code above 0 means the kernel raised the signal; with trap number 14, bit 1 of the error
  // code picks "Write to" over "Read from".
  if (info && info->si_code > 0 && signal == SIGSEGV && r.trapno == 14) {
    out.Put((r.error & 2) ? "Write to" : "Read from");
    out.Put(" location ");
    out.Hex(reinterpret_cast<uintptr_t>(info->si_addr), 16, false);
    out.Put(" caused an access violation.\r\n");
  }
  // Present only for the abort that OnTerminate set up, and only when a what() text was captured.
  if (kind.code == kCodeCppException && g_terminateText[0]) {
    out.Put("Uncaught exception: ");
    out.Put(g_terminateText);
    out.Put("\r\n");
  }

  out.Put("\r\nContext:\r\n");
  auto reg = [&](const char* name, uint64_t value, int width) {
    out.Put(name);
    out.Put("0x");
    out.Hex(value, width, false);
  };
  reg("RDI:    ", r.rdi, 16); reg("  RSI: ", r.rsi, 16); reg("  RAX:   ", r.rax, 16); out.Put("\r\n");
  reg("RBX:    ", r.rbx, 16); reg("  RCX: ", r.rcx, 16); reg("  RDX:   ", r.rdx, 16); out.Put("\r\n");
  reg("RIP:    ", r.rip, 16); reg("  RBP: ", r.rbp, 16); reg("  SegCs: ", r.cs, 8); out.Put("\r\n");
  reg("EFlags: ", r.flags, 8); reg("  RSP: ", r.rsp, 16); reg("  SegSs: ", r.ss, 8); out.Put("\r\n");
  reg("R8:     ", r.r8, 16); reg("  R9:  ", r.r9, 16); reg("  R10:   ", r.r10, 16); out.Put("\r\n");
  reg("R11:    ", r.r11, 16); reg("  R12: ", r.r12, 16); reg("  R13:   ", r.r13, 16); out.Put("\r\n");
  reg("R14:    ", r.r14, 16); reg("  R15: ", r.r15, 16); out.Put("\r\n");

  out.Put("\r\nBytes at CS:RIP:\r\n");
  for (int i = 0; i < 16; ++i) {
    uint8_t byte;
    if (SafeRead(reinterpret_cast<const void*>(r.rip + i), &byte, 1)) {
      out.Hex(byte, 2, false);
      out.Unit(u' ');
    } else {
      out.Put("?? ");
    }
  }
  PutStack(out, r.rsp);
  PutModules(out);
  out.Put("No CRASH.DMP is written on this system: the signal is raised again after these reports, "
          "so the system's core dump and the exit status follow.\r\n");
  out.Put("\r\n===== [end of ERRORLOG.TXT] =====\r\n");
  out.Flush();
  ::close(fd);
  return true;
}

// A nonzero TracerPid in /proc/self/status means another process is tracing this one.
bool DebuggerAttached() {
  if (!ReadProcFile("/proc/self/status", g_procText, sizeof g_procText)) return false;
  return ProcValue(g_procText, "TracerPid:") > 0;
}

void StartReporter() {
  // No reporter is started when its path is empty or not executable, or when a debugger is
  // attached.
  if (!g.reporterPath[0] || ::access(g.reporterPath, X_OK) != 0 || DebuggerAttached()) return;
  // The raw clone system call with only SIGCHLD acts like fork without running libc's fork
  // handlers; a failed clone returns -1, and the parent simply goes on.
  const pid_t child = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  if (child != 0) return;  // the parent goes on (and does not wait)
  sigset_t none;
  // The child inherits the handler's blocked signals; clearing the mask gives the reporter a
  // normal start, and setsid detaches it from the crashing program's session.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setsid();
  ::execve(g.reporterPath, g.reporterArgv, environ);
  ::_exit(127);
}

long ThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// Chains to the handler that was there before ours, in whichever form it was registered, then
// restores the default action and raises the signal again.
void EndBySignal(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g.previous[signal];
  // SIG_DFL and SIG_IGN are not called, and a null handler in either form is skipped.
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
  } else if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
             previous.sa_handler) {
    previous.sa_handler(signal);
  }
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Raised while blocked: it ends the process as soon as this handler returns (a fault
  // would also come back by itself when its instruction runs again).
  ::raise(signal);
}

// errno is saved and restored around all the system calls, so that if the process goes on, the
// interrupted code sees it unchanged.
void OnSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  long expected = 0;
  const long self = ThreadId();
  // Only the first thread to fault writes the reports; a second fault in that same thread (the
  // handler itself crashing) finds its own id and ends at once without waiting.
  if (!g_reportingThread.compare_exchange_strong(expected, self)) {
    if (expected != self) {
      // Another thread is writing the reports: let it finish (at most 10 s).
      for (int i = 0; i < 1000 && !g_reportsDone.load(); ++i) {
        timespec wait{0, 10 * 1000 * 1000};
        ::nanosleep(&wait, nullptr);
      }
    }
    EndBySignal(signal, info, context);
    errno = savedErrno;
    return;
  }
  const Registers r = ReadRegisters(context);
  const uintptr_t address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  // A SIGSEGV within 64 KiB of the stack pointer, on either side, counts as a stack overflow.
  // Example: RSP 0x7ffd00001000 and address 0x7ffd00000ff8 differ by 8, so it counts.
  const bool nearStack = signal == SIGSEGV && address + 65536 >= r.rsp && address <= r.rsp + 65536;
  const bool cpp = signal == SIGABRT && g_cppException.load();
  const ExceptionKind kind = ClassifySignal(signal, info ? info->si_code : 0, nearStack, cpp);

  LoadModules();
  Walk walk{};
  _Unwind_Backtrace(CollectFrame, &walk);
  // Start the call stack at the faulting instruction, not in this handler.
  int first = 0;
  // The first frame whose IP equals RIP or RIP+1 starts the listing; with no match, the whole walk
  // is listed, handler frames included.
  for (int i = 0; i < walk.count; ++i)
    if (walk.frames[i].ip == r.rip || walk.frames[i].ip == r.rip + 1) {
      first = i;
      break;
    }
  WriteReportSection(kind, info, r, walk, first);
  // REPORT.RPT is written first, and the reporter starts only once ERRORLOG.TXT is complete, so it
  // reads a finished file.
  if (WriteErrorLog(kind, info, r, signal)) StartReporter();
  g_reportsDone = true;
  EndBySignal(signal, info, context);
  errno = savedErrno;
}

// Runs as the terminate handler; current_exception is null when terminate is called with no active
// exception, and then no text is stored.
void OnTerminate() {
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      CopyText(g_terminateText, sizeof g_terminateText, e.what());
    } catch (...) {
      CopyText(g_terminateText, sizeof g_terminateText, "not a std::exception");
    }
  }
  // Must be set before abort raises SIGABRT, because OnSignal classifies that signal by this flag.
  g_cppException = true;
  // The standard handler says what was thrown on standard error, then aborts.
  if (g_previousTerminate) g_previousTerminate();
  // Ends the process when the previous handler returned or there was none.
  std::abort();
}

// Owns one thread's alternate stack; as a thread_local it is released when the thread exits, after
// the stack is turned off so the kernel no longer points at freed memory.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory, kAltStackSize);
  }
};
thread_local AltStack t_altStack;

// Example: "/opt/app/Tool.bin" gives file "Tool.bin" and name "Tool"; a leading dot, as in
// ".tool", is kept because dot == name.
void FileNameParts(const char* path, char* file, size_t fileCapacity, char* name, size_t nameCapacity) {
  CopyText(file, fileCapacity, FileName(path));
  CopyText(name, nameCapacity, file);
  if (char* dot = std::strrchr(name, '.'); dot && dot != name) *dot = 0;
}

bool WritableFolder(const std::string& folder) {
  // Write and search permission are both needed to create files in the folder; access checks them
  // against the real user id.
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Runs at install, where streams may allocate; the name falls back to "Linux" when the file or key
// is missing, and the last PRETTY_NAME line wins.
void ReadOsName(char* out, size_t capacity) {
  std::ifstream in("/etc/os-release");
  std::string line;
  CopyText(out, capacity, "Linux");
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    // A value that starts with a quote loses its first and last characters.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    CopyText(out, capacity, value.c_str());
  }
}

}  // namespace

// Maps a signal and its si_code to an exception code and two texts; the access-violation and
// stack-overflow codes also decide which fault address WriteReportSection shows.
ExceptionKind ClassifySignal(int signal, int siCode, bool nearStack, bool cppException) {
  switch (signal) {
    case SIGSEGV:
      if (nearStack) return {0xC00000FD, "STACK_OVERFLOW", "a Stack Overflow"};
      return {0xC0000005, "ACCESS_VIOLATION", "an Access Violation"};
    case SIGFPE:
      switch (siCode) {
        case FPE_INTOVF: return {0xC0000095, "INT_OVERFLOW", "an Integer Overflow"};
        case FPE_FLTDIV: return {0xC000008E, "FLT_DIVIDE_BY_ZERO", "a Float Divide by Zero"};
        case FPE_FLTOVF: return {0xC0000091, "FLT_OVERFLOW", "a Float Overflow"};
        case FPE_FLTUND: return {0xC0000093, "FLT_UNDERFLOW", "a Float Underflow"};
        case FPE_FLTRES: return {0xC000008F, "FLT_INEXACT_RESULT", "a Float Inexact Result"};
        case FPE_FLTINV: return {0xC0000090, "FLT_INVALID_OPERATION", "a Float Invalid Operation"};
        case FPE_FLTSUB: return {0xC000008C, "ARRAY_BOUNDS_EXCEEDED", "a Array Bounds Exceeded"};
        // FPE_INTDIV and any code not listed above land here.
        default: return {0xC0000094, "INT_DIVIDE_BY_ZERO", "an Integer Divide by Zero"};
      }
    case SIGILL:
      if (siCode == ILL_PRVOPC || siCode == ILL_PRVREG)
        return {0xC0000096, "PRIV_INSTRUCTION", "a Privileged Instruction"};
      return {0xC000001D, "ILLEGAL_INSTRUCTION", "an Illegal Instruction"};
    case SIGBUS:
      // Only a misaligned access has its own kind; every other SIGBUS code is reported as an
      // in-page error.
      if (siCode == BUS_ADRALN) return {0x80000002, "DATATYPE_MISALIGNMENT", "a Datatype Misalignment"};
      return {0xC0000006, "IN_PAGE_ERROR", "an In Page Error"};
    case SIGTRAP:
      if (siCode == TRAP_TRACE) return {0x80000004, "SINGLE_STEP", "a Single Step"};
      return {0x80000003, "BREAKPOINT", "a Breakpoint"};
    case SIGABRT:
      if (cppException) return {kCodeCppException, "CPP_EXCEPTION", "a C++ Exception"};
      return {kCodeAbort, "ABORT", "an abort"};
    default:
      return {0, "UNKNOWN", "an Unknown exception type"};
  }
}

// Returns early when the thread already has a stack, so a repeated call maps nothing new; on
// failure the thread keeps none, and its handler runs on the thread's own stack.
void PrepareThread() {
  if (t_altStack.memory) return;
  void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, kAltStackSize);
    return;
  }
  t_altStack.memory = memory;
}

std::string InstallCrashHandler(const CrashSetup& setup) {
  std::string folder;
  if (WritableFolder(setup.programFolder)) {
    folder = setup.programFolder;
  } else if (!setup.stateFolder.empty()) {
    std::string partial;
    // Creates each prefix in turn with mode 0700, ignoring errors for folders that already exist.
    // Example: "/home/u/state" tries "/home", then "/home/u", then "/home/u/state"; the i > 0
    // check skips the empty prefix before a leading slash.
    for (size_t i = 0; i <= setup.stateFolder.size(); ++i) {
      if (i == setup.stateFolder.size() || (setup.stateFolder[i] == '/' && i > 0)) {
        partial = setup.stateFolder.substr(0, i);
        ::mkdir(partial.c_str(), 0700);
      }
    }
    if (WritableFolder(setup.stateFolder)) folder = setup.stateFolder;
  }
  CopyText(g.reportFolder, sizeof g.reportFolder, folder.c_str());
  const std::string rpt = folder.empty() ? "" : folder + "/REPORT.RPT";
  const std::string log = folder.empty() ? "" : folder + "/ERRORLOG.TXT";
  CopyText(g.reportPath, sizeof g.reportPath, rpt.c_str());
  CopyText(g.errorLogPath, sizeof g.errorLogPath, log.c_str());
  CopyText(g.programPath, sizeof g.programPath, setup.programPath.c_str());
  FileNameParts(g.programPath, g.programFile, sizeof g.programFile, g.programName, sizeof g.programName);
  CopyText(g.reporterPath, sizeof g.reporterPath, setup.reporterPath.c_str());
  // The reporter's argv: the program's file name and the report folder, matching Faultline's
  // PROGRAM_NAME and REPORT_FOLDER.
  g.reporterArgv[0] = g.reporterPath;
  g.reporterArgv[1] = g.programFile;
  g.reporterArgv[2] = g.reportFolder;
  g.reporterArgv[3] = nullptr;

  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // The user name stays empty when the lookup fails, and WriteErrorLog then prints Unknown.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    CopyText(g.userName, sizeof g.userName, found->pw_name);
  ReadOsName(g.osName, sizeof g.osName);
  utsname uts{};
  if (::uname(&uts) == 0) CopyText(g.osVersion, sizeof g.osVersion, uts.release);
  g.processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  const time_t now = ::time(nullptr);
  tm local{};
  // tm_gmtoff is seconds east of UTC (3,600 for one hour ahead); it stays 0 when localtime_r
  // fails.
  if (::localtime_r(&now, &local)) g.utcOffset = local.tm_gmtoff;

  // The first backtrace loads the unwinder; inside the handler it must not load anything.
  void* frames[4];
  ::backtrace(frames, 4);

  // The alternate stack is prepared even when no folder can be written.
  PrepareThread();
  // Without a report folder no handler is installed, so a fault ends the process as the system
  // would.
  if (folder.empty()) return folder;
  // A second call refreshes the prepared paths but keeps the first installation, so previous still
  // holds the handlers that were there before ours.
  if (!g.installed) {
    for (int signal : kSignals) {
      struct sigaction action{};
      action.sa_sigaction = OnSignal;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, &g.previous[signal]);
    }
    // The replaced terminate handler is kept so that OnTerminate can call it.
    g_previousTerminate = std::set_terminate(OnTerminate);
    g.installed = true;
  }
  return folder;
}

}  // namespace crashreport
