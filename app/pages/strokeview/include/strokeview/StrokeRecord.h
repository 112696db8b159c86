// The direction digits of a character's stroke record in the data library's file store
// (one digit per stroke, in writing order), as the stroke controls take them.
#pragma once

#include <string>

class CZYDicFileManage;

namespace strokeview {

// Empty when the character is not a two-byte GBK character or has no record.
std::string StrokeDirections(CZYDicFileManage& store, wchar_t ch);

}  // namespace strokeview
