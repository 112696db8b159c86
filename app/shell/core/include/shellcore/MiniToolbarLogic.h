// The mini toolbar without its window: the slots in the order they were added, their
// widths (own picture, list icon or default), the layout from both ends, the lines it
// paints, and which child commands it posts to its owner. The wx control
// `CZyMiniToolbar` keeps one button window per slot and applies what this decides.
#pragma once

#include <optional>
#include <vector>

#include "shellcore/SplitterRect.h"

// First and last command id that the strip forwards to its owner.
constexpr int IDC_MINI_TOOLBAR_START = 1007;
constexpr int IDC_MINI_TOOLBAR_END = 1047;

// One slot of the strip.
struct _Button_Info {
  int width = 0;
  int commandId = 0;
  int needsListImage = 0;
  SplitterRect rect;
  int kind = 0;  // 0 button, 1 separator
  int rightAligned = 0;
  int listImage = -1;  // index into the image list once assigned, else -1
  bool enabled = true;
};

// Receives the commands the strip posts (the owner view, through its event queue).
class IMiniToolbarOwner {
 public:
  virtual ~IMiniToolbarOwner() = default;
  virtual void PostToolbarCommand(int commandId) = 0;
};

class MiniToolbarLogic {
 public:
  static constexpr int kDefaultButtonWidth = 18;
  static constexpr int kSeparatorWidth = 6;
  static constexpr int kImageSize = 16;

  // Edge line on the bottom pixel row (1) or the top row (0).
  int edgeAtBottom = 1;

  // The image list is ready with `imageCount` pictures of 16 x 16; returns the slots
  // whose button takes a list icon now.
  std::vector<int> LoadButtonImages(int imageCount);
  int ImageWidth() const { return imageWidth_; }
  int ImageHeight() const { return imageHeight_; }

  // Adds a slot at the end. `ownImageWidth` is the width of the picture the button
  // accepted for its image id, or nullopt when it accepted none. Returns the index of
  // the new slot; `assigned` receives the slots that took a list icon.
  int AddButton(int commandId, int kind, int rightAligned, std::optional<int> ownImageWidth,
                std::vector<int>* assigned = nullptr);
  // Removes the first slot with that command id; false when there is none.
  bool RemoveButton(int commandId);
  // The first slot with that command id, or -1.
  int FindSlot(int commandId) const;
  std::optional<SplitterRect> FindButton(int commandId) const;
  bool EnableButton(int commandId, bool enable);

  // Places every slot in a strip of `width` x `height`.
  void Layout(int width, int height);

  const std::vector<_Button_Info>& Slots() const { return slots_; }

  // Row of the one-pixel edge line, and the two etched lines of each separator
  // ((x0, y0) to (x1, y1), dark then light).
  int EdgeLineY(int height) const;
  struct Line {
    int x0, y0, x1, y1;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> SeparatorLines() const;

  // A command from a child window: posted to the owner when it lies in the strip's
  // range. True when it was posted.
  static bool ForwardCommand(int commandId, IMiniToolbarOwner& owner);

 private:
  std::vector<int> AssignListIcons();

  std::vector<_Button_Info> slots_;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  int imageCount_ = 0;
};
