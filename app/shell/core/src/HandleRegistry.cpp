/*
 * Gives each registered pointer a nonzero 32-bit handle that can travel as text. Two maps, handle
 * to item and item to handle, are kept in step by every change, so registering the same pointer
 * again returns its handle. FormatHandle and ParseHandle convert handles to and from hexadecimal.
 */
#include "shellcore/HandleRegistry.h"

#include <cstdio>

uint32_t CHandleRegistry::Register(const void* item) {
  if (!item) return 0;
  if (auto it = m_handles.find(item); it != m_handles.end()) return it->second;
  // Skip 0 and, after a wrap, any handle still alive.
  while (m_next == 0 || m_items.count(m_next)) ++m_next;
  const uint32_t handle = m_next++;
  m_items.emplace(handle, item);
  m_handles.emplace(item, handle);
  return handle;
}

void* CHandleRegistry::Lookup(uint32_t handle) const {
  auto it = m_items.find(handle);
  return it == m_items.end() ? nullptr : const_cast<void*>(it->second);
}

void* CHandleRegistry::Lookup(std::string_view text) const {
  uint32_t handle = 0;
  // Text that is not a handle finds nothing.
  return ParseHandle(text, handle) ? Lookup(handle) : nullptr;
}

void CHandleRegistry::Release(uint32_t handle) {
  auto it = m_items.find(handle);
  if (it == m_items.end()) return;
  m_handles.erase(it->second);
  m_items.erase(it);
}

void CHandleRegistry::ReleaseItem(const void* item) {
  auto it = m_handles.find(item);
  if (it == m_handles.end()) return;
  m_items.erase(it->second);
  m_handles.erase(it);
}

void CHandleRegistry::Clear() {
  m_items.clear();
  m_handles.clear();
}

std::string CHandleRegistry::FormatHandle(uint32_t handle) {
  char text[16];
  // Example: 31 becomes "1f"; ParseHandle accepts up to eight digits in either case, so every
  // formatted handle reads back.
  std::snprintf(text, sizeof text, "%x", handle);
  return text;
}

bool CHandleRegistry::ParseHandle(std::string_view text, uint32_t& handle) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
    else return false;
    value = (value << 4) | digit;
  }
  handle = value;
  return true;
}
