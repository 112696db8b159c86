// The course tree view's hosts over the main frame and the application object.
#pragma once

#include <memory>

#include "TreeViewHost.h"

class CMainFrame;
class CZyFrameWorkApp;

std::unique_ptr<ITreeViewFrame> MakeTreeViewFrame(CMainFrame& frame);
std::unique_ptr<ITreeViewProgram> MakeTreeViewProgram(CZyFrameWorkApp& app);
