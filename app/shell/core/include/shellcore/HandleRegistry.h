// Handles for links and messages: tree items and course items get 32-bit ids from a
// registry instead of their memory addresses, and every look-up is checked, so a link
// from a page or a stale message can never name freed or foreign memory. Handles are
// written into links as at most 8 lower-case hexadecimal digits; they are not reused
// while the registry lives (until the 32-bit count wraps), so a released handle stays
// unknown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

class CHandleRegistry {
 public:
  // The handle of `item`: its existing one, or a new one. 0 for a null item.
  uint32_t Register(const void* item);
  // The item of a live handle, or null (0, unknown, released).
  void* Lookup(uint32_t handle) const;
  // The item of a handle written in a link: 1 to 8 hexadecimal digits, nothing else.
  void* Lookup(std::string_view text) const;
  void Release(uint32_t handle);
  void ReleaseItem(const void* item);
  void Clear();
  size_t Count() const { return m_items.size(); }

  // "%x" of the handle; the text that links carry.
  static std::string FormatHandle(uint32_t handle);
  // Strict reading of a link's handle: 1 to 8 hexadecimal digits.
  static bool ParseHandle(std::string_view text, uint32_t& handle);

 private:
  std::unordered_map<uint32_t, const void*> m_items;
  std::unordered_map<const void*, uint32_t> m_handles;
  uint32_t m_next = 1;
};

// Typed face of the registry for one kind of item.
template <class T>
class THandleRegistry {
 public:
  uint32_t Register(const T* item) { return m_registry.Register(item); }
  T* Lookup(uint32_t handle) const { return static_cast<T*>(m_registry.Lookup(handle)); }
  T* Lookup(std::string_view text) const { return static_cast<T*>(m_registry.Lookup(text)); }
  void Release(uint32_t handle) { m_registry.Release(handle); }
  void ReleaseItem(const T* item) { m_registry.ReleaseItem(item); }
  void Clear() { m_registry.Clear(); }
  size_t Count() const { return m_registry.Count(); }

 private:
  CHandleRegistry m_registry;
};
