// The colour popup's table, hit test, keys and the end of a choice.
#include <gtest/gtest.h>

#include "strokeview/ColourPopupLogic.h"

namespace strokeview {
namespace {

// Cells are stored row by row, eight to a row, so (8, 3) is index 67.
Rgb CellColour(const ColourPopupLogic& p, int row, int column) {
  return p.Table()[size_t(row * kColourColumns + column)].colour;
}

TEST(ColourPalette, BaseColoursLightnessStepsAndNames) {
  const ColourTable t = BuildColourTable();
  struct Case {
    int row, column;
    Rgb colour;
    const char* name;
  } cases[] = {
      {0, 0, 0xFFFFFF, "White"},
      {0, 1, 0x000000, "Black"},
      {0, 2, 0x4696F7, "Orange"},
      {0, 3, 0x2DF0F0, "yellow"},
      {5, 0, 0x808080, "White, Darker 50%"},
      {1, 1, 0x808080, "Black, Lighter 50%"},
      {5, 1, 0x0D0D0D, "Black, Lighter 5%"},
      {1, 6, 0xCCFFCC, "Green, Lighter 80%"},
      {5, 6, 0x008000, "Green, Darker 50%"},
  };
  for (const Case& c : cases) {
    const ColourCell& cell = t[size_t(c.row * 8 + c.column)];
    EXPECT_EQ(cell.colour, c.colour) << c.name;
    EXPECT_EQ(cell.name, c.name);
  }
  // Index 26 is 3 * 8 + 2, and the orange column's shift in row 3 is -50.
  EXPECT_EQ(t[26].name, "Orange, Darker 50%");  // row 3, column 2
  // Darkening orange by 50 % halves its lightness and keeps its hue.
  const Rgb dark = t[26].colour;
  EXPECT_LT(dark & 0xFF, 0xF7u);
  EXPECT_GT(dark & 0xFF, (dark >> 16) & 0xFF);
  EXPECT_EQ(t[64].name, "Custom color 1");
  EXPECT_EQ(t[79].name, "Custom color 16");
}

TEST(ColourPalette, ArrowKeysSkipTheSeparatorAndWrap) {
  struct Case {
    Cell from;
    PopupKey key;
    Cell to;
  } cases[] = {
      {{}, PopupKey::Left, {9, 7}},         {{}, PopupKey::Right, {0, 0}},
      {{}, PopupKey::Down, {0, 0}},         {{}, PopupKey::Up, {9, 7}},
      {{2, 0}, PopupKey::Left, {2, 7}},     {{2, 7}, PopupKey::Right, {2, 0}},
      {{2, 3}, PopupKey::Right, {2, 4}},    {{0, 4}, PopupKey::Up, {9, 4}},
      {{5, 2}, PopupKey::Down, {7, 2}},     {{7, 2}, PopupKey::Up, {5, 2}},
      {{7, 0}, PopupKey::Down, {8, 0}},     {{8, 1}, PopupKey::Up, {7, 1}},
      {{9, 6}, PopupKey::Down, {0, 6}},     {{3, 3}, PopupKey::Down, {4, 3}},
  };
  for (const Case& c : cases) {
    const Cell got = MoveByArrow(c.from, c.key);
    EXPECT_EQ(got, c.to) << c.from.row << "," << c.from.column << " key " << int(c.key);
    EXPECT_NE(got.row, kSeparatorRow);
  }
}

TEST(ColourPopup, InitialColourFindsItsCellOrNone) {
  ColourPopupLogic white(0xFFFFFF, nullptr);
  EXPECT_EQ(white.Chosen(), (Cell{0, 0}));
  // 0x123456 matches no palette cell and, with no custom array, no custom cell either, since those
  // stay white.
  ColourPopupLogic odd(0x123456, nullptr);
  EXPECT_TRUE(odd.Chosen().None());
  // Nothing chosen: Left starts from the last cell.
  std::optional<Rgb> preview;
  EXPECT_EQ(odd.Key(PopupKey::Left, &preview), ColourPopupLogic::KeyResult::Moved);
  EXPECT_EQ(odd.Hovered(), (Cell{9, 7}));
  EXPECT_EQ(preview, CellColour(odd, 9, 7));
  // A custom colour of the caller is found in its cell.
  CustomColours custom;
  custom.fill(kWhite);
  custom[3] = 0x123456;
  ColourPopupLogic again(0x123456, &custom);
  // custom[3] is copied into cell 67, which is row 8, column 3.
  EXPECT_EQ(again.Chosen(), (Cell{8, 3}));
}

TEST(ColourPopup, HitTestFindsCellsCustomButtonAndSeparator) {
  ColourPopupLogic p(0, nullptr);
  p.Layout(2, 60, 15);
  // The grid's 148 wins over the 60-pixel text plus margins; the height is 180 plus three margins.
  EXPECT_EQ(p.Width(), 8 * 18 + 4);
  EXPECT_EQ(p.Height(), 10 * 18 + 6);
  EXPECT_EQ(p.HitTest(2 + 5, 2 + 5), (Cell{0, 0}));
  EXPECT_EQ(p.HitTest(2 + 18 * 3 + 1, 2 + 18 * 2 + 1), (Cell{2, 3}));
  // The point (22, 130) shifts to (20, 128), inside the "Custom..." strip; (22, 116) shifts to y =
  // 114, inside the separator strip from 113 to 119.
  EXPECT_EQ(p.HitTest(2 + 20, 2 + 2 + 18 * 7), (Cell{7, 0}));       // "Custom..."
  EXPECT_EQ(p.HitTest(2 + 20, 2 + 6 * 18 + 2 + 4), (Cell{6, 0}));  // the separator
  // (92, 167) shifts to (90, 165), which is column 5 of grid row 9; (147, 20) below shifts to
  // column 8, past the grid.
  EXPECT_EQ(p.HitTest(2 + 18 * 5, 2 + 18 * 9 + 3), (Cell{9, 5}));
  EXPECT_TRUE(p.HitTest(1, 1).None());
  EXPECT_TRUE(p.HitTest(2 + 18 * 8 + 1, 20).None());
  // A wider "Custom..." text widens the popup.
  p.Layout(2, 200, 15);
  EXPECT_EQ(p.Width(), 204);
}

TEST(ColourPopup, HoverPreviewsAndEscCancelsToTheInitialColour) {
  CustomColours custom;
  custom.fill(kWhite);
  ColourPopupLogic p(0x0000FF, &custom);
  EXPECT_EQ(p.Hover({1, 6}), CellColour(p, 1, 6));
  EXPECT_EQ(p.Hover({1, 6}), std::nullopt);  // no move, no notice
  // Over "Custom..." the preview is the initial colour, while Current keeps the last cell's
  // colour.
  EXPECT_EQ(p.Hover({7, 0}), Rgb(0x0000FF));  // over "Custom...": the initial colour
  EXPECT_EQ(p.Hover({6, 0}), std::nullopt);  // the separator previews nothing
  p.Hover({2, 2});
  EXPECT_EQ(p.Current(), CellColour(p, 2, 2));
  EXPECT_EQ(p.Key(PopupKey::Escape), ColourPopupLogic::KeyResult::Cancel);
  ASSERT_EQ(p.BeginEnd(false), ColourPopupLogic::EndStep::Finished);
  const auto out = p.Finish(false);
  EXPECT_FALSE(out.accepted);
  // Escape and BeginEnd(false) both reset the current colour, so Finish returns the initial one.
  EXPECT_EQ(out.colour, 0x0000FFu);
}

TEST(ColourPopup, EnterAcceptsAndTheSeparatorStaysOpen) {
  ColourPopupLogic p(0xFFFFFF, nullptr);
  p.Hover({6, 0});
  EXPECT_EQ(p.BeginEnd(true), ColourPopupLogic::EndStep::StayOpen);
  // Down steps row 6 to 7, then 7 to 8; with no custom array, cell (8, 0) is white.
  p.Key(PopupKey::Down);  // from the separator to "Custom..."
  p.Key(PopupKey::Down);
  EXPECT_EQ(p.Hovered(), (Cell{8, 0}));
  EXPECT_EQ(p.Key(PopupKey::Enter), ColourPopupLogic::KeyResult::Accept);
  ASSERT_EQ(p.BeginEnd(true), ColourPopupLogic::EndStep::Finished);
  const auto out = p.Finish(true);
  EXPECT_TRUE(out.accepted);
  EXPECT_EQ(out.colour, CellColour(p, 8, 0));
  EXPECT_EQ(out.chosen, (Cell{8, 0}));
}

TEST(ColourPopup, CustomColoursFillTheFirstWhiteCellThenCell64) {
  CustomColours custom;
  custom.fill(kWhite);
  // Each round's popup reads the array that the last Finish wrote back. Rounds 0 to 15 fill cells
  // 64 to 79 in turn; rounds 16 and 17 find no white cell, so both write cell 64, leaving 0x111.
  for (int round = 0; round < 18; ++round) {
    ColourPopupLogic p(0, &custom);
    p.Hover({7, 0});
    ASSERT_EQ(p.BeginEnd(true), ColourPopupLogic::EndStep::AskCustomColour);
    p.CustomColourChosen(Rgb(0x100 + round));
    const auto out = p.Finish(true);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(out.colour, Rgb(0x100 + round));
  }
  // Sixteen fill the cells in order; with none white left, cell 64 takes the rest.
  EXPECT_EQ(custom[0], 0x111u);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(custom[size_t(i)], Rgb(0x100 + i)) << i;
  // A cancelled dialog still accepts, with the current colour.
  ColourPopupLogic p(0x42, &custom);
  p.Hover({7, 0});
  ASSERT_EQ(p.BeginEnd(true), ColourPopupLogic::EndStep::AskCustomColour);
  p.CustomColourChosen(std::nullopt);
  const auto out = p.Finish(true);
  EXPECT_TRUE(out.accepted);
  EXPECT_EQ(out.colour, 0x42u);
}

}  // namespace
}  // namespace strokeview
