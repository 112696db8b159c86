// The course-sort tree "course.srt": nodes in file order, kept sorted by ID then order.
#include <algorithm>
#include <cstring>

#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"

namespace lexmora {
namespace {

constexpr uint8_t kSortVersionMinor = 1;

// Reads the fields of one node; once the bytes run out (or a text field is damaged)
// every further byte reads as zero.
struct NodeReader {
  platform::ByteReader& in;
  bool cut = false;

  void Bytes(void* out, size_t count) {
    std::memset(out, 0, count);
    const size_t have = cut ? 0 : std::min(count, in.Remaining());
    if (have > 0 && !in.ReadBytes(out, have)) std::memset(out, 0, count);
    if (have < count) cut = true;
  }
  void I32(int32_t& value) {
    uint8_t b[4];
    Bytes(b, 4);
    value = int32_t(LoadU32(b));
  }
  void Text(std::string& text) {
    text.clear();
    if (cut) return;
    if (!ReadTextField(in, text)) {
      text.clear();
      cut = true;
    }
  }
};

void SortNodes(std::list<_tagCourseSortItem>& nodes) {
  // list::sort is a stable merge sort: nodes equal in both keys keep their order.
  nodes.sort([](const _tagCourseSortItem& a, const _tagCourseSortItem& b) {
    return a.id < b.id || (a.id == b.id && a.order < b.order);
  });
}

}  // namespace

bool ParseCourseSorts(std::span<const uint8_t> bytes, _Dic_File_Head& head, std::list<_tagCourseSortItem>& nodes,
                      std::wstring& error) {
  platform::ByteReader in(bytes);
  if (!ReadHead(in, head)) {
    error = L"File read error";
    return false;
  }
  if (head.fileType != FILE_TYPE_COURSE_SORT) {
    error = L"the file are not the true type!";
    return false;
  }
  uint32_t count;
  if (!in.ReadU32(count)) {
    error = L"File read error";
    return false;
  }
  // A file cut short keeps every node it holds a part of: the node where the bytes end
  // reads its missing bytes as zero (a text cut off reads empty), and the count beyond
  // it is not believed. `error` tells of the damage; the nodes are still good.
  std::list<_tagCourseSortItem> read;
  for (uint32_t i = 0; i < count; ++i) {
    if (in.AtEnd()) {
      error = platform::FormatWide(L"File cut short: %u of %u course sorts", i, count);
      break;
    }
    NodeReader r{in};
    _tagCourseSortItem node;
    for (int32_t* field : {&node.number, &node.order, &node.id, &node.nameStringId, &node.parent, &node.kind})
      r.I32(*field);
    r.Text(node.name);
    r.Text(node.secondName);
    r.Bytes(&node.byteG, 1);
    uint8_t wordH[4];
    r.Bytes(wordH, 4);
    node.wordH = LoadU32(wordH);
    r.Bytes(node.blockI, sizeof node.blockI);
    read.push_back(std::move(node));
    if (r.cut) {
      error = platform::FormatWide(L"File cut short in course sort %u of %u: its missing bytes read as zero", i + 1,
                                   count);
      break;
    }
  }
  SortNodes(read);
  nodes = std::move(read);
  return true;
}

std::vector<uint8_t> BuildCourseSorts(const _Dic_File_Head& head, const std::list<_tagCourseSortItem>& nodes) {
  platform::ByteWriter w;
  WriteHead(w, head);
  w.WriteU32(uint32_t(nodes.size()));
  for (const _tagCourseSortItem& node : nodes) {
    w.WriteI32(node.number);
    w.WriteI32(node.order);
    w.WriteI32(node.id);
    w.WriteI32(node.nameStringId);
    w.WriteI32(node.parent);
    w.WriteI32(node.kind);
    WriteTextField(w, node.name);
    WriteTextField(w, node.secondName);
    w.WriteU8(node.byteG);
    w.WriteU32(node.wordH);
    w.WriteBytes(node.blockI, sizeof node.blockI);
  }
  return w.Take();
}

}  // namespace lexmora

int CZYDicFileManage::LoadCourseSort(const char* path) {
  if (!path) return 0;
  std::vector<uint8_t> bytes;
  if (!lexmora::ReadFileBytes(path, bytes)) return Fail(L"File couldn't be opened");
  // The nodes loaded before stay until the new file has been read whole.
  std::list<_tagCourseSortItem> nodes;
  _Dic_File_Head head;
  std::wstring error;
  if (!lexmora::ParseCourseSorts(bytes, head, nodes, error)) return Fail(L"%ls", error);
  if (!error.empty()) SetError(error);  // damaged, but what it held is used
  m_lastHead = head;
  m_courseSorts = std::move(nodes);
  m_sortCursor = m_courseSorts.end();
  return 1;
}

int CZYDicFileManage::SaveCourseSort(const char* path) {
  if (!path || m_courseSorts.empty()) return 0;
  m_lastHead = lexmora::MakeHead(FILE_TYPE_COURSE_SORT, lexmora::kSortVersionMinor, true);
  lexmora::SortNodes(m_courseSorts);
  lexmora::WriteScope scope(*this, path);
  if (!scope.Ok()) return 0;
  if (!lexmora::WriteFileBytes(path, lexmora::BuildCourseSorts(m_lastHead, m_courseSorts)))
    return Fail(L"File couldn't be opened");
  return 1;
}

_tagCourseSortItem* CZYDicFileManage::AddCourseSort(_tagCourseSortItem* node) {
  if (!node) return nullptr;
  m_courseSorts.push_back(std::move(*node));  // the list takes over the node's texts
  return &m_courseSorts.back();
}

namespace {

template <class Predicate>
void EraseNodes(std::list<_tagCourseSortItem>& nodes, std::list<_tagCourseSortItem>::iterator& cursor,
                Predicate remove) {
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (!remove(*it)) {
      ++it;
      continue;
    }
    if (it == cursor) cursor = std::next(it);
    it = nodes.erase(it);
  }
}

}  // namespace

int CZYDicFileManage::DeleteCourseSort(int number) {
  EraseNodes(m_courseSorts, m_sortCursor, [&](const _tagCourseSortItem& n) { return n.number == number; });
  return 1;
}

int CZYDicFileManage::DeleteAllSubSort(int number) {
  EraseNodes(m_courseSorts, m_sortCursor,
             [&](const _tagCourseSortItem& n) { return n.number == number || n.parent == number; });
  return 1;
}

int CZYDicFileManage::ClearCourseSort() {
  ReleaseCourseSorts();
  return 1;
}

void CZYDicFileManage::ReleaseCourseSorts() {
  m_courseSorts.clear();
  m_sortCursor = m_courseSorts.end();
}

int CZYDicFileManage::GetCourseSortCount(int id) {
  if (id == 34) return int(m_courseSorts.size());
  int count = 0;
  for (const auto& node : m_courseSorts) count += node.id == id;
  return count;
}

int CZYDicFileManage::GetCourseSortMax() {
  int max = 0;
  for (const auto& node : m_courseSorts) max = std::max(max, node.number);
  return max;
}

_tagCourseSortItem* CZYDicFileManage::GetCourseSortItem(int number) {
  for (auto& node : m_courseSorts)
    if (node.number == number) return &node;
  return nullptr;
}

_tagCourseSortItem* CZYDicFileManage::GetCourseSortItemByID(int id) {
  for (auto& node : m_courseSorts)
    if (node.id == id) return &node;
  return nullptr;
}

_tagCourseSortItem* CZYDicFileManage::GetFirstCourseSort() {
  m_sortCursor = m_courseSorts.begin();
  return m_sortCursor == m_courseSorts.end() ? nullptr : &*m_sortCursor;
}

_tagCourseSortItem* CZYDicFileManage::GetNextCourseSort() {
  if (m_sortCursor == m_courseSorts.end()) return nullptr;
  ++m_sortCursor;
  return m_sortCursor == m_courseSorts.end() ? nullptr : &*m_sortCursor;
}
