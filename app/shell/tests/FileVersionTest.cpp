/*
 * Embeds a version block in the test binary with MORLUNE_VERSION_BLOCK, then checks that
 * GetFileVersionString reads the numbers, product name and description back from the running
 * executable. A file without a block and a null path leave the record zeroed.
 */
#include "shellcommon/FileVersion.h"

#include <gtest/gtest.h>

#include "platform/ProgramFolder.h"

MORLUNE_VERSION_BLOCK("1.2.3.4", "Morlune", "version reader test");

TEST(FileVersion, ReadsOurOwnBlockAndNothingFromOtherFiles) {
  FileVersionRecord record;
  std::wstring self = platform::ExecutablePath().wstring();
  GetFileVersionString(self.c_str(), record);
  EXPECT_EQ(record.fileVersion[0], 1);
  EXPECT_EQ(record.fileVersion[3], 4);
  EXPECT_EQ(std::wstring(record.productName), L"Morlune");
  EXPECT_EQ(std::wstring(record.fileDescription), L"version reader test");
  EXPECT_FALSE(record.block.empty());

  // The record is reused from the first read, so these zeros show that a failed read clears the
  // values it held.
  GetFileVersionString(L"/etc/hostname", record);
  EXPECT_EQ(record.fileVersion[0], 0);
  EXPECT_EQ(std::wstring(record.productName), L"");
  GetFileVersionString(nullptr, record);
  EXPECT_EQ(ReadFileVersionInfo(record), 0);
}
