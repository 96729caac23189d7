// The application object: its command line and the run of the main window.

#include <gtest/gtest.h>

#include "fake_wnd_view.h"
#include "ombrixtool/core/ombrixtoolapp.h"
#include "platform/program_dir.h"
#include "tool_folder.h"
#include "tool_window_fixture.h"

namespace {

// Each case starts from fresh options and an empty message. A refusal must leave configDir empty
// and fill the message, and success must leave the message empty. The folder is accepted both as
// the next argument and after "=". A missing value, a path that does not exist, a file, an empty
// value and any other flag, --help included, are refused.
TEST(ToolCommandLine, AcceptsOnlyAnExistingConfigFolder) {
    TempToolFolder folder;
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string configDir;
    };
    const Case cases[] = {
        {{}, true, ""},
        {{"--config-dir", folder.Path()}, true, folder.Path()},
        {{"--config-dir=" + folder.Path()}, true, folder.Path()},
        {{"--config-dir"}, false, ""},
        {{"--config-dir", folder.File("missing")}, false, ""},
        {{"--config-dir", folder.File("Language/Probe.ini")}, false, ""},
        {{"--config-dir="}, false, ""},
        {{"--verbose"}, false, ""},
        {{"--help"}, false, ""},
    };
    for (const Case& c : cases) {
        ToolOptions options;
        std::string message;
        EXPECT_EQ(COmbrixToolApp::ParseCommandLine(c.args, options, message), c.ok) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options.configDir, c.configDir);
        EXPECT_EQ(message.empty(), c.ok);
    }
}

// Runs the window the way a front end does, then closes it with Escape.
class ScriptedHost : public CUiHost {
public:
    explicit ScriptedHost(FakeWndView& view) : m_view(view) {}
    // Stands in for the modal loop: attach the fake view, initialise, read the device list's
    // address column while the window is open, then cancel as Escape does. The result is the
    // view's end result, or IDCANCEL if none was set.
    int RunModal(CToolDialog& dialog) override {
        m_view.dialog = &dialog;
        dialog.Attach(&m_view);
        dialog.OnInitDialog();
        rowsWhileOpen = m_view.Column(IDC_LIST_DEVICE, 1);
        dialog.OnCancel();
        return m_view.endResult.value_or(IDCANCEL);
    }
    std::vector<std::string> rowsWhileOpen;

private:
    FakeWndView& m_view;
};

TEST(ToolApp, RunsTheMainWindowOnTheFolderGivenOrTheProgramFolder) {
    TempToolFolder given, program;
    given.WriteConfig(DevInfo({{"10.0.0.1", "u", "p"}}));
    program.WriteConfig(DevInfo({{"10.0.0.2", "u", "p"}}));
    platform::set_program_dir_override(program.Path());

    for (const auto& [dir, expected] : {std::pair{given.Path(), "10.0.0.1"}, std::pair{std::string(), "10.0.0.2"}}) {
        FakeUi ui;
        FakeWndView view(ui);
        ScriptedHost host(view);
        COmbrixToolApp app;
        EXPECT_EQ(app.InitInstance(host, ToolOptions{dir, program.Path()}), 0);
        EXPECT_EQ(host.rowsWhileOpen, std::vector<std::string>{expected});
        EXPECT_EQ(view.endResult, IDCANCEL);
        // The window object outlives its window, for workers that still run.
        ASSERT_NE(app.MainWnd(), nullptr);
        EXPECT_EQ(COmbrixToolDlg::MainWindow(), app.MainWnd());
    }
    // Puts the override back to an empty path so it does not carry into later tests.
    platform::set_program_dir_override("");
}

}  // namespace
