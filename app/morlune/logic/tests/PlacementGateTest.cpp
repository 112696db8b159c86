#include "framelogic/PlacementGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs every task the gate hands out, as the window does once it opened.
void RunHeld(PlacementGate& gate) {
  while (PlacementGate::Task task = gate.TakeNext()) task();
}

}  // namespace

// What the toolkit told of the main window between its show and the window manager's
// last answer (a run under openbox that asked for 885x650), then the restore of a window
// that started minimised, which openbox animates: the gate opens on the last look only,
// and what it held runs then, in order.
TEST(PlacementGateTest, OpensOnceSettledAtTheSizeAskedWithThePageLoaded) {
  PlacementGate gate;
  gate.AskSize(885, 650);
  std::vector<std::string> ran;
  EXPECT_TRUE(gate.Hold([&] { ran.push_back("first"); }));
  EXPECT_TRUE(gate.Hold([&] { ran.push_back("second"); }));
  struct Step {
    PlacementGate::Window window;
    int64_t now;
    bool opens;
  };
  using W = PlacementGate::Window;
  const Step steps[] = {
      {W{.shown = false, .upAtMs = -1, .pageLoaded = true, .changedAtMs = 0, .width = 885, .height = 650}, 300, false},
      // Shown: the size asked for, at the place asked for, before the window manager
      // placed it.
      {W{.shown = true, .upAtMs = -1, .pageLoaded = true, .changedAtMs = 0, .width = 885, .height = 650}, 300, false},
      {W{.shown = true, .upAtMs = -1, .pageLoaded = true, .changedAtMs = 310, .width = 4, .height = 26}, 600, false},
      // Mapped: the toolkit's passing sizes.
      {W{.shown = true, .upAtMs = 620, .pageLoaded = true, .changedAtMs = 310, .width = 4, .height = 26}, 900, false},
      {W{.shown = true, .upAtMs = 620, .pageLoaded = true, .changedAtMs = 650, .width = 800, .height = 600}, 900,
       false},
      // The size asked for, not held long enough yet.
      {W{.shown = true, .upAtMs = 620, .pageLoaded = true, .changedAtMs = 700, .width = 885, .height = 650},
       700 + PlacementGate::kQuietMs - 1, false},
      // Minimised before it opened: it waits for the learner.
      {W{.shown = true, .upAtMs = 620, .minimised = true, .pageLoaded = true, .changedAtMs = 700, .width = 885,
         .height = 650},
       10'000, false},
      // Brought up again: openbox's animation passes the size asked for on its way.
      {W{.shown = true, .upAtMs = 20'000, .pageLoaded = false, .changedAtMs = 20'000, .width = 885, .height = 650},
       20'000 + PlacementGate::kQuietMs, false},
      {W{.shown = true, .upAtMs = 20'000, .pageLoaded = true, .changedAtMs = 20'016, .width = 885, .height = 650},
       20'030, false},
      {W{.shown = true, .upAtMs = 20'000, .pageLoaded = true, .changedAtMs = 20'050, .width = 885, .height = 650},
       20'050 + PlacementGate::kQuietMs, true},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(gate.Look(step.window, step.now), step.opens)
        << step.window.width << "x" << step.window.height << " at " << step.now;
    EXPECT_TRUE(ran.empty());
  }
  EXPECT_TRUE(gate.IsOpen());
  EXPECT_FALSE(gate.OpenedOnPatience());
  RunHeld(gate);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  // Open for good: a later task runs at once (the caller's), whatever the window does
  // now (the learner moves, sizes and minimises it).
  EXPECT_FALSE(gate.Hold([&] { ran.push_back("late"); }));
  EXPECT_FALSE(gate.Look(W{.shown = true, .upAtMs = 620, .minimised = true, .width = 900, .height = 700}, 30'000));
  EXPECT_TRUE(gate.IsOpen());
  EXPECT_EQ(gate.Held(), 0u);
}

// A window manager that gives another size (or a page that never loads) opens the gate
// once its patience after the window came up has run out; a window never mapped keeps it
// shut.
TEST(PlacementGateTest, PatienceCountsFromTheWindowComingUp) {
  PlacementGate gate;
  gate.AskSize(885, 650);
  ASSERT_TRUE(gate.Hold([] {}));
  const PlacementGate::Window unmapped{.shown = true, .upAtMs = -1, .pageLoaded = true, .width = 885, .height = 650};
  EXPECT_FALSE(gate.Look(unmapped, 1'000'000));
  const PlacementGate::Window tiled{.shown = true, .upAtMs = 5000, .pageLoaded = true, .width = 640, .height = 800};
  EXPECT_FALSE(gate.Look(tiled, 5000));
  EXPECT_FALSE(gate.Look(tiled, 5000 + PlacementGate::kPatienceMs - 1));
  EXPECT_TRUE(gate.Look(tiled, 5000 + PlacementGate::kPatienceMs));
  EXPECT_TRUE(gate.OpenedOnPatience());
  EXPECT_TRUE(gate.TakeNext());

  PlacementGate noPage;
  noPage.AskSize(885, 650);
  const PlacementGate::Window blank{.shown = true, .upAtMs = 0, .pageLoaded = false, .width = 885, .height = 650};
  EXPECT_FALSE(noPage.Look(blank, PlacementGate::kPatienceMs - 1));
  EXPECT_TRUE(noPage.Look(blank, PlacementGate::kPatienceMs));
}

// The window's close drops what is held and everything after it, also when it starts
// while a task the gate handed out runs (a box's event loop), and also before the gate
// ever opened.
TEST(PlacementGateTest, TheCloseDropsWhatIsHeld) {
  const PlacementGate::Window placed{.shown = true, .upAtMs = 0, .pageLoaded = true, .width = 885, .height = 650};
  {
    PlacementGate gate;
    gate.AskSize(885, 650);
    int ran = 0;
    gate.Hold([&] { ++ran; });
    gate.Hold([&] { ++ran; });
    EXPECT_EQ(gate.Close(), 2u);
    EXPECT_TRUE(gate.IsClosed());
    EXPECT_FALSE(gate.Look(placed, 10));
    EXPECT_FALSE(gate.IsOpen());
    EXPECT_FALSE(gate.Hold([&] { ++ran; }));
    EXPECT_EQ(gate.Held(), 0u);
    RunHeld(gate);
    EXPECT_EQ(ran, 0);
  }
  {
    PlacementGate gate;
    gate.AskSize(885, 650);
    std::vector<int> ran;
    gate.Hold([&] {
      ran.push_back(1);
      gate.Close();
    });
    gate.Hold([&] { ran.push_back(2); });
    ASSERT_TRUE(gate.Look(placed, 10));
    RunHeld(gate);
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_FALSE(gate.TakeNext());
  }
}
