/*
 * Turns an update entry into the text cells of its table row, and works out the rectangle of the
 * progress bar drawn inside a progress cell. A progress cell is recognised only by its trailing
 * '%'. ProgressBar reads the percentage back from that same text, so the format written by
 * ProgressText and the parsing done by ProgressBar must agree.
 */
#include "updatelogic/ProgressCells.h"

#include <cmath>
#include <cwchar>

#include "platform/SafeFormat.h"
#include "shellcommon/net/DownloadHelpers.h"
#include "updatelogic/UpdateSession.h"

namespace update {

std::wstring ProgressText(const UpdateFileEntry& entry) {
  // A release package or a completed entry shows 100% whatever its byte counts say; without a
  // known total the cell shows 0.
  if (entry.state == kStateReleasePackage || entry.state == kStateComplete) return L"100%";
  if (entry.totalBytes <= 0) return L"0 %";
  // For example, 512 of 2048 bytes gives 25, shown as "25 %".
  float share = float(entry.downloadedBytes) / float(entry.totalBytes) * 100.0f;
  return platform::FormatWide(L"%.0f %%", double(share));
}

std::wstring SpeedText(double bytesPerSecond) { return FormatByteSize(bytesPerSecond) + L"/S"; }

std::wstring SizeText(const UpdateFileEntry& entry) {
  // Before the download reports a total, the size from the list is shown.
  return FormatByteSize(entry.totalBytes > 0 ? entry.totalBytes : entry.fileSize);
}

std::wstring KindText(const UpdateFileEntry& entry) { return entry.kind == 1 ? L"Course" : L"System"; }

std::array<std::wstring, kColumnCount> RowCells(const UpdateFileEntry& entry) {
  return {std::to_wstring(entry.number), entry.localName, SizeText(entry), KindText(entry), ProgressText(entry),
          StateText(entry.state), entry.speed > 0 ? SpeedText(entry.speed) : L""};
}

bool IsProgressCell(std::wstring_view text) { return !text.empty() && text.back() == L'%'; }

BarGeometry ProgressBar(std::wstring_view text, int cellX, int cellY, int cellWidth, int cellHeight) {
  // The bar is inset 3 pixels on the left and right and 2 pixels on the top and bottom; cells too
  // small for that get zero width or height.
  BarGeometry bar{cellX + 3, cellY + 2, cellWidth - 6, cellHeight - 4, 0};
  if (bar.width < 0) bar.width = 0;
  if (bar.height < 0) bar.height = 0;
  std::wstring number(text);
  double value = std::wcstod(number.c_str(), nullptr);
  // The negated test also turns NaN into 0. For example, "25 %" in a bar 94 pixels wide gives
  // lround(23.5), so 24 filled pixels.
  if (!(value > 0)) value = 0;
  if (value > 100) value = 100;
  bar.filled = int(std::lround(value * bar.width / 100.0));
  return bar;
}

}  // namespace update
