// ombrix-cli: search a gate's records, export its pictures and find gates by
// probing, from a shell.
#include <unistd.h>

#include <cstdio>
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
    int exit = RunOmbrixCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, environment);
    // What is still buffered goes out now, where a failure can change the
    // exit status, and not at exit where nobody would look.
    std::cout.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        if (exit == 0 || exit == 2)
            std::cerr << "ombrix-cli: cannot write the output\n";
        exit = 1;
    }
    return exit;
}
