#pragma once
// Where the tool's files are for this run. A copy in a folder of its own
// keeps everything beside itself, as it always has; an installed copy cannot
// write beside itself in bin/, so it reads its language files from the
// installation's share/ folder and keeps the operator's files (config.ini,
// the settings) in the user's configuration folder.

#include <string>

#include "ombrixtool/core/tool_settings.h"

// In order: configDir when not empty (--config-dir); programDir when it holds
// a Language folder; otherwise the installed layout around programDir (its
// bin/), with the user's folder made on first use.
ToolPaths LocateToolFiles(const std::string& configDir, const std::string& programDir);

// $XDG_CONFIG_HOME/ombrixtool, or ~/.config/ombrixtool when that variable is
// unset or not an absolute path.
std::string UserConfigFolder();
