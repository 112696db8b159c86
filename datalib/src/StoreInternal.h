// Member templates of the file store, kept out of the public header.
#pragma once

#include "Lexmora.h"
#include "platform/SafeFormat.h"

template <class... A>
int CZYDicFileManage::Fail(const wchar_t* format, const A&... args) {
  SetError(platform::FormatWide(format, args...));
  return 0;
}
