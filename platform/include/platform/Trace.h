// The debug trace: one line at a time to standard error, on when the environment
// variable MORLUNE_TRACE is "1" (or when switched on in code). Texts that come from
// data are always passed as arguments, never as the format.
#pragma once

#include <string_view>

#include "platform/SafeFormat.h"

namespace platform {

bool TraceEnabled();
void SetTraceEnabled(bool on);

// Writes one line (UTF-8, newline added) when tracing is on; thread-safe.
void TraceLine(std::wstring_view line);

template <class... A>
void Trace(std::wstring_view format, const A&... args) {
  if (TraceEnabled()) TraceLine(FormatWide(format, args...));
}

}  // namespace platform
