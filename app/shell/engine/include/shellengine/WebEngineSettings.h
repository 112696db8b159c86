// The web engine's settings that must be in place before its first view and process
// start; the engine reads them once, when it starts. Every program that shows pages calls
// this first, after the toolkit has opened the display.
#pragma once

namespace shellengine {

enum class EngineDrawing {
  Composited,          // the screen has a compositing manager: the engine's own choice
  WithoutCompositing,  // no compositing manager: pages are drawn without compositing
  AsTheUserSaid,       // the environment already says how (left as it is)
  NoScreen,            // no display opened: nothing to decide
};

// Decides how pages are drawn on the default screen, and sets the engine's switch for it.
EngineDrawing PrepareWebEngine();

}  // namespace shellengine
