// What the browser view does with an address the page engine is about to load:
// "app:" commands are caught and handed to the page command dispatcher, pages of the
// page store ("res:"), "about:blank" and "data:" are loaded, and everything else (the
// web, local files, other schemes) is refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shellcore/PageStore.h"

enum class LinkAction { Dispatch, Navigate, Cancel };

struct LinkDecision {
  LinkAction action = LinkAction::Cancel;
  // For Dispatch: the address in the form the dispatcher reads ("app://verb/?pairs",
  // with the escapes the engine added undone).
  std::wstring address;
};

LinkDecision ClassifyLink(std::wstring_view url);

// The form the dispatcher reads: a "/" ends the verb when the link had none before "?"
// (the engine reports 'app://verb?x' as it stands), and percent escapes are decoded as
// UTF-8, except "%20", which the dispatcher removes itself. Escapes that do not decode
// to UTF-8 stay as written.
std::wstring NormaliseAppAddress(std::wstring_view url);

// The MIME type a page store file is served with, by its name's extension (HTML when
// it has none or an unknown one: the store holds pages).
std::string MimeTypeForPage(std::wstring_view name);

// The libraries of the program folder that "res:" serves: the page store ("Halvane"),
// the libraries the courses name for their templates (folders inside it), and "Temp",
// which serves pictures only. Names compare as the page store compares them (without
// case, a ".dll" ending or trailing dots); every other folder of the program (data,
// records, settings, plug-ins) is refused.
bool IsServedLibrary(std::wstring_view library, const std::vector<std::wstring>& courseLibraries);

// What "res:" serves for `address`: a picture of "Temp" by the page store's picture rule
// (never a page, template or script), else a page of a served library, with its type.
// `courseLibraries` is gathered again through `gather` only when the address names a
// library it does not hold. False (traced) for anything else.
bool ServeResAddress(const CPageStore& store, std::wstring_view address, std::vector<std::wstring>& courseLibraries,
                     const std::function<std::vector<std::wstring>()>& gather, std::string& bytes,
                     std::string& mime);
