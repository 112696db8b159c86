// The pictures of the shell's controls, drawn in code (no image files to ship): the
// splitter's collapse buttons, the mini toolbar's icons, the bitmap button strips and
// the loading and splash pictures. Each is known by the id the controls ask for.
#pragma once

#include <wx/bitmap.h>

enum ArtId {
  kArtSplitterLeft = 144,   // two frames (normal, hot) of 7 x 37
  kArtSplitterRight = 141,
  kArtSplitterUp = 143,     // two frames of 37 x 7
  kArtSplitterDown = 142,
  kArtMiniToolbarStrip = 140,  // 16 x 16 pictures side by side, pure green transparent
  kArtBack = 147,
  kArtForward = 148,
  kArtStroke = 158,
  kArtMainPage = 152,
  kArtNetworkOn = 193,
  kArtNetworkOff = 192,
  kArtLoadingPicture = 209,
  kArtLoadingBar = 168,
  kArtSplash = 156,
  kArtSystemButton = 131,
  kArtPlayButton = 1085,  // four frames (normal, hover, pressed, greyed) for the bitmap button
  // The player toolbar's buttons on black, four frames each: play and pause 39 x 40,
  // stop 24 x 24, the speaker struck through (muted) and the speaker 15 x 15.
  kArtPlayerPlay = 187,
  kArtPlayerPause = 186,
  kArtPlayerStop = 188,
  kArtPlayerUnmute = 185,
  kArtPlayerMute = 189,
};

// The picture of that id; an invalid bitmap for ids that have none.
wxBitmap LoadArtBitmap(int id);
// The number of pictures in the mini toolbar's strip.
int MiniToolbarStripCount();
