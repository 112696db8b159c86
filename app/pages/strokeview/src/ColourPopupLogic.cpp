/*
 * Builds the popup's 80-cell table from eight base colours shifted in HSL lightness, then keeps
 * one popup's state: the initial, current (previewed) and chosen colours, the hovered and chosen
 * cells, and the geometry from Layout. Hover and Key move the hover and update the current colour.
 * A choice ends with BeginEnd, then CustomColourChosen when BeginEnd asks for a colour, then
 * Finish. The constructor copies the caller's custom colours into cells 64 to 79 and Finish copies
 * them back, so colours picked in one popup appear in the next.
 */
#include "strokeview/ColourPopupLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strokeview {

namespace {

// The base colours in column order (their names are ColourNames::bases).
struct Base {
  Rgb colour;
  int percent[6];
};
const Base kBases[kColourColumns] = {
    {0xFFFFFF, {0, -5, -15, -25, -35, -50}}, {0x000000, {0, 50, 35, 25, 15, 5}},
    {0x4696F7, {0, -10, -25, -50, -75, -90}}, {0x2DF0F0, {0, 80, 60, 40, -25, -50}},
    {0xBD814F, {0, 80, 60, 40, -25, -50}},   {0x4D50C0, {0, 80, 60, 40, -25, -50}},
    {0x00FF00, {0, 80, 60, 40, -25, -50}},   {0xA26480, {0, 80, 60, 40, -25, -50}},
};

// The usual HSL-to-RGB step for one channel: t is the hue shifted a third forward for red,
// unshifted for green, or a third back for blue, wrapped into 0 to 1.
double HueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

int ToByte(double v) { return std::clamp(int(std::lround(v * 255)), 0, 255); }

}  // namespace

Rgb AdjustLightness(Rgb base, int percent) {
  if (percent == 0) return base;
  const double r = (base & 0xFF) / 255.0, g = ((base >> 8) & 0xFF) / 255.0, b = ((base >> 16) & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double h = 0, s = 0, l = (mx + mn) / 2;
  if (mx > mn) {
    const double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  // A positive percent moves lightness that share of the way to 1, and a negative one scales it
  // down. For example, green 0x00FF00 has l = 0.5, s = 1 and h = 1/3; +80 gives l = 0.9, q = 1 and
  // p = 0.8, so red and blue come out 0xCC and green 0xFF, giving 0xCCFFCC.
  l = percent > 0 ? l + (1 - l) * percent / 100.0 : l * (1 + percent / 100.0);
  double r2 = l, g2 = l, b2 = l;
  if (s > 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    r2 = HueToChannel(p, q, h + 1.0 / 3);
    g2 = HueToChannel(p, q, h);
    b2 = HueToChannel(p, q, h - 1.0 / 3);
  }
  return Rgb(ToByte(r2)) | Rgb(ToByte(g2)) << 8 | Rgb(ToByte(b2)) << 16;
}

ColourNames ColourNamesFrom(const std::function<std::string(int id)>& text) {
  ColourNames names;
  // The pointers follow the order of kColourNameTextIds, so entry i receives the text of id i; the
  // static_assert keeps both lists the same length.
  std::string* fields[] = {&names.bases[0], &names.bases[1], &names.bases[2], &names.bases[3], &names.bases[4],
                           &names.bases[5], &names.bases[6], &names.bases[7], &names.lighter, &names.darker,
                           &names.custom, &names.customButton, &names.customTip, &names.ok, &names.cancel};
  static_assert(std::size(fields) == std::size(kColourNameTextIds));
  if (!text) return names;
  for (size_t i = 0; i < std::size(fields); ++i) {
    std::string shown = text(kColourNameTextIds[i]);
    if (!shown.empty()) *fields[i] = std::move(shown);
  }
  return names;
}

ColourTable BuildColourTable(const ColourNames& names) {
  ColourTable table;
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < kColourColumns; ++column) {
      const Base& base = kBases[column];
      const int p = base.percent[row];
      ColourCell& cell = table[size_t(row * kColourColumns + column)];
      cell.colour = AdjustLightness(base.colour, p);
      cell.name = names.bases[size_t(column)];
      // Only a non-zero shift gets a suffix; percent -50 in the orange column gives "Orange,
      // Darker 50%".
      if (p != 0) cell.name += ", " + (p > 0 ? names.lighter : names.darker) + " " + std::to_string(p > 0 ? p : -p) + "%";
    }
  }
  for (int i = 0; i < kCustomColourCount; ++i) {
    table[size_t(kFirstCustomCell + i)] = {kWhite, names.custom + " " + std::to_string(i + 1)};
  }
  return table;
}

bool IsColourRow(int row) { return (row >= 0 && row <= 5) || row == 8 || row == 9; }

Cell MoveByArrow(Cell from, PopupKey key) {
  Cell c = from;
  switch (key) {
    case PopupKey::Left:
      if (c.None()) return {9, 7};
      c.column = c.column == 0 ? 7 : c.column - 1;
      return c;
    case PopupKey::Right:
      if (c.None()) return {0, 0};
      c.column = c.column == 7 ? 0 : c.column + 1;
      return c;
    case PopupKey::Up:
      // From nothing the way up starts at the bottom, as Left does.
      if (c.None()) return {9, 7};
      // Up wraps row 0 to row 9 and jumps from "Custom..." over the separator to row 5; from row 8
      // it lands on "Custom...".
      c.row = c.row == 0 ? 9 : c.row == kCustomRow ? 5 : c.row - 1;
      return c;
    case PopupKey::Down:
      if (c.None()) return {0, 0};
      // Down mirrors Up: row 5 skips to "Custom...", row 9 wraps to 0, and rows 6 and 7 step to
      // the next row.
      c.row = c.row == 5 ? kCustomRow : c.row >= 9 ? 0 : c.row + 1;
      return c;
    default: return c;
  }
}

ColourPopupLogic::ColourPopupLogic(Rgb initial, CustomColours* custom, ColourNames names)
    : names_(std::move(names)), table_(BuildColourTable(names_)), custom_(custom), initial_(initial), current_(initial) {
  if (custom) {
    for (int i = 0; i < kCustomColourCount; ++i) table_[size_t(kFirstCustomCell + i)].colour = (*custom)[size_t(i)];
  }
  // The first matching cell in table order wins, so white finds (0, 0) before any white custom
  // cell; with no match the chosen cell stays none.
  for (int i = 0; i < kColourCells; ++i) {
    if (IsColourRow(i / kColourColumns) && table_[size_t(i)].colour == initial) {
      chosen_ = {i / kColourColumns, i % kColourColumns};
      break;
    }
  }
  Layout(2, 0, 0);
}

void ColourPopupLogic::Layout(int margin, int textWidth, int textHeight) {
  margin_ = std::max(0, margin);
  cellSize_ = kCellSize;
  // A margin above 5 leaves less than 5 pixels inside an 18-pixel cell, so the cell grows to 2 *
  // margin + 7 (19 for margin 6).
  if (cellSize_ - 2 * (margin_ + 1) < 5) cellSize_ = 2 * margin_ + 7;
  width_ = std::max(kColourColumns * cellSize_ + 2 * margin_, textWidth + 2 * margin_);
  height_ = kColourRows * cellSize_ + 3 * margin_;
  // With margin 2 and text height 15, the "Custom..." strip spans y 120 to 143 and the separator
  // strip spans 113 to 119.
  customRect_ = {margin_, margin_ + 7 * cellSize_ - 8, width_ - margin_,
                 margin_ + 7 * cellSize_ + textHeight + 2 * margin_ - 4};
  separatorRect_ = {margin_, 6 * cellSize_ + margin_ + 3, width_ - margin_, 6 * cellSize_ + 9 + margin_};
}

PopupRect ColourPopupLogic::CellRect(Cell cell) const {
  const int left = margin_ + cell.column * cellSize_, top = 2 * margin_ + cell.row * cellSize_;
  return {left, top, left + cellSize_, top + cellSize_};
}

Cell ColourPopupLogic::HitTest(int x, int y) const {
  const int cx = x - margin_, cy = y - margin_;
  // The strips are tested against the point shifted by the margin, and before the grid, so they
  // win over the rows they overlap.
  if (customRect_.Contains(cx, cy)) return {kCustomRow, 0};
  if (separatorRect_.Contains(cx, cy)) return {kSeparatorRow, 0};
  // Integer division truncates towards zero, so without this check cy = -5 would give row 0.
  if (cx < 0 || cy < 0) return {};
  const int row = cy / cellSize_, column = cx / cellSize_;
  if (row < kColourRows && row != kSeparatorRow && column < kColourColumns) return {row, column};
  return {};
}

std::optional<Rgb> ColourPopupLogic::Hover(Cell target) {
  if (target == hovered_) return std::nullopt;
  hovered_ = target;
  if (target.None()) return std::nullopt;
  // Over "Custom..." the preview is the initial colour, but current_ keeps the last cell's colour.
  if (target.row == kCustomRow) return initial_;
  if (!IsColourRow(target.row)) return std::nullopt;
  current_ = table_[size_t(target.row * kColourColumns + target.column)].colour;
  return current_;
}

ColourPopupLogic::KeyResult ColourPopupLogic::Key(PopupKey key, std::optional<Rgb>* preview) {
  switch (key) {
    case PopupKey::Enter: return KeyResult::Accept;
    case PopupKey::Escape:
      current_ = initial_;
      return KeyResult::Cancel;
    default: {
      const Cell from = hovered_.None() ? chosen_ : hovered_;
      std::optional<Rgb> shown = Hover(MoveByArrow(from, key));
      if (preview) *preview = shown;
      return KeyResult::Moved;
    }
  }
}

ColourPopupLogic::EndStep ColourPopupLogic::BeginEnd(bool accept) {
  if (!accept) {
    current_ = initial_;
    return EndStep::Finished;
  }
  if (hovered_.row == kSeparatorRow) return EndStep::StayOpen;
  if (hovered_.row == kCustomRow) return EndStep::AskCustomColour;
  return EndStep::Finished;
}

void ColourPopupLogic::CustomColourChosen(std::optional<Rgb> colour) {
  if (!colour) return;
  current_ = *colour & 0xFFFFFF;
  int slot = kFirstCustomCell;
  // Only cells 64 to 79 are scanned; slot stays 64 when none is white, so a seventeenth colour
  // overwrites the first.
  for (int i = kFirstCustomCell; i < kColourCells; ++i) {
    if ((table_[size_t(i)].colour & 0xFFFFFF) == kWhite) {
      slot = i;
      break;
    }
  }
  table_[size_t(slot)].colour = current_;
}

ColourPopupLogic::Outcome ColourPopupLogic::Finish(bool accepted) {
  if (!accepted) current_ = initial_;
  chosen_ = hovered_;
  // The custom cells go back whether or not the choice was accepted.
  if (custom_) {
    for (int i = 0; i < kCustomColourCount; ++i) (*custom_)[size_t(i)] = table_[size_t(kFirstCustomCell + i)].colour;
  }
  return {accepted, current_, chosen_};
}

}  // namespace strokeview
