#include "shellengine/WebEngineSettings.h"

#include <cstdlib>

// The toolkit's own calls (its headers are not used).
extern "C" {
struct _GdkScreen;
_GdkScreen* gdk_screen_get_default(void);
int gdk_screen_is_composited(_GdkScreen* screen);
}

namespace shellengine {

namespace {
const char kCompositingSwitch[] = "WEBKIT_DISABLE_COMPOSITING_MODE";
}  // namespace

EngineDrawing PrepareWebEngine() {
  // Without a compositing manager (a plain X window manager) the engine's composited
  // drawing is not put back where a menu, box or dialog covered the page: grey
  // rectangles stay until the page draws again. There pages are drawn without
  // compositing.
  _GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return EngineDrawing::NoScreen;
  if (std::getenv(kCompositingSwitch)) return EngineDrawing::AsTheUserSaid;
  if (gdk_screen_is_composited(screen)) return EngineDrawing::Composited;
  setenv(kCompositingSwitch, "1", 0);
  return EngineDrawing::WithoutCompositing;
}

}  // namespace shellengine
