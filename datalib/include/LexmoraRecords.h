// Study records shared by the data library (which stores them) and the template library
// (which reads them while rendering). Plain records; the file codec writes them field by
// field, with zeros where the stored form has its in-memory link fields.
#pragma once

#include <cstdint>

struct _Course_Study_Record_Head;

// One study record of a course item: 80 bytes on disk.
//   0  i32 page record count   (kept as is by the library; the program's own use)
//   4  i32 remembered count    (kept as is by the library; the program's own use)
//   8  i32 key                 1-based index of the list element the record belongs to
//  12  i32 last time           seconds since 1970 of the last action
//  16  i32 learn count         number of actions
//  20  i32 status              1 remembered, 0 not remembered
//  24  link to the next record (memory only; zero on disk)
//  28  link to the item's study head (memory only; zero on disk)
//  32  48 bytes kept as they are
struct _Course_Study_Record {
  int32_t pageRecordCount;
  int32_t rememberedCount;
  int32_t key;
  int32_t lastTime;
  int32_t learnCount;
  int32_t status;
  _Course_Study_Record* next;
  _Course_Study_Record_Head* head;
  uint8_t reserved[48];
};

constexpr int kCourseStudyRecordSize = 80;

// The study summary of a course item: 396 bytes on disk, kept as they are; the library
// reads the record count (offset 4) and the remembered count (offset 12), the program
// keeps its per-day figures in the rest.
struct _Course_Study_Record_Head {
  int32_t lastVisit;        //   0
  int32_t recordCount;      //   4
  int32_t cardCount;        //   8
  int32_t rememberedCount;  //  12
  int32_t visitCount;       //  16
  uint8_t ringTail;         //  20
  uint8_t ringHead;         //  21
  uint8_t zero[2];          //  22
  int32_t seconds[30];      //  24
  int32_t dayStamp[30];     // 144
  int32_t cardCount2;       // 264
  uint8_t unused[128];      // 268
};

constexpr int kCourseStudyRecordHeadSize = 396;
static_assert(sizeof(_Course_Study_Record_Head) == kCourseStudyRecordHeadSize,
              "the study head is stored as its memory image of fixed-width fields");
