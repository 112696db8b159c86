// Course files, the course-sort tree and the catalogue.
#include "DemoWriters.h"
#include "Lexmora.h"
#include "platform/TextCodec.h"

namespace demo {

// The store reports failures as wide text through GetLastError; this turns it into UTF-8 so it can
// join a DemoError message.
std::string StoreError(const CZYDicFileManage& store) {
  return platform::WideToUtf8Lossy(store.GetLastError());
}

void WriteCourseFile(const Course& course, const std::string& path) {
  CZYDicFileManage store;
  auto* file = new _Course_File_Item();  // the store owns it from InitFile on
  for (const CourseItem& source : course.items) {
    _Course_Item item;
    // Every text field is converted to GBK by Gbk, which throws and names any text that has no GBK
    // form.
    item.itemType = 0;  // a lesson whose page XML is read when it is first shown
    item.name = Gbk(source.name);
    item.secondName = Gbk(source.secondName);
    item.description = Gbk(source.description);
    item.englishDescription = Gbk(source.descriptionEng);
    item.courseType = source.courseType;
    item.itemNumber = static_cast<uint8_t>(source.itemNumber);
    item.content = Gbk(source.content);
    item.cutImage = Gbk(source.picture);
    item.templateName = Gbk(source.templateName);
    file->items.push_back(std::move(item));
  }
  // The three calls short-circuit in order, so the head description and the save run only after
  // InitFile has accepted the file. The course id is narrowed to short for the save, and the first
  // failure throws with the store's own message.
  if (!store.InitFile(file, FILE_TYPE_COURSE) ||
      !store.SetFileHeadDescription(Gbk(course.description).c_str(), FILE_TYPE_COURSE) ||
      !store.SaveCourseFile(path.c_str(), file, static_cast<short>(course.id)))
    throw DemoError("course " + std::to_string(course.id) + ": " + StoreError(store));
}

void WriteCourseSorts(const std::vector<SortNode>& sorts, const std::string& path) {
  CZYDicFileManage store;
  for (const SortNode& source : sorts) {
    _tagCourseSortItem node;
    node.number = source.number;
    node.order = source.order;
    node.id = source.id;
    node.kind = source.kind;
    node.parent = source.parent;
    node.nameStringId = source.nameId;
    node.name = Gbk(source.name);
    node.secondName = Gbk(source.secondName);
    node.wordH = static_cast<uint32_t>(source.descriptionId);
    // AddCourseSort collects every node in the store, and the whole tree is written only by the
    // single SaveCourseSort call after the loop.
    if (!store.AddCourseSort(&node)) throw DemoError("course sort: " + StoreError(store));
  }
  if (!store.SaveCourseSort(path.c_str())) throw DemoError(path + ": " + StoreError(store));
}

void WriteCatalogue(const std::filesystem::path& programFolder, const std::vector<std::string>& dataFiles,
                    int dataVersion) {
  CZYDicFileManage store;
  // The program folder is set before InitFile. Each AddFile then gets the full path of a file
  // under the folder's data subfolder, and entries go in the order of dataFiles.
  if (!store.SetCurrentPath(programFolder.wstring().c_str()) || !store.InitFile(FILE_TYPE_CATALOGUE, 0))
    throw DemoError("catalogue: " + StoreError(store));
  for (const std::string& name : dataFiles) {
    const std::wstring path = (programFolder / "data" / name).wstring();
    if (!store.AddFile(path.c_str())) throw DemoError("catalogue entry " + name + ": " + StoreError(store));
  }
  // The head description and the data version are set only after every entry has been added, and a
  // failure in either throws.
  if (!store.SetFileHeadDescription(Gbk("Morlune 演示数据 demo data").c_str(), FILE_TYPE_CATALOGUE) ||
      !store.SetDataVersion(dataVersion))
    throw DemoError("catalogue: " + StoreError(store));
}

}  // namespace demo
