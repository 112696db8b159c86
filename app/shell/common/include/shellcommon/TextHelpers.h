// Small helpers that both programs share: code page 936 <-> wide text, the debug trace,
// time helpers and the punctuation tests of the speak operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Trace.h"

// Converts the GBK text `source` into `destination`, which holds `destinationCount` wide
// characters; the result is terminated. False for a null pointer, for text that is not
// GBK, or when the text does not fit (the destination then holds an empty text).
bool GbkToWide(const char* source, wchar_t* destination, size_t destinationCount);

// Converts the wide text `source` into at most `destinationSize` bytes of GBK, the
// terminator included. False for a null pointer, a character without a GBK form, or a
// text that does not fit (the destination then holds an empty text).
bool WideToGbk(const wchar_t* source, size_t destinationSize, char* destination);

// Copies `source` into `destination` of `destinationCount` characters, terminated and cut
// to fit. False for a null destination.
bool CopyWideText(const wchar_t* source, wchar_t* destination, size_t destinationCount);

// The debug trace: formatted with the safe formatter, so that a text from data passed as
// an argument can never act as a format; written to standard error when MORLUNE_TRACE=1.
// Lines longer than 1,023 characters are cut.
template <class... A>
void DebugTrace(std::wstring_view format, const A&... args) {
  if (!platform::TraceEnabled()) return;
  std::wstring line = platform::FormatWide(format, args...);
  if (line.size() > 1023) line.resize(1023);
  platform::TraceLine(line);
}

// The current time as 32-bit seconds since 1970-01-01 UTC.
int32_t GetNowTime();

// 1 when both times fall on the same local calendar day, else 0 (also for a null pointer).
int IsSameDay(const int32_t* a, const int32_t* b);

// "12" -> 12 s, "h:m:s.ms" -> in units of 100 ns. 64-bit, so that times past 214.7 s do
// not wrap. 0 for a null text.
int64_t TimeTextToReferenceTime(const char* text);

// The first character of a GBK text is one of the Chinese punctuation marks that are
// dropped before a word is looked up.
bool IsChinesePunctuation(const char* text);
// The first byte is one of the ASCII punctuation marks (and space) dropped the same way.
bool IsAsciiPunctuation(const char* text);

// Reads a decimal number the way the XML values are read: leading blanks, an optional
// sign, then digits up to the first other character; no digits give 0; values beyond
// 32 bits are clamped.
int32_t ParseDecimal(std::string_view text);
