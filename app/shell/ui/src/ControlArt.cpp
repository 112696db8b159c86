/*
 * Draws every stock picture in code. LoadArtBitmap maps an art id to a drawing helper and returns
 * a new bitmap, or an invalid wxBitmap for an unknown id. Each picture starts from Canvas, a
 * 24-bit bitmap cleared to one colour. Pictures with several states are horizontal strips of equal
 * frames: two for the splitter buttons, four for the play button and the player buttons. The
 * caller slices these strips by frame width. The 16 x 16 icons are drawn on pure green, which a
 * mask turns transparent.
 */
#include "shellui/ControlArt.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <memory>

namespace {

const wxColour kBar(196, 219, 249);
const wxColour kArrow(54, 95, 145);
const wxColour kHotArrow(216, 104, 0);

// Every other helper starts from this bitmap. A pure-green fill (Icon, the mini toolbar strip) is
// later made transparent by a mask.
wxBitmap Canvas(int w, int h, const wxColour& fill) {
  wxBitmap bmp(w, h, 24);
  wxMemoryDC dc(bmp);
  dc.SetBackground(wxBrush(fill));
  dc.Clear();
  return bmp;
}

// A small filled triangle pointing left, right, up or down, centred in (x, y, w, h).
void Triangle(wxDC& dc, int x, int y, int w, int h, char way, const wxColour& colour) {
  dc.SetPen(wxPen(colour));
  dc.SetBrush(wxBrush(colour));
  // Each triangle reaches 2 pixels past the centre along its direction and spans 6 pixels across.
  // For example, 'l' in a 7 x 37 frame at x 0 gives cx = 3 and cy = 18, so the points are (1, 18),
  // (4, 15) and (4, 21).
  const int cx = x + w / 2, cy = y + h / 2;
  wxPoint p[3];
  switch (way) {
    case 'l': p[0] = {cx - 2, cy}; p[1] = {cx + 1, cy - 3}; p[2] = {cx + 1, cy + 3}; break;
    case 'r': p[0] = {cx + 2, cy}; p[1] = {cx - 1, cy - 3}; p[2] = {cx - 1, cy + 3}; break;
    case 'u': p[0] = {cx, cy - 2}; p[1] = {cx - 3, cy + 1}; p[2] = {cx + 3, cy + 1}; break;
    // Any character other than 'l', 'r' or 'u' draws the downward triangle, so 'd' is never
    // tested.
    default: p[0] = {cx, cy + 2}; p[1] = {cx - 3, cy - 1}; p[2] = {cx + 3, cy - 1}; break;
  }
  dc.DrawPolygon(3, p);
}

// Builds two frames side by side: frame 0 shows the bar colour with the normal arrow, and frame 1
// a highlight face with the hot arrow. 'l' and 'r' give 7 x 37 frames (a 14 x 37 bitmap); 'u' and
// 'd' give 37 x 7 frames (74 x 7).
wxBitmap SplitterButton(char way) {
  const bool vertical = way == 'l' || way == 'r';
  const int fw = vertical ? 7 : 37, fh = vertical ? 37 : 7;
  wxBitmap bmp = Canvas(fw * 2, fh, kBar);
  wxMemoryDC dc(bmp);
  for (int frame = 0; frame < 2; ++frame) {
    dc.SetPen(wxPen(wxColour(164, 201, 250)));
    dc.SetBrush(wxBrush(frame ? wxColour(255, 231, 162) : kBar));
    dc.DrawRectangle(frame * fw, 0, fw, fh);
    Triangle(dc, frame * fw, 0, fw, fh, way, frame ? kHotArrow : kArrow);
  }
  return bmp;
}

// A 16 x 16 icon drawn on pure green, which becomes transparent.
wxBitmap Icon(void (*draw)(wxDC&)) {
  wxBitmap bmp = Canvas(16, 16, wxColour(0, 255, 0));
  {
    wxMemoryDC dc(bmp);
    // The DC ends with its block, so the bitmap is no longer selected into it when the mask is
    // made from it.
    draw(dc);
  }
  // Every pixel still exactly (0, 255, 0) becomes transparent, so no drawing helper may use that
  // colour for visible parts.
  bmp.SetMask(new wxMask(bmp, wxColour(0, 255, 0)));
  return bmp;
}

// Back and forward are mirror images: a triangular head on one side and a 6 x 4 shaft on the
// other, both in the arrow colour.
void DrawBack(wxDC& dc) {
  dc.SetPen(wxPen(kArrow, 2));
  dc.SetBrush(wxBrush(kArrow));
  const wxPoint head[3] = {{2, 8}, {8, 2}, {8, 14}};
  dc.DrawPolygon(3, head);
  dc.DrawRectangle(8, 6, 6, 4);
}

void DrawForward(wxDC& dc) {
  dc.SetPen(wxPen(kArrow, 2));
  dc.SetBrush(wxBrush(kArrow));
  const wxPoint head[3] = {{14, 8}, {8, 2}, {8, 14}};
  dc.DrawPolygon(3, head);
  dc.DrawRectangle(2, 6, 6, 4);
}

// A dark diagonal line with a thicker red segment over its upper-right end.
void DrawStroke(wxDC& dc) {
  dc.SetPen(wxPen(wxColour(40, 40, 40), 2));
  dc.DrawLine(3, 13, 13, 3);
  dc.SetPen(wxPen(wxColour(200, 30, 30), 3));
  dc.DrawLine(10, 6, 13, 3);
}

void DrawHome(wxDC& dc) {
  dc.SetPen(wxPen(kArrow));
  dc.SetBrush(wxBrush(kArrow));
  const wxPoint roof[3] = {{1, 8}, {8, 1}, {15, 8}};
  dc.DrawPolygon(3, roof);
  dc.DrawRectangle(4, 8, 8, 6);
}

// The same ring and cross for both states; only the pen colour differs, green when on and grey
// when off.
void DrawNetwork(wxDC& dc, bool on) {
  dc.SetPen(wxPen(on ? wxColour(30, 140, 60) : wxColour(150, 150, 150), 2));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawCircle(8, 8, 6);
  dc.DrawLine(2, 8, 14, 8);
  dc.DrawLine(8, 2, 8, 14);
}

wxBitmap LoadingPicture() {
  // 486 x 304: the loading dialog's client area at 96 dots per inch.
  wxBitmap bmp = Canvas(486, 304, wxColour(250, 250, 252));
  wxMemoryDC dc(bmp);
  // The top 190 pixels shade from the arrow colour down to a lighter blue. The rest keeps the
  // canvas fill, and the texts are drawn in white over the gradient.
  dc.GradientFillLinear(wxRect(0, 0, 486, 190), wxColour(54, 95, 145), wxColour(140, 180, 230), wxSOUTH);
  dc.SetTextForeground(*wxWHITE);
  dc.SetFont(wxFontInfo(36).Bold().Family(wxFONTFAMILY_SWISS));
  dc.DrawText("Morlune", 40, 60);
  dc.SetFont(wxFontInfo(13).Family(wxFONTFAMILY_SWISS));
  dc.DrawText(wxString::FromUTF8("\xe5\xad\xa6\xe4\xb8\xad\xe6\x96\x87  Learning Chinese"), 44, 125);
  return bmp;
}

wxBitmap LoadingBar() {
  wxBitmap bmp = Canvas(450, 10, kArrow);
  wxMemoryDC dc(bmp);
  // The gradient covers the whole 450 x 10 bitmap, so the Canvas fill never shows.
  dc.GradientFillLinear(wxRect(0, 0, 450, 10), wxColour(90, 150, 220), kArrow, wxSOUTH);
  return bmp;
}

wxBitmap SplashPicture() {
  wxBitmap bmp = Canvas(215, 75, wxColour(250, 250, 252));
  wxMemoryDC dc(bmp);
  dc.GradientFillLinear(wxRect(0, 0, 215, 75), wxColour(140, 180, 230), wxColour(250, 250, 252), wxSOUTH);
  return bmp;
}

wxBitmap ButtonStrip() {
  // Four 24 x 24 frames: normal, hover, pressed, greyed.
  wxBitmap bmp = Canvas(96, 24, wxColour(240, 240, 240));
  wxMemoryDC dc(bmp);
  const wxColour faces[4] = {wxColour(230, 236, 247), wxColour(255, 231, 162), wxColour(251, 194, 112),
                             wxColour(220, 220, 220)};
  for (int i = 0; i < 4; ++i) {
    dc.SetPen(wxPen(wxColour(120, 140, 170)));
    dc.SetBrush(wxBrush(faces[i]));
    dc.DrawRoundedRectangle(i * 24 + 1, 1, 22, 22, 4);
    // Frames 0 to 2 draw the play triangle in the arrow colour; frame 3, the greyed state, draws
    // it in grey. Each face is inset 1 pixel inside its 24-pixel slot.
    dc.SetPen(wxPen(i == 3 ? wxColour(160, 160, 160) : kArrow));
    dc.SetBrush(wxBrush(i == 3 ? wxColour(160, 160, 160) : kArrow));
    const wxPoint play[3] = {{i * 24 + 9, 6}, {i * 24 + 17, 12}, {i * 24 + 9, 18}};
    dc.DrawPolygon(3, play);
  }
  return bmp;
}

// A player button strip: four frames on black, the picture brighter on hover, darker
// when pressed, grey when disabled.
wxBitmap PlayerStrip(int id) {
  const bool big = id == kArtPlayerPlay || id == kArtPlayerPause;
  // Frame sizes by id: play and pause are 39 x 40, stop is 24 x 24, and the two speaker ids are 15
  // x 15. A play strip is therefore 156 x 40.
  const int fw = big ? 39 : id == kArtPlayerStop ? 24 : 15;
  const int fh = big ? 40 : id == kArtPlayerStop ? 24 : 15;
  wxBitmap bmp = Canvas(fw * 4, fh, *wxBLACK);
  wxMemoryDC dc(bmp);
  const wxColour faces[4] = {wxColour(210, 210, 210), wxColour(165, 255, 0), wxColour(120, 190, 0),
                             wxColour(90, 90, 90)};
  for (int i = 0; i < 4; ++i) {
    const int x = i * fw;
    dc.SetPen(wxPen(faces[i]));
    dc.SetBrush(wxBrush(faces[i]));
    if (id == kArtPlayerPlay) {
      const wxPoint play[3] = {{x + 13, 10}, {x + 29, 20}, {x + 13, 30}};
      dc.DrawPolygon(3, play);
    } else if (id == kArtPlayerPause) {
      dc.DrawRectangle(x + 12, 10, 5, 20);
      dc.DrawRectangle(x + 22, 10, 5, 20);
    } else if (id == kArtPlayerStop) {
      dc.DrawRectangle(x + 7, 7, 10, 10);
    } else {
      const wxPoint speaker[6] = {{x + 2, 5}, {x + 5, 5}, {x + 9, 2}, {x + 9, 12}, {x + 5, 9}, {x + 2, 9}};
      dc.DrawPolygon(6, speaker);
      if (id == kArtPlayerUnmute) {
        dc.SetPen(wxPen(wxColour(230, 60, 60), 2));
        dc.DrawLine(x + 1, 13, x + 14, 1);
      } else {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawArc(x + 11, 4, x + 11, 10, x + 10, 7);
      }
    }
  }
  return bmp;
}

}  // namespace

// Sets the number of 16-pixel icons in the mini toolbar strip. LoadArtBitmap uses it for the strip
// width and its drawing loop, and that loop reads a four-entry array, so the two must change
// together.
int MiniToolbarStripCount() { return 4; }

wxBitmap LoadArtBitmap(int id) {
  switch (id) {
    case kArtSplitterLeft: return SplitterButton('l');
    case kArtSplitterRight: return SplitterButton('r');
    case kArtSplitterUp: return SplitterButton('u');
    case kArtSplitterDown: return SplitterButton('d');
    case kArtBack: return Icon(DrawBack);
    case kArtForward: return Icon(DrawForward);
    case kArtStroke: return Icon(DrawStroke);
    case kArtMainPage: return Icon(DrawHome);
    case kArtNetworkOn: return Icon([](wxDC& dc) { DrawNetwork(dc, true); });
    case kArtNetworkOff: return Icon([](wxDC& dc) { DrawNetwork(dc, false); });
    // A single mask covers the whole strip. The icons are drawn first, each moved to its 16-pixel
    // slot by SetDeviceOrigin, so icon i starts at x = 16 i; for example, the third icon (home)
    // lands at 32.
    case kArtMiniToolbarStrip: {
      wxBitmap strip = Canvas(16 * MiniToolbarStripCount(), 16, wxColour(0, 255, 0));
      {
        wxMemoryDC dc(strip);
        void (*draws[])(wxDC&) = {DrawBack, DrawForward, DrawHome, DrawStroke};
        for (int i = 0; i < MiniToolbarStripCount(); ++i) {
          dc.SetDeviceOrigin(i * 16, 0);
          draws[i](dc);
        }
      }
      strip.SetMask(new wxMask(strip, wxColour(0, 255, 0)));
      return strip;
    }
    case kArtLoadingPicture: return LoadingPicture();
    case kArtLoadingBar: return LoadingBar();
    case kArtSplash: return SplashPicture();
    case kArtSystemButton: {
      wxBitmap bmp = Canvas(32, 32, kArrow);
      wxMemoryDC dc(bmp);
      dc.SetTextForeground(*wxWHITE);
      dc.SetFont(wxFontInfo(16).Bold());
      dc.DrawText("M", 7, 3);
      return bmp;
    }
    case kArtPlayButton: return ButtonStrip();
    case kArtPlayerPlay:
    case kArtPlayerPause:
    case kArtPlayerStop:
    case kArtPlayerUnmute:
    case kArtPlayerMute: return PlayerStrip(id);
    // An unknown id gives an invalid bitmap, which callers can detect with IsOk.
    default: return wxBitmap();
  }
}
