#pragma once
// ombrix-cli: the tool's gate work without a window. The commands run
// in-process here so that tests can drive them; main() only gathers what the
// process knows (environment, terminal) and calls RunOmbrixCli.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct CliEnvironment {
    std::optional<std::string> password;  // OMBRIX_PASSWORD, when set
    bool terminal = false;                // stdout and stderr are a terminal: draw a progress bar
    std::string programDir;               // where config files and Language/ are by default
};

enum {
    CLI_EXIT_OK = 0,
    CLI_EXIT_FAILURE = 1,
    CLI_EXIT_NO_DATA = 2,
};

// args: the arguments after the program name.
int RunOmbrixCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const CliEnvironment& environment);

std::string OmbrixCliUsage();
