// The pictures of the message kinds (error, information, warning), drawn in code so
// that the program needs no picture files for them.
#pragma once

#include <wx/image.h>

#include "shellcore/MarkupHtml.h"

wxImage MakeMessageIcon(MessageKind kind, int size = 32);
