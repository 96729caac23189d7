#pragma once
// The application object: reads the command line, makes the main window and
// runs it modally; the program ends when the window closes.

#include <memory>
#include <string>
#include <vector>

#include "ombrixtool/core/ombrixtooldlg.h"

class COmbrixToolApp {
public:
    COmbrixToolApp();
    ~COmbrixToolApp();

    // Reads the arguments after the program name: "--config-dir DIR" (or
    // "--config-dir=DIR") puts config.ini and Language/ in DIR instead of the
    // program folder. False with a one-line reason for anything else, or for
    // a DIR that is not a folder. "--help" gives false with the usage text.
    static bool ParseCommandLine(const std::vector<std::string>& args, ToolOptions& options, std::string& message);
    static std::string Usage();

    // Makes the main window and runs it on the host until it closes.
    int InitInstance(CUiHost& host, const ToolOptions& options);

    // The main window, alive from InitInstance until the application ends,
    // so that workers still running when the window closed find it intact.
    COmbrixToolDlg* MainWnd() const { return m_mainWnd.get(); }

private:
    std::unique_ptr<COmbrixToolDlg> m_mainWnd;
};
