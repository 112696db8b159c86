#include "shellengine/WebEngineSettings.h"

#include <dlfcn.h>

#include <cstdlib>

namespace shellengine {

namespace {

const char kCompositingSwitch[] = "WEBKIT_DISABLE_COMPOSITING_MODE";

// The toolkit's own calls, found in the toolkit the program has already loaded: a program
// that uses this need not name the toolkit's library among its own (which would change
// how its start binds its libraries, and so its start-up time).
using ScreenGetDefault = void* (*)();
using ScreenIsComposited = int (*)(void*);

}  // namespace

EngineDrawing PrepareWebEngine() {
  // Without a compositing manager (a plain X window manager) the engine's composited
  // drawing is not put back where a menu, box or dialog covered the page: grey
  // rectangles stay until the page draws again. There pages are drawn without
  // compositing.
  auto getDefault = reinterpret_cast<ScreenGetDefault>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
  auto isComposited = reinterpret_cast<ScreenIsComposited>(dlsym(RTLD_DEFAULT, "gdk_screen_is_composited"));
  void* screen = getDefault && isComposited ? getDefault() : nullptr;
  if (!screen) return EngineDrawing::NoScreen;
  if (std::getenv(kCompositingSwitch)) return EngineDrawing::AsTheUserSaid;
  if (isComposited(screen)) return EngineDrawing::Composited;
  setenv(kCompositingSwitch, "1", 0);
  return EngineDrawing::WithoutCompositing;
}

}  // namespace shellengine
