// The course tree view's host over the application object (its host over the main frame
// is the frame's own, CMainFrame::TreeViewFrame).
#pragma once

#include <memory>

#include "TreeViewHost.h"

class CZyFrameWorkApp;

std::unique_ptr<ITreeViewProgram> MakeTreeViewProgram(CZyFrameWorkApp& app);
