// Importing a package entity that unpacks large never asks for a block of memory the size
// of the entity: it is inflated and written a piece at a time. The test's own operator
// new records the largest block asked for (this test has its own executable for that).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "DataFile.h"
#include "Lexmora.h"
#include "TempFolder.h"

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

void* Allocate(size_t size) {
  if (g_watching.load(std::memory_order_relaxed)) {
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  return std::malloc(size ? size : 1);
}

// Kept out of line: inlined where a delete meets the new whose block it gives back, its free
// is taken by g++ for a mismatch with that new (this file's new is malloc).
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

TEST(EntityMemory, LargeEntityIsImportedInPieces) {
  TempFolder source, target;
  // A data file of 16 MiB: a head, then bytes that compress well.
  constexpr size_t kSize = (size_t(16) << 20) + 13;
  std::vector<uint8_t> bytes(kSize);
  for (size_t i = 0; i < kSize; ++i) bytes[i] = uint8_t((i / 4096) * 7);
  platform::ByteWriter head;
  lexmora::WriteHead(head, lexmora::MakeHead(FILE_TYPE_ACCEPTED, 0, false));
  std::copy(head.Bytes().begin(), head.Bytes().end(), bytes.begin());
  WriteBytes(source.Path() / "large.dat", bytes);
  std::string path = (source.Path() / "large.pkg").string();
  for (unsigned flags : {kEntityCompressed | kEntityEnciphered | kEntityEncipheredAfterCompression,
                         kEntityCompressed | kEntityEnciphered}) {
    {
      CLexmora writer;
      ASSERT_EQ(writer.CreateDicPackage(), 1);
      ASSERT_EQ(writer.DJDicItem((source.Path() / "large.dat").c_str(), nullptr, flags), 1);
      ASSERT_EQ(writer.BCDicPackage(path.c_str(), 1), 1);
    }
    CZYDicFileManage store;
    store.SetCurrentPath(target.Wide().c_str());
    g_largest = 0;
    g_watching = true;
    std::wstring wide(path.begin(), path.end());
    int imported = store.OpenFile(wide.c_str(), FILE_TYPE_PACKAGE, -1);
    g_watching = false;
    ASSERT_EQ(imported, 1) << store.GetLastError();
    EXPECT_LT(g_largest.load(), size_t(4) << 20) << flags;

    const _Dic_File_Type& entry = store.GetManageFile()->entries.back();
    std::vector<uint8_t> copy = ReadBytes(target.Data() / entry.localName);
    ASSERT_EQ(copy.size(), kSize);
    EXPECT_EQ(copy[4], 1);
    copy[4] = 0;
    std::fill(copy.begin() + 8, copy.begin() + 12, 0);
    EXPECT_TRUE(copy == bytes) << flags;
  }
}

}  // namespace
