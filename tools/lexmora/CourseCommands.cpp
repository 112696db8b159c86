// Course and course-sort commands: listing what the store loads, and authoring through
// the library's own writers.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "Commands.h"
#include "ToolSupport.h"

namespace tool {
namespace {

// Loads every course of the program folder; the course ids in catalogue order.
std::vector<short> LoadCourses(CZYDicFileManage& store, const std::string& folder) {
  OpenProgramFolder(store, folder);
  // Only -1 stops the command. Any other result that is not 1 is reported on standard error, and
  // whatever courses did load are still listed.
  int result = store.LoadAllCourseFile(0);
  if (result == -1) throw Failure(StoreError(store));
  if (result != 1) std::cerr << "lexmora-tool: " << StoreError(store) << "\n";
  std::vector<short> ids;
  std::set<short> seen;
  // Only course entries with index flag 0 are kept. Each id is kept once, in the order it is first
  // met, even when several entries carry it.
  for (const _Dic_File_Type& e : store.GetManageFile()->entries)
    if (e.fileType == FILE_TYPE_COURSE && e.indexFlag == 0 && seen.insert(e.fileId).second) ids.push_back(e.fileId);
  return ids;
}

// Tabs, carriage returns and line feeds become spaces, so a field can never split a record or
// shift its columns in the tab-separated output.
std::string Clean(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

// Prints one line per file of each course: the id, the file's item count and its description. Ids
// the store cannot find are skipped.
void Courses(const Args& args) {
  CZYDicFileManage store;
  for (short id : LoadCourses(store, args[0])) {
    const _Course_Data* course = store.FindCourse(id);
    if (!course) continue;
    for (const auto& file : course->files) {
      std::cout << id << '\t' << file->items.size() << '\t'
                << Clean(GbkToUtf8(FieldText(file->head.description, sizeof file->head.description))) << "\n";
    }
  }
}

void Course(const Args& args) {
  // Only two forms are accepted: DIR ID, or DIR ID --content N.
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--content"))
    throw Failure("usage: course DIR ID [--content N]");
  short id = short(ParseInt(args[1], "ID"));
  // -1 means no item's content was asked for. Every item is listed either way.
  int contentIndex = args.size() == 4 ? ParseInt(args[3], "N") : -1;
  CZYDicFileManage store;
  LoadCourses(store, args[0]);
  _Course_Data* course = store.FindCourse(id);
  if (!course || course->files.empty()) throw Failure("no course " + args[1]);
  // Items are numbered across all the course's files in turn. For example, files of 3 and 2 items
  // give indices 0 to 4, and index 3 is item 0 of the second file.
  int index = 0;
  _Course_File_Item* contentFile = nullptr;
  int contentItem = -1;
  for (const auto& file : course->files) {
    for (size_t i = 0; i < file->items.size(); ++i, ++index) {
      const _Course_Item& item = file->items[i];
      std::cout << index << '\t' << int(item.itemType) << '\t' << Clean(GbkToUtf8(item.name)) << '\t'
                << Clean(GbkToUtf8(item.templateName)) << "\n";
      if (index == contentIndex) {
        contentFile = file.get();
        contentItem = int(i);
      }
    }
  }
  if (contentIndex < 0) return;
  if (!contentFile) throw Failure("no item " + args[3]);
  _Course_Item& item = contentFile->items[size_t(contentItem)];
  // Content is loaded only when it is not already present. A failed load throws instead of
  // printing nothing.
  if (!item.content && store.LoadCourseItem(contentFile, contentItem) != 1) throw Failure(StoreError(store));
  // Content that is still absent prints as an empty line.
  std::cout << GbkToUtf8(item.content.value_or("")) << "\n";
}

void Sorts(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  std::string path = args[0] + "/data/course.srt";
  if (store.LoadCourseSort(path.c_str()) != 1) throw Failure(path + ": " + StoreError(store));
  // Loaded, but a damaged file says what it could not read.
  if (!StoreError(store).empty()) std::cerr << "lexmora-tool: " << path << ": " << StoreError(store) << "\n";
  // The nodes are copied out of the store's first/next walk so that they can be scanned more than
  // once and looked up by parent.
  std::vector<_tagCourseSortItem*> nodes;
  std::set<int> numbers;
  for (_tagCourseSortItem* n = store.GetFirstCourseSort(); n; n = store.GetNextCourseSort()) {
    nodes.push_back(n);
    numbers.insert(n->number);
  }
  // Children under their parent in list order; nodes whose parent is absent are roots.
  std::multimap<int, _tagCourseSortItem*> children;
  // A multimap keeps children that share a parent in insertion order, which is the list order.
  for (_tagCourseSortItem* n : nodes) children.emplace(n->parent, n);
  std::set<const _tagCourseSortItem*> printed;
  // Depth first with a stack of its own: the file decides how deep the tree goes.
  auto print = [&](_tagCourseSortItem* root, int rootDepth) {
    std::vector<std::pair<_tagCourseSortItem*, int>> stack{{root, rootDepth}};
    while (!stack.empty()) {
      // The stack holds each node with its depth, so a child always prints one level deeper than
      // its parent.
      auto [n, depth] = stack.back();
      stack.pop_back();
      if (!printed.insert(n).second) continue;  // a loop in the parents
      std::cout << depth << '\t' << n->number << '\t' << n->parent << '\t' << n->id << '\t' << n->order << '\t'
                << n->kind << '\t' << n->nameStringId << '\t' << Clean(GbkToUtf8(n->name)) << '\t'
                << Clean(GbkToUtf8(n->secondName)) << "\n";
      // A node that is its own parent is printed, but its children are not followed. Otherwise it
      // would find itself among them.
      if (n->number == n->parent) continue;
      // Pushed last to first, so that the children come out in list order.
      auto [begin, end] = children.equal_range(n->number);
      // Remembers where this node's children start, so that only they are reversed. For example,
      // children A, B, C are pushed as A, B, C, reversed to C, B, A, and popped A first.
      const size_t at = stack.size();
      for (auto it = begin; it != end; ++it) stack.emplace_back(it->second, depth + 1);
      std::reverse(stack.begin() + std::ptrdiff_t(at), stack.end());
    }
  };
  // Roots are nodes whose parent number belongs to no node, and nodes that are their own parent.
  for (_tagCourseSortItem* n : nodes)
    if (!numbers.count(n->parent) || n->parent == n->number) print(n, 0);
  // Nodes already printed are skipped by the printed set. In each cycle, the first node met in
  // list order is printed at depth 0.
  for (_tagCourseSortItem* n : nodes) print(n, 0);  // whatever only a loop reaches
}

// Builds one course file from a description. Keys of the unnamed leading section give the file's
// description, and each [item] section adds one item in file order. The file is then saved under
// ID to DATAFILE.
void MakeCourse(const Args& args) {
  short id = short(ParseInt(args[1], "ID"));
  std::vector<Section> sections = ReadDescription(args[2]);
  std::string folder = FolderOf(args[2]);
  auto file = std::make_unique<_Course_File_Item>();
  std::string description = sections[0].Gbk("description");
  // A longer description is cut to the field's size.
  description.resize(std::min(description.size(), sizeof file->head.description));
  std::copy(description.begin(), description.end(), file->head.description);
  for (const Section& s : sections) {
    if (s.name.empty()) continue;
    if (s.name != "item") throw Failure("line " + std::to_string(s.line) + ": unknown section [" + s.name + "]");
    _Course_Item item;
    // Missing keys take Number's default. Casts keep only the low bits, so type 300 becomes 44.
    item.itemType = uint8_t(s.Number("type"));
    item.name = s.Gbk("name");
    item.secondName = s.Gbk("second");
    item.filePath = s.Gbk("path");
    item.description = s.Gbk("description");
    item.englishDescription = s.Gbk("english");
    item.templateFile = s.Gbk("template-file");
    item.templateName = s.Gbk("template");
    item.cutImage = s.Gbk("cut-image");
    item.itemNumber = uint8_t(s.Number("number"));
    item.courseType = uint32_t(s.Number("course-type"));
    item.byteB = uint8_t(s.Number("byte-b"));
    item.byteC = uint8_t(s.Number("byte-c"));
    item.byteD = uint8_t(s.Number("byte-d"));
    item.wordE = uint32_t(s.Number("word-e"));
    s.Bytes("block-f", item.blockF, sizeof item.blockF);
    // content-file is read relative to the description's folder, as UTF-8, and wins over content.
    // With neither key, the item's content stays absent.
    if (s.Has("content-file")) item.content = Utf8ToGbk(ReadTextFile(folder + "/" + s.Text("content-file")));
    else if (s.Has("content")) item.content = s.Gbk("content");
    file->items.push_back(std::move(item));
  }
  CZYDicFileManage store;
  if (store.SaveCourseFile(args[0].c_str(), file.get(), id) != 1) throw Failure(StoreError(store));
}

void MakeSorts(const Args& args) {
  CZYDicFileManage store;
  // Each [sort] section becomes one node, added in file order. The unnamed leading section is
  // ignored.
  for (const Section& s : ReadDescription(args[1])) {
    if (s.name.empty()) continue;
    if (s.name != "sort") throw Failure("line " + std::to_string(s.line) + ": unknown section [" + s.name + "]");
    _tagCourseSortItem node;
    node.number = int32_t(s.Number("number"));
    node.order = int32_t(s.Number("order"));
    node.id = int32_t(s.Number("id"));
    node.kind = int32_t(s.Number("kind"));
    // A parent number that matches no node makes this node a root when sorts lists the file.
    node.parent = int32_t(s.Number("parent"));
    node.nameStringId = int32_t(s.Number("name-id"));
    node.name = s.Gbk("name");
    node.secondName = s.Gbk("second");
    node.byteG = uint8_t(s.Number("byte-g"));
    node.wordH = uint32_t(s.Number("word-h"));
    s.Bytes("block-i", node.blockI, sizeof node.blockI);
    store.AddCourseSort(&node);
  }
  if (store.SaveCourseSort(args[0].c_str()) != 1) throw Failure("no nodes written: " + StoreError(store));
}

}  // namespace tool
