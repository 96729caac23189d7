// OmbrixTool: the desktop management tool for face-recognition gates.

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "ombrixtool/core/ombrixtoolapp.h"
#include "ombrixtool/qt/qt_ui_host.h"
#include "ombrix_version.h"

namespace {

// The tool's own arguments among argv (with the folder after --config-dir).
std::vector<std::string> OwnArguments(int argc, char** argv) {
    std::vector<std::string> own;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg.rfind("--config-dir", 0) == 0) {
            own.push_back(arg);
            if (arg == "--config-dir" && i + 1 < argc)
                own.push_back(argv[++i]);
        }
    }
    return own;
}

int Refuse(const std::string& message) {
    const bool help = message == COmbrixToolApp::Usage();
    std::fputs(message.c_str(), help ? stdout : stderr);
    if (!help)
        std::fputs(("\n" + COmbrixToolApp::Usage()).c_str(), stderr);
    return help ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (OmbrixAnswerVersion(argc, argv, "OmbrixTool"))
        return 0;
    // Checked before Qt needs a display, so --help and a wrong folder are
    // answered on any terminal.
    const std::vector<std::string> own = OwnArguments(argc, argv);
    ToolOptions options;
    std::string message;
    if (!COmbrixToolApp::ParseCommandLine(own, options, message))
        return Refuse(message);

    QApplication application(argc, argv);  // takes Qt's own options out of argv
    const std::vector<std::string> rest(argv + 1, argv + argc);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i >= own.size() || rest[i] != own[i])
            return Refuse("unknown argument: " + rest[i]);
    }

    QtUiHost host;
    COmbrixToolApp tool;
    return tool.InitInstance(host, options);
}
