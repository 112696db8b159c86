/*
 * Grows and appends to a heap char buffer that the caller owns through a pointer and capacity
 * passed by reference. AppendTextBuffer measures the terminated text already in the buffer. When
 * the new text and its terminator would not fit, it asks GrowTextBuffer for twice the size needed.
 * GrowTextBuffer swaps in a zero-filled copy and updates the caller's pointer and capacity. On
 * failure both leave the buffer as it was.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "shellcore/PageHelpers.h"

bool GrowTextBuffer(int needed, char*& buffer, int& capacity) {
  // Refuses a need whose doubling would pass INT_MAX, so the size stored back into capacity still
  // fits in an int.
  if (needed <= 0 || !buffer || needed > std::numeric_limits<int>::max() / 2) return false;
  const size_t size = size_t(needed) * 2;
  // The () zero-fills the new buffer, so every byte after the copied text terminates it; nothrow
  // turns a failed allocation into a false return.
  char* grown = new (std::nothrow) char[size]();
  if (!grown) return false;
  // Copy only what the old buffer holds, even when it is not terminated.
  const size_t old = capacity > 0 ? ::strnlen(buffer, size_t(capacity)) : 0;
  // size - 1 keeps at least one zero byte: needed 10 gives size 20 and at most 19 copied bytes.
  std::memcpy(grown, buffer, std::min(old, size - 1));
  delete[] buffer;
  buffer = grown;
  capacity = int(size);
  return true;
}

int AppendTextBuffer(char*& buffer, int& capacity, const char* text, int length) {
  if (!buffer || !text || capacity <= 0) return 0;
  const size_t n = std::strlen(text);
  if (n > size_t(std::numeric_limits<int>::max() / 4)) return 0;
  const size_t actual = ::strnlen(buffer, size_t(capacity));
  // Taking the larger of the measured text and length sizes any growth for at least length + n,
  // even when a terminator sits earlier.
  const size_t used = std::max(actual, size_t(std::max(length, 0)));
  // The >= leaves room for the terminator: capacity 8 with 5 used and 3 new grows to 16.
  if (used + n >= size_t(capacity)) {
    if (used + n > size_t(std::numeric_limits<int>::max() / 2) || !GrowTextBuffer(int(used + n), buffer, capacity))
      return int(n);  // the text is dropped; the caller's count still includes it
  }
  std::memcpy(buffer + actual, text, n);
  buffer[actual + n] = '\0';
  return int(n);
}
