// The program folder: where the data folder, "record", "Temp", "Language", "Plugins",
// "config.xml" and the page store lie. It is the folder of the running executable,
// unless the environment variable MORLUNE_HOME names another (tests and the demo).
#pragma once

#include <filesystem>

namespace platform {

std::filesystem::path ExecutablePath();
std::filesystem::path ExecutableFolder();
std::filesystem::path ProgramFolder();

}  // namespace platform
