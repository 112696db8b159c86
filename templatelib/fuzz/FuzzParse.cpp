// Outside bytes through CZyTemplate::Parse: the first byte chooses the page state, the
// rest is a template, a NUL, and a page document (no NUL: control mode). The callbacks
// answer as a careless caller might: a language string full of conversions, resources that
// hold tags, records for any index. The exam lists' draws are seeded from the input, not the
// clock, so that one input always takes one road.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Formwyn.h"
#include "Random.h"

namespace {

char* LoadResource(const char* library, const char* name) {
  if (!name) {
    delete[] library;
    return nullptr;
  }
  static const char kText[] = "<p>{{ZyTag:TITLE/}}%s%n</p>";
  char* buffer = new char[sizeof kText];
  std::memcpy(buffer, kText, sizeof kText);
  return buffer;
}

char* GetString(int id) {
  static char text[] = "%s%d%n%x%c%99999d %d/%d %";
  return id == 0x1000A9 || id % 2 == 0 ? text : nullptr;
}

uint32_t g_tick = 0;
uint32_t InputTick() { return g_tick; }

void OnMusic(const char*) {}
void OnRange(int, int) {}
void OnPosition(int) {}

_Course_Study_Record g_record;
_Course_Study_Record* GetRecord(int index) { return index % 3 == 0 ? nullptr : &g_record; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = input.find('\0');
  std::string templ = input.substr(0, split);
  std::string xml = split == std::string::npos ? std::string() : input.substr(split + 1);

  g_tick = 2166136261u;  // FNV-1a of the input
  for (size_t i = 0; i < size; ++i) g_tick = (g_tick ^ data[i]) * 16777619u;
  formwyn::SetTickSource(InputTick);

  g_record = _Course_Study_Record{};
  g_record.lastTime = flags & 0x80 ? -7 : 1700000000;
  g_record.status = flags & 1;
  CZyTemplate t;
  t.SetPage((flags >> 3) & 3);
  t.SetTotalPage(flags & 4 ? 3 : 0);
  t.SetCourse(0x1f);
  t.SetRolePlayInfo(flags & 1);
  t.SetRolePlay(flags & 2);
  t.SetLanguage((flags >> 5) & 1);
  t.SetPlainDataText((flags >> 4) & 1);
  t.UserDefinePage(1, 2);
  t.SetCallBack(OnRange, OnPosition);
  if (flags & 0x40) {
    t.SetGetRecordCallBack(GetRecord);
    t.SetCourseRecord(&g_record);
  }
  const char* document = split == std::string::npos ? nullptr : xml.c_str();
  // Twice on one object: state that carries over between calls is exercised too.
  for (int pass = 0; pass < 2; ++pass) {
    const wchar_t* page = t.Parse(templ.c_str(), document, "Halvane.dll", LoadResource, GetString, OnMusic);
    if (page && std::wcslen(page) > (templ.size() + xml.size() + 64) * 1024) __builtin_trap();
  }
  size_t lines = 0;
  for (auto* line = t.GetRolePlayItems(); line; line = line->next) lines += std::strlen(line->chinese) > 0;
  return lines == size_t(-1) ? 1 : 0;
}
