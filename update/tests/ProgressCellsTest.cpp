/*
 * Checks the texts of one row of the download list and the bar drawn in its progress cell:
 * RowCells gives one string per column, indexed by the kColumn constants, and ProgressBar sizes
 * the bar from a progress cell's text.
 */
#include <gtest/gtest.h>

#include "updatelogic/ProgressCells.h"
#include "updatelogic/UpdateSession.h"

using namespace update;

TEST(ProgressCells, Texts) {
  // Zero-initialised, so the state and byte counts start at zero and the row reads as waiting.
  UpdateFileEntry e{};
  e.number = 3;
  wcscpy(e.localName, L"lesson.pkg");
  e.fileSize = 2048;
  e.kind = 1;
  auto cells = RowCells(e);
  EXPECT_EQ(cells[kColumnNo], L"3");
  EXPECT_EQ(cells[kColumnFileName], L"lesson.pkg");
  EXPECT_EQ(cells[kColumnFileSize], L"2.0 K");  // announced until the server tells
  EXPECT_EQ(cells[kColumnFileType], L"Course");
  EXPECT_EQ(cells[kColumnProgress], L"0 %");
  EXPECT_EQ(cells[kColumnStatus], L"wait");
  EXPECT_EQ(cells[kColumnSpeed], L"");

  e.state = kStateDownloading;
  e.totalBytes = 1000;
  e.downloadedBytes = 456;
  e.speed = 512;
  cells = RowCells(e);
  // 456 of 1000 bytes is 45.6 percent, shown rounded to 46; the size now comes from totalBytes.
  EXPECT_EQ(cells[kColumnProgress], L"46 %");
  EXPECT_EQ(cells[kColumnFileSize], L"1000 b");
  EXPECT_EQ(cells[kColumnStatus], L"Downloading");
  EXPECT_EQ(cells[kColumnSpeed], L"512 b/S");
  // 12800 bytes per second over 1024 gives 12.5.
  EXPECT_EQ(SpeedText(12800), L"12.5 K/S");

  e.state = kStateReleasePackage;
  EXPECT_EQ(ProgressText(e), L"100%");
  e.kind = 2;
  EXPECT_EQ(KindText(e), L"System");
  const std::pair<int32_t, const wchar_t*> states[] = {{5, L"Failed"}, {6, L"File Verify Error"}, {4, L"Complete"},
                                                        {7, L"Error"}, {42, L"Error"}};
  // A state outside the named ones, as 7 or 42, reads "Error".
  for (auto [state, text] : states) EXPECT_STREQ(StateText(state), text);
}

TEST(ProgressCells, BarGeometry) {
  EXPECT_TRUE(IsProgressCell(L"45 %"));
  EXPECT_TRUE(IsProgressCell(L"100%"));
  EXPECT_FALSE(IsProgressCell(L"Complete"));
  EXPECT_FALSE(IsProgressCell(L""));
  // A 90-pixel column: 84 pixels of bar after the insets and the frame, 38 of them filled.
  BarGeometry bar = ProgressBar(L"45 %", 0, 0, 90, kProgressRowHeight);
  EXPECT_EQ(bar.width, 84);
  // 45 percent of 84 is 37.8, rounded to 38.
  EXPECT_EQ(bar.filled, 38);
  EXPECT_EQ(bar.x, 3);
  EXPECT_EQ(ProgressBar(L"100%", 0, 0, 90, 16).filled, 84);
  EXPECT_EQ(ProgressBar(L"0 %", 0, 0, 90, 16).filled, 0);
  // Above 100 percent the bar fills no more than its width.
  EXPECT_EQ(ProgressBar(L"250%", 0, 0, 90, 16).filled, 84);
  EXPECT_EQ(ProgressBar(L"50 %", 0, 0, 4, 16).filled, 0);
  EXPECT_EQ(kProgressColumns[kColumnProgress].width, 90);
}
