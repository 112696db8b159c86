// The texts of the update dialog's progress list and how a progress cell is drawn: every
// cell whose text ends in "%" is a bar filled by the number it starts with.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shellcommon/UpdateList.h"

namespace update {

enum ProgressColumn { kColumnNo, kColumnFileName, kColumnFileSize, kColumnFileType, kColumnProgress, kColumnStatus,
                      kColumnSpeed, kColumnCount };

struct ColumnSpec {
  const wchar_t* heading;
  int width;     // pixels
  bool centred;  // else left-aligned
};
inline constexpr std::array<ColumnSpec, kColumnCount> kProgressColumns = {{
    {L"No", 25, true}, {L"File Name", 160, false}, {L"File Size", 60, true}, {L"File Type", 60, true},
    {L"Progress", 90, true}, {L"Status", 90, true}, {L"Speed", 50, true}}};
inline constexpr int kProgressRowHeight = 16;

// "100%" for a package in "Release package" or later installed; else the downloaded share
// without decimals followed by " %" ("0 %" until the size is known).
std::wstring ProgressText(const UpdateFileEntry& entry);
// The byte size with its unit followed by "/S" ("512 b/S", "12.5 K/S").
std::wstring SpeedText(double bytesPerSecond);
// The size the server reported, or the announced size until it does.
std::wstring SizeText(const UpdateFileEntry& entry);
// "System" for kinds 0 and 2, "Course" for 1.
std::wstring KindText(const UpdateFileEntry& entry);
// All seven cells of an entry's row.
std::array<std::wstring, kColumnCount> RowCells(const UpdateFileEntry& entry);

bool IsProgressCell(std::wstring_view text);

// The bar inside a cell: the area left after the 2-pixel side and 1-pixel top and bottom
// insets and the 1-pixel frame, and how much of it is filled.
struct BarGeometry {
  int x, y, width, height;
  int filled;
};
BarGeometry ProgressBar(std::wstring_view text, int cellX, int cellY, int cellWidth, int cellHeight);

}  // namespace update
