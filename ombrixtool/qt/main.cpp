// OmbrixTool: the desktop management tool for face-recognition gates.

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "ombrixtool/core/ombrixtoolapp.h"
#include "ombrixtool/qt/qt_ui_host.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);  // takes Qt's own options out of argv

    std::vector<std::string> args(argv + 1, argv + argc);
    ToolOptions options;
    std::string message;
    if (!COmbrixToolApp::ParseCommandLine(args, options, message)) {
        const bool help = message == COmbrixToolApp::Usage();
        std::fputs(message.c_str(), help ? stdout : stderr);
        if (!help)
            std::fputs(("\n" + COmbrixToolApp::Usage()).c_str(), stderr);
        return help ? 0 : 2;
    }

    QtUiHost host;
    COmbrixToolApp tool;
    return tool.InitInstance(host, options);
}
