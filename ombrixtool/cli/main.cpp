// ombrix-cli: search a gate's records, export its pictures and find gates by
// probing, from a shell.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "ombrixtool/cli/cli_commands.h"
#include "platform/program_dir.h"
#include "ombrix_version.h"

int main(int argc, char** argv) {
    if (OmbrixAnswerVersion(argc, argv, "ombrix-cli"))
        return 0;
    CliEnvironment environment;
    if (const char* password = std::getenv("OMBRIX_PASSWORD"))
        environment.password = password;
    environment.terminal = ::isatty(STDOUT_FILENO) && ::isatty(STDERR_FILENO);
    environment.programDir = platform::program_dir();
    return RunOmbrixCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, environment);
}
