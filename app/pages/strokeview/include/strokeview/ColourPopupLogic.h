// The colour popup without its window: the table of 80 cells (48 palette colours in six
// lightness steps of eight base colours, a separator row, the "Custom..." row and 16
// custom colours), where a point falls, the arrow keys, the hover and the end of a choice.
// Colours are RGB values 0x00BBGGRR. The wx popup `CXColourPopup` paints and forwards.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace strokeview {

using Rgb = uint32_t;

constexpr int kColourRows = 10;
constexpr int kColourColumns = 8;
constexpr int kColourCells = kColourRows * kColourColumns;
constexpr int kSeparatorRow = 6;
constexpr int kCustomRow = 7;
constexpr int kFirstCustomCell = 64;
constexpr int kCustomColourCount = 16;
constexpr Rgb kWhite = 0xFFFFFF;

using CustomColours = std::array<Rgb, kCustomColourCount>;

struct ColourCell {
  Rgb colour = 0;
  std::string name;
};
using ColourTable = std::array<ColourCell, kColourCells>;

// Base colour `base` with its HSL lightness moved by `percent` (towards white for p > 0,
// towards black for p < 0).
Rgb AdjustLightness(Rgb base, int percent);

// The texts of the popup (UTF-8): the eight base colours' names, the words of the lighter
// and the darker steps ("Orange, Darker 50%"), the custom cells' name (followed by their
// number; also the caption of the custom colour's dialog), the "Custom..." button and its
// tip, and the dialog's OK and Cancel. The defaults are the English texts.
struct ColourNames {
  std::array<std::string, kColourColumns> bases{"White", "Black", "Orange", "yellow", "Blue", "Red", "Green", "Purple"};
  std::string lighter = "Lighter";
  std::string darker = "Darker";
  std::string custom = "Custom color";
  std::string customButton = "Custom...";
  std::string customTip = "Selects a custom color";
  std::string ok = "OK";
  std::string cancel = "Cancel";
};
// Interface text ids of these texts in their order (the base colours first).
constexpr int kColourNameTextIds[kColourColumns + 7] = {0x10e250, 0x10e251, 0x10e252, 0x10e253, 0x10e254,
                                                        0x10e255, 0x10e256, 0x10e257, 0x10e258, 0x10e259,
                                                        0x10e25a, 0x10e25b, 0x10e25c, 0x10004d, 0x10004e};
// The names from `text` (a text by interface id, UTF-8); an empty text keeps the default.
ColourNames ColourNamesFrom(const std::function<std::string(int id)>& text);

// The palette (rows 0 to 5) and the names of the custom cells; custom colours white.
ColourTable BuildColourTable(const ColourNames& names = {});

struct Cell {
  int row = -1;
  int column = -1;
  bool None() const { return row < 0 || column < 0; }
  bool operator==(const Cell&) const = default;
};
bool IsColourRow(int row);

enum class PopupKey { Enter, Escape, Left, Right, Up, Down };
// The cell an arrow key leads to from `from` (none: nothing hovered or chosen). The
// separator row is never a target; Down from row 5 lands on "Custom...", Up from it on
// row 5.
Cell MoveByArrow(Cell from, PopupKey key);

struct PopupRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class ColourPopupLogic {
 public:
  static constexpr int kCellSize = 18;

  // `custom`, when given, fills cells 64 to 79 and receives them back at the end.
  ColourPopupLogic(Rgb initial, CustomColours* custom, ColourNames names = {});

  // Sizes for the system's edge width and the size of the "Custom..." text.
  void Layout(int margin, int textWidth, int textHeight);
  int Margin() const { return margin_; }
  int CellSize() const { return cellSize_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const PopupRect& CustomRect() const { return customRect_; }
  const PopupRect& SeparatorRect() const { return separatorRect_; }
  PopupRect CellRect(Cell cell) const;

  // The target under the client point (x, y): a colour cell, (7, 0) over "Custom...",
  // (6, 0) over the separator, or none.
  Cell HitTest(int x, int y) const;

  // The hover moves to `target` when it differs. Returns the colour to preview (the
  // owner's "colour changed"), if any.
  std::optional<Rgb> Hover(Cell target);

  enum class KeyResult { Unhandled, Moved, Accept, Cancel };
  // Enter and Esc end the choice; arrows move the hover (the preview, if any, in
  // `preview`).
  KeyResult Key(PopupKey key, std::optional<Rgb>* preview = nullptr);

  enum class EndStep { StayOpen, AskCustomColour, Finished };
  // Starts ending the choice: a cancellation restores the initial colour; an acceptance
  // on the separator stays open; on "Custom..." the caller asks for a colour and passes
  // it to CustomColourChosen before Finish.
  EndStep BeginEnd(bool accept);
  // The colour dialog's answer (none: cancelled, the current colour stays). A chosen
  // colour goes to the first white custom cell, or to cell 64 when none is white.
  void CustomColourChosen(std::optional<Rgb> colour);
  struct Outcome {
    bool accepted = false;
    Rgb colour = 0;
    Cell chosen;
  };
  // Ends the choice: the hovered cell becomes the chosen one and the custom colours go
  // back to the caller.
  Outcome Finish(bool accepted);

  Rgb Initial() const { return initial_; }
  Rgb Current() const { return current_; }
  Cell Hovered() const { return hovered_; }
  Cell Chosen() const { return chosen_; }
  const ColourTable& Table() const { return table_; }
  const ColourNames& Names() const { return names_; }

 private:
  ColourNames names_;
  ColourTable table_;
  CustomColours* custom_ = nullptr;
  Rgb initial_ = 0;
  Rgb current_ = 0;
  Cell hovered_;
  Cell chosen_;
  int margin_ = 2;
  int cellSize_ = kCellSize;
  int width_ = 0;
  int height_ = 0;
  PopupRect customRect_;
  PopupRect separatorRect_;
};

}  // namespace strokeview
