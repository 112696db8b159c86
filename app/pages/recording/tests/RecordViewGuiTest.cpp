// The recording view in a frame on an X server, with Tonvale's folder backend: the
// microphone hears DIR/input.wav (a 2 s tone of 440 Hz made with sox) and each playback
// is written to DIR/play-N.wav. Record about 2 s, stop, play the recording back.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "FrequencyGraph.h"
#include "GuiTestSupport.h"
#include "RecordCompareView.h"
#include "shellui/ZyMiniToolbar.h"

namespace {

namespace fs = std::filesystem;
using recording::RecordViewLogic;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

int16_t LeftAt(const std::vector<uint8_t>& b, size_t dataStart, size_t frame) {
  const size_t at = dataStart + frame * 4;
  return int16_t(uint16_t(b[at] | b[at + 1] << 8));
}

// Where the "data" chunk's bytes start, or 0.
size_t DataStart(const std::vector<uint8_t>& b) {
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = U32At(b, at + 4);
    if (std::equal(b.begin() + long(at), b.begin() + long(at) + 4, "data")) return at + 8;
    at += 8 + size + (size & 1);
  }
  return 0;
}

// A complete play-N.wav: its header counts every byte behind it (written when the
// player closes its output).
std::optional<fs::path> FinishedPlayback(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("play-")) continue;
    const std::vector<uint8_t> b = ReadFile(entry.path());
    if (b.size() > 44 && U32At(b, 40) == b.size() - 44) return entry.path();
  }
  return std::nullopt;
}

class RecordViewGui : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morlune-recordview.XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir = pattern;
    const std::string sox = "sox -n -r 44100 -b 16 -c 2 '" + (dir / "input.wav").string() + "' synth 2 sine 440 vol 0.5";
    ASSERT_EQ(std::system(sox.c_str()), 0);
    ::setenv("TONVALE_AUDIO", ("file:" + dir.string()).c_str(), 1);

    frame = new wxFrame(nullptr, wxID_ANY, "recording", wxPoint(0, 0), wxSize(420, 300));
    RecordViewHost host;
    host.speak = [this](const std::wstring& text, int hint) { spoken.emplace_back(text, hint); };
    host.uiText = [](int id) {
      static const std::map<int, std::wstring> texts = {{0x100052, L"Listen to the standard sound"},
                                                        {0x100055, L"Record your voice"},
                                                        {0x100056, L"Play your recording"},
                                                        {0x100057, L"Stop recording"},
                                                        {0x100059, L"Recording could not start"}};
      auto it = texts.find(id);
      return it == texts.end() ? std::wstring(L"Not found") : it->second;
    };
    // As the frame hosts it: filling a pane of its own.
    pane = new wxPanel(frame);
    view = CRecordView::CreateInPane(pane, host);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(pane, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Layout();
    PumpEvents(std::chrono::milliseconds(200));
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    PumpEvents(std::chrono::milliseconds(50));
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path dir;
  wxFrame* frame = nullptr;
  wxPanel* pane = nullptr;
  CRecordView* view = nullptr;
  std::vector<std::pair<std::wstring, int>> spoken;
};

TEST_F(RecordViewGui, RecordTwoSecondsStopAndPlayThemBack) {
  view->ShowText(L"我们一起学习中文。 Let us learn Chinese together, one sentence at a time.");
  PumpEvents(std::chrono::milliseconds(100));
  EXPECT_GT(view->Logic().TextHeight(), 18);  // the sentence wraps in 420 pixels
  EXPECT_EQ(view->Graph()->GetPosition().y, view->Logic().TextHeight() + 8);

  EXPECT_EQ(view->PressCommand(RecordViewLogic::kSpeak), 1);
  ASSERT_EQ(spoken.size(), 1u);
  EXPECT_EQ(spoken[0].second, 1);
  EXPECT_EQ(view->PressCommand(RecordViewLogic::kPlayOwn), 0);  // disabled: nothing yet

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(view->PressCommand(RecordViewLogic::kRecord), 1);
  EXPECT_FALSE(view->Toolbar()->FindWindow(RecordViewLogic::kRecord)->IsEnabled());
  EXPECT_TRUE(view->Toolbar()->FindWindow(RecordViewLogic::kStop)->IsEnabled());
  PumpEvents(std::chrono::milliseconds(1200));
  // The timer has fed the graph the microphone's spectrum: the tone stands out.
  EXPECT_EQ(view->Graph()->Model().ValueCount(), 512);
  EXPECT_GT(view->Graph()->Model().Value(10), view->Graph()->Model().Value(200));
  if (const char* shot = MORLUNE_RECORD_SHOT; *shot) {
    frame->Raise();
    PumpEvents(std::chrono::milliseconds(100));
    std::system(("import -window root '" + std::string(shot) + "'").c_str());
  }
  const auto elapsedBeforeWait = std::chrono::steady_clock::now() - started;
  PumpEvents(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(2) - elapsedBeforeWait));
  ASSERT_EQ(view->PressCommand(RecordViewLogic::kStop), 1);
  const double recordedSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_TRUE(view->Toolbar()->FindWindow(RecordViewLogic::kPlayOwn)->IsEnabled());
  const size_t own = view->Logic().OwnRecording().size();
  ASSERT_GT(own, 46u);

  ASSERT_EQ(view->PressCommand(RecordViewLogic::kPlayOwn), 1);
  std::optional<fs::path> played;
  ASSERT_TRUE(WaitFor([&] { return (played = FinishedPlayback(dir)).has_value(); }, std::chrono::seconds(15)));

  const std::vector<uint8_t> out = ReadFile(*played), in = ReadFile(dir / "input.wav");
  const size_t outData = DataStart(out), inData = DataStart(in);
  ASSERT_GT(outData, 0u);
  ASSERT_GT(inData, 0u);
  const double playedSeconds = double(out.size() - outData) / 176400;
  std::printf("recorded for %.3f s, played %.3f s\n", recordedSeconds, playedSeconds);
  EXPECT_NEAR(playedSeconds, recordedSeconds, 0.4);
  EXPECT_EQ(out.size() - outData, own - 46);
  // At volume 100 the loudspeaker hears the microphone's samples: the input's tone.
  ASSERT_GT(out.size() - outData, 4u * 44100);
  for (size_t frame = 0; frame < 1000; ++frame)
    ASSERT_EQ(LeftAt(out, outData, frame), LeftAt(in, inData, frame)) << frame;
  int crossings = 0;  // upward zero crossings in one second of the played sound
  for (size_t f = 1; f < 44100; ++f)
    if (LeftAt(out, outData, f - 1) < 0 && LeftAt(out, outData, f) >= 0) ++crossings;
  EXPECT_NEAR(crossings, 440, 2);

  // The view goes (with its frame) while it plays: its player ends before its copy of
  // the recording is freed (AddressSanitizer watches).
  ASSERT_EQ(view->PressCommand(RecordViewLogic::kPlayOwn), 1);
  PumpEvents(std::chrono::milliseconds(200));
}

TEST_F(RecordViewGui, ARecordingThatCannotStartIsReported) {
  // The microphone's sound is unreadable: the device cannot open.
  std::ofstream(dir / "input.wav", std::ios::trunc) << "not a sound";
  view->Destroy();
  view = nullptr;
  auto* second = CRecordView::CreateInPane(pane, RecordViewHost{{}, [](int) {
    return std::wstring(L"Recording could not start: is a microphone connected and free?");
  }});
  second->ShowText(L"你好");
  EXPECT_EQ(second->PressCommand(RecordViewLogic::kRecord), 1);
  EXPECT_TRUE(second->Toolbar()->FindWindow(RecordViewLogic::kRecord)->IsEnabled());
  EXPECT_FALSE(second->Toolbar()->FindWindow(RecordViewLogic::kStop)->IsEnabled());
  EXPECT_EQ(second->Logic().GetNotice(), RecordViewLogic::Notice::kCannotRecord);
  if (std::string shot = MORLUNE_RECORD_SHOT; !shot.empty()) {
    PumpEvents(std::chrono::milliseconds(200));
    shot.replace(shot.size() - 4, 4, "-notice.png");
    std::system(("import -window root '" + shot + "'").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}
