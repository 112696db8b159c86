/*
 * Encodes the character as GBK, looks its two bytes up in the store's stroke records, and returns
 * the directions field cut to the length FieldLength finds.
 */
#include "strokeview/StrokeRecord.h"

#include "Lexmora.h"
#include "platform/TextCodec.h"

namespace strokeview {

std::string StrokeDirections(CZYDicFileManage& store, wchar_t ch) {
  std::string gbk;
  if (!platform::EncodeGbk(std::wstring(1, ch), gbk) || gbk.size() != 2) return {};
  const _Character_Stroke_Info* info = store.GetStrokeInfo(gbk.c_str());
  if (!info) return {};
  return std::string(info->directions, platform::FieldLength(info->directions, sizeof info->directions));
}

}  // namespace strokeview
