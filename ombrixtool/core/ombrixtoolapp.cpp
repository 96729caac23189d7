/*
 * Turns the command line into ToolOptions and runs the main window modally on a host. The window
 * is owned by the application object, so it outlives the modal run.
 */
#include "ombrixtool/core/ombrixtoolapp.h"

#include <sys/stat.h>

COmbrixToolApp::COmbrixToolApp() = default;

COmbrixToolApp::~COmbrixToolApp() = default;

std::string COmbrixToolApp::Usage() {
    return "usage: OmbrixTool [--config-dir DIR]\n"
           "  --config-dir DIR  keep config.ini and the Language folder in DIR\n"
           "                    instead of the program's own folder\n"
           "  --version         print the version and end\n"
           "Without --config-dir a copy whose folder holds Language/ keeps everything\n"
           "there; an installed copy reads its language files from share/ombrixtool\n"
           "and keeps config.ini and its settings in $XDG_CONFIG_HOME/ombrixtool\n"
           "(~/.config/ombrixtool).\n";
}

bool COmbrixToolApp::ParseCommandLine(const std::vector<std::string>& args, ToolOptions& options,
                                      std::string& message) {
    static const std::string kOption = "--config-dir";
    // Arguments are read from left to right. Each valid --config-dir assigns options.configDir, so
    // the last one given wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string dir;
        if (arg == "--help" || arg == "-h") {
            message = Usage();
            return false;
        } else if (arg == kOption) {
            // A --config-dir at the end with no value fails rather than reading past args.
            if (i + 1 >= args.size()) {
                message = kOption + " needs a folder";
                return false;
            }
            dir = args[++i];
        } else if (arg.rfind(kOption + "=", 0) == 0) {
            dir = arg.substr(kOption.size() + 1);
        } else {
            message = "unknown argument: " + arg;
            return false;
        }
        struct stat info {};
        // stat must succeed and report a directory. A missing path and a regular file both fail
        // with the same message.
        if (dir.empty() || ::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            message = kOption + ": not a folder: " + dir;
            return false;
        }
        options.configDir = dir;
    }
    return true;
}

int COmbrixToolApp::InitInstance(CUiHost& host, const ToolOptions& options) {
    m_mainWnd = std::make_unique<COmbrixToolDlg>(options);
    host.RunModal(*m_mainWnd);
    // Returns 0 whatever button closed the window.
    return 0;
}
