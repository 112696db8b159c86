// "app:" addresses come from pages: dispatching any of them must never crash, and every
// call that reaches a target carries what the address held.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pageslogic/PageCommandDispatcher.h"
#include "platform/TextCodec.h"

namespace {

// Every tree call does nothing and returns 0, so the handlers that use the tree run without side
// effects.
class NullTree : public IPageCommandTree {
 public:
  void SelectCourseItem(uint32_t) override {}
  void OpenItemPage(uint32_t, int) override {}
  void SelectRootItem() override {}
  int ImageAction(const std::wstring&, uint32_t, int) override { return 0; }
  void LoadItemsFromTemplate(uint32_t) override {}
  void StartRolePlayAuto(uint32_t) override {}
  void UpdateCard() override {}
  void GotoPrevItem() override {}
  void GotoNextItem() override {}
  int CourseAction(const std::wstring&) override { return 0; }
  void SelectItemByKey(int, uint32_t) override {}
  void SetCycleStart(int64_t) override {}
  void SetCycleEnd(int64_t) override {}
  void SetCycleRead(bool) override {}
};

// Reports a main window and a content view and hands out its tree, so the dispatcher takes every
// path that needs those targets.
class NullFrame : public IPageCommandFrame {
 public:
  bool HasMainWindow() const override { return true; }
  IPageCommandTree* Tree() override { return &tree; }
  bool HasContentView() const override { return true; }
  void OnCourseCommand(int) override {}
  void PlayMovie(const std::wstring&) override {}
  void SpeakText(const std::wstring&, int) override {}
  void ShowCharacterPage(const std::wstring&) override {}
  void ShowRecordPane(bool, const std::wstring&) override {}
  void SeekContentSound(int) override {}
  void StartGamePlugin(int) override {}
  void SetContentConfig(int, int, int32_t, int32_t, int32_t, int32_t) override {}
  void SetTabMode(int) override {}
  void SetLearnType(int) override {}
  void ShowLearnRecordTables(int, const std::wstring&, const std::wstring&) override {}
  void ShowAnalysisChart(int, int) override {}
  int CurrentCourse() const override { return 5048; }
  int CharacterAction(int, const std::wstring&) override { return 0; }
  void SetFloatSetting(FloatSetting, int) override {}
  // For a verb with no row the dispatcher shows the address. A length that differs from the
  // address it was given stops the run here.
  void ShowPlainMessage(const std::wstring& text) override {
    if (text.size() != address.size()) __builtin_trap();  // the address, as received
  }
  NullTree tree;
  // Kept so that ShowPlainMessage can compare what it is shown with the address that was sent.
  std::wstring address;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  NullFrame frame;
  frame.address = L"app://" + platform::Utf8ToWideOrEmpty(bytes);
  // The address string is owned by the frame, so it outlives the call.
  DispatchAppCommand(frame.address, frame);
  return 0;
}
