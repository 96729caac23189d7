/*
 * Runs the ombrix-cli command line. RunOmbrixCli picks the subcommand, ReadOptions turns the rest
 * into --name value pairs, and Search, Export or Discover do the work and map its result to an
 * exit status. Bad input throws UsageError, which RunOmbrixCli prints with the usage text; any
 * other exception is printed and ends in failure. Search and export share ReadJob, the language
 * check and RunGateJob, and differ in the page step they install: search prints rows through
 * CRecordPrinter, while export writes pictures to a folder. Discover runs a CProbeSweep over an
 * IPv4 range and prints each address found.
 */
#include "ombrixtool/cli/cli_commands.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "ombrixtool/cli/cli_output.h"
#include "ombrixtool/core/export_folder.h"
#include "ombrixtool/core/gate_job.h"
#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/picture_file.h"
#include "ombrixtool/core/probe_discovery.h"
#include "ombrixtool/core/tool_locations.h"
#include "ombrixtool/core/tool_settings.h"
#include "platform/address.h"

namespace {

// --name value pairs; a flag without a value is an error.
using Options = std::map<std::string, std::string>;

// Thrown for any argument the user can fix; its reason is printed ahead of the usage text.
struct UsageError {
    std::string reason;
};

// Accepts both --name value and --name=value. A later repeat of a name replaces the earlier value,
// and anything that does not start with -- is refused.
Options ReadOptions(const std::vector<std::string>& args, std::size_t first, const std::vector<std::string>& known) {
    Options options;
    for (std::size_t i = first; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        if (name.rfind("--", 0) != 0)
            throw UsageError{"unexpected argument " + name};
        // Splitting at the first '=' lets the value itself hold '=', so --password=a=b gives a=b.
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else {
            if (i + 1 >= args.size())
                throw UsageError{name + " needs a value"};
            // The next argument is taken as the value even if it starts with --.
            value = args[++i];
        }
        // The name is checked against known only after the '--' and any '=value' are removed.
        name = name.substr(2);
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw UsageError{"unknown option --" + name};
        options[name] = value;
    }
    return options;
}

std::string Required(const Options& options, const char* name) {
    const auto it = options.find(name);
    if (it == options.end())
        throw UsageError{std::string("--") + name + " is required"};
    return it->second;
}

int Number(const std::string& text, int low, int high, const char* name) {
    std::size_t used = 0;
    int value = 0;
    try {
        // stoi throws when there are no digits or the value is outside int; both cases leave used
        // at 0 and so end as a usage error.
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Trailing text is refused too: with bounds 1 to 65535, "12x", "0" and "70000" all fail.
    if (used != text.size() || text.empty() || value < low || value > high)
        throw UsageError{std::string("--") + name + " must be a number from " + std::to_string(low) + " to " +
                         std::to_string(high)};
    return value;
}

// Texts come from the tool's catalogue, in the language the tool would show.
// Without its files every message would be an empty line, so a folder that
// lacks them is refused up front.
void SelectLanguage(const Options& options, const CliEnvironment& environment) {
    // Without --config-dir an empty string is passed along with programDir.
    const auto dir = options.find("config-dir");
    const ToolPaths paths = LocateToolFiles(dir != options.end() ? dir->second : "", environment.programDir);
    // The language folder names the file of each language.
    const std::string names = paths.languageFolder + "/" + LANGUAGE_SETTINGS_FILE;
    std::error_code error;
    // With an error_code, is_regular_file reports false instead of throwing when the path cannot
    // be read.
    if (!std::filesystem::is_regular_file(names, error))
        throw UsageError{"cannot read " + names};
    CLanguage& language = CLanguage::Instance();
    // The language saved in the tool settings is applied, and the checks that follow make sure its
    // file exists before any text is looked up.
    language.SelectLanguage(ToolSettings::Read(paths.settingsFile).language, paths.languageFolder);
    if (language.LanguageFilePath().empty())
        throw UsageError{names + " names no language file"};
    if (!std::filesystem::is_regular_file(language.LanguageFilePath(), error))
        throw UsageError{"cannot read " + language.LanguageFilePath()};
}

TipLookup Tips() {
    // The catalogue is read when a tip is looked up, so texts come in the language selected at
    // that moment.
    return [](const char* key) { return CLanguage::Instance().TextUtf8("Tips", key); };
}

// What search and export share: the gate and the span.
struct GateJob {
    GateTarget target;
    SearchSpan span;
    // Zero until the fetchDeviceId step stores the gate's id for the count and page steps.
    std::int32_t deviceId = 0;
};

GateJob ReadJob(const Options& options, const CliEnvironment& environment) {
    GateJob job;
    job.target.address = Required(options, "address");
    job.target.userName = Required(options, "user");
    // --password wins over OMBRIX_PASSWORD; without either the run stops here.
    if (const auto it = options.find("password"); it != options.end())
        job.target.password = it->second;
    else if (environment.password)
        job.target.password = *environment.password;
    else
        throw UsageError{"give --password or set OMBRIX_PASSWORD"};
    for (const char* name : {"from", "to"}) {
        const std::string text = Required(options, name);
        // Both ends must parse. Their order is checked later in CheckSpan, once the language is
        // loaded so its message can be shown.
        if (!ParseLocalTime(text, std::string(name) == "from" ? job.span.begin : job.span.end))
            throw UsageError{"--" + std::string(name) + " " + text + " is not a time \"YYYY-MM-DD HH:MM:SS\""};
    }
    return job;
}

// The steps of the run that do not depend on where the records go.
GateJobSteps JobSteps(GateJob& job, RecordKind kind) {
    GateJobSteps steps;
    // The steps capture job by reference, so they must not outlive it; the fetched id is stored
    // for the steps that follow.
    steps.fetchDeviceId = [&job] {
        DeviceIdOutcome id = FetchDeviceId(job.target);
        if (id.deviceId)
            job.deviceId = *id.deviceId;
        return id;
    };
    steps.count = [&job, kind] { return CountRecords(job.target, job.deviceId, kind, job.span); };
    return steps;
}

// A full disk or a closed standard output must not end as success; a run
// that it cut short also says how far it got.
int CheckOutput(std::ostream& out, std::ostream& err, int exit, const std::string& counts = {}) {
    // Flushing first makes buffered write errors show in the stream state.
    out.flush();
    if (out)
        return exit;
    // The counts tell how far the run got before the write failed.
    err << "ombrix-cli: cannot write the output" << (counts.empty() ? "" : " (" + counts + ")") << "\n";
    return CLI_EXIT_FAILURE;
}

// The end of a run: "No data" exits 2, anything short of every record or of
// the output 1.
int Report(const GateJob& job, const GateWorkOutcome& outcome, bool exporting, std::ostream& out, std::ostream& err) {
    // Counts are only worked out when the gate reported records.
    const std::string counts = outcome.total > 0 ? GateWorkCounts(outcome, exporting, Tips()) : std::string();
    if (outcome.end == GateWorkOutcome::finished)
        return CheckOutput(out, err, CLI_EXIT_OK, counts);
    const std::string message = GateWorkMessage(outcome, exporting, Tips());
    // No data is printed bare, without the program and address prefix and without counts.
    if (outcome.end == GateWorkOutcome::noData) {
        err << message << "\n";
        return CheckOutput(out, err, CLI_EXIT_NO_DATA);
    }
    err << "ombrix-cli: " << job.target.address << ": " << message << "\n";
    return CheckOutput(out, err, CLI_EXIT_FAILURE, counts);
}

void CheckSpan(const GateJob& job) {
    // IsValid decides; the message is the tool's own tip in the selected language.
    if (!job.span.IsValid())
        throw UsageError{Tips()("Search start time should not be less than end time")};
}

int Search(const Options& options, std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
    GateJob job = ReadJob(options, environment);
    CRecordPrinter::Format format = CRecordPrinter::csv;
    if (const auto it = options.find("format"); it != options.end()) {
        if (it->second == "json")
            format = CRecordPrinter::json;
        else if (it->second != "csv")
            throw UsageError{"--format is csv or json"};
    }
    // Every option is checked before the language folder, so a typo is reported even when the
    // folder is missing.
    SelectLanguage(options, environment);
    CheckSpan(job);

    std::vector<std::string> titles(CompareRecordColumnKeys().begin(), CompareRecordColumnKeys().end());
    CRecordPrinter printer(out, format, titles);
    CProgressBar bar(err, environment.terminal);
    CLanguage& language = CLanguage::Instance();
    const RecordTextLookup text = [&](const char* key) { return language.TextUtf8("Compare Record List", key); };
    int row = 0;
    int total = 0;
    GateJobSteps steps = JobSteps(job, RECORD_KIND_COMPARE);
    const auto count = steps.count;
    // Wraps the shared count step: only a positive count whose result is GateResult::absent starts
    // the printer, so a search with nothing to show prints no header.
    steps.count = [&] {
        CountOutcome outcome = count();
        if (outcome.count && *outcome.count > 0 && outcome.result == GateResult::absent) {
            total = *outcome.count;
            printer.Begin();
        }
        return outcome;
    };
    steps.page = [&](int beginNo, int requestCount) {
        const SearchPageOutcome page = FetchSearchPage(job.target, job.deviceId, job.span, beginNo, requestCount);
        // A page that holds more records than were asked for is cut to requestCount: 105 back for
        // 100 prints only 100.
        const int held = std::min(static_cast<int>(page.page.records.size()), requestCount);
        GateJobPage verdict = JudgePage(page, held, requestCount);
        bar.Clear();
        for (int i = 0; i < held; ++i) {
            // row numbers the printed records across all pages, starting from 1.
            std::vector<std::string> cells = {std::to_string(++row)};
            for (std::string& cell : CompareRecordCells(page.page.records[static_cast<std::size_t>(i)], text))
                cells.push_back(std::move(cell));
            printer.Row(cells);
        }
        verdict.loaded = held;
        out.flush();
        // A failed write ends the run at this page, and Report turns it into a failure.
        if (!out)
            verdict.ends = true;  // reported below
        bar.Show(row, total);
        return verdict;
    };
    const GateWorkOutcome outcome = RunGateJob(steps, 100);
    // End pairs with the Begin in the count step, which also set total, so it runs only when Begin
    // did.
    if (total > 0)
        printer.End();
    bar.Clear();
    return Report(job, outcome, false, out, err);
}

int Export(const Options& options, std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
    GateJob job = ReadJob(options, environment);
    const std::string kindText = Required(options, "kind");
    // snap exports capture records; record exports compare records.
    if (kindText != "record" && kindText != "snap")
        throw UsageError{"--kind is record or snap"};
    const RecordKind kind = kindText == "snap" ? RECORD_KIND_CAPTURE : RECORD_KIND_COMPARE;
    const std::string dir = Required(options, "dir");
    SelectLanguage(options, environment);
    CheckSpan(job);
    std::error_code error;
    // A failure here is not fatal by itself. Only whether dir is a folder afterwards decides, and
    // error then holds the reason from that check.
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir, error)) {
        err << "ombrix-cli: " << dir << " is not a folder" << (error ? ": " + error.message() : std::string()) << "\n";
        return CLI_EXIT_FAILURE;
    }
    // The window asks; a command line runs unattended, so it only says so.
    if (FolderHoldsFiles(dir))
        err << "ombrix-cli: note: " << dir
            << " already holds files; they are kept, and a picture whose name is taken gets a numbered name\n";

    const std::string symbol = CLanguage::Instance().TextUtf8("COMMON", "Temperature symbol");
    CProgressBar bar(err, environment.terminal);
    int written = 0;
    int total = 0;
    GateJobSteps steps = JobSteps(job, kind);
    const auto count = steps.count;
    steps.count = [&] {
        CountOutcome outcome = count();
        // A count that did not arrive shows as a total of 0 in the progress lines.
        total = outcome.count.value_or(0);
        return outcome;
    };
    steps.page = [&](int beginNo, int requestCount) {
        const ExportPageOutcome page = FetchExportPage(job.target, job.deviceId, kind, job.span, beginNo, requestCount);
        // Export judges a page by its own pageSize, where search counts the records it holds.
        GateJobPage verdict = JudgePage(page, page.page.pageSize, requestCount);
        // After this call verdict.loaded holds the number of pictures written, which is added to
        // written.
        WritePicturePage(dir, page.page, requestCount, kind, symbol, verdict);
        written += verdict.loaded;
        bar.Clear();
        // Each page prints the running progress to stdout as written/total, e.g. 20/57.
        out << written << "/" << total << "\n" << std::flush;
        if (!out)
            verdict.ends = true;
        bar.Show(written, total);
        return verdict;
    };
    const GateWorkOutcome outcome = RunGateJob(steps, 10);
    bar.Clear();
    return Report(job, outcome, true, out, err);
}

bool ReadRangeEnd(const std::string& text, Ipv4Octets& out) {
    std::uint32_t host = 0;
    if (!platform::parse_ipv4(text.c_str(), &host))
        return false;
    out = {static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
           static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
    return true;
}

int Discover(const Options& options, std::ostream& out, std::ostream& err) {
    CProbeSweep::Options sweep;
    if (!ReadRangeEnd(Required(options, "from"), sweep.from) || !ReadRangeEnd(Required(options, "to"), sweep.to))
        throw UsageError{"--from and --to take dotted IPv4 addresses"};
    if (sweep.from > sweep.to)
        throw UsageError{"--from " + Required(options, "from") + " is above --to " + Required(options, "to")};
    // 100 threads, unless --threads gives a value from 1 to PROBE_MAX_THREADS.
    sweep.threads = 100;
    if (const auto it = options.find("threads"); it != options.end())
        sweep.threads = Number(it->second, 1, PROBE_MAX_THREADS, "threads");
    if (const auto it = options.find("port"); it != options.end())
        sweep.port = static_cast<std::uint16_t>(Number(it->second, 1, 65535, "port"));
    std::mutex printing;
    int found = 0;
    // found may be called from several threads at once; the mutex keeps the count and each printed
    // line whole.
    sweep.found = [&](const std::string& address) {
        std::lock_guard<std::mutex> hold(printing);
        ++found;
        out << address << "\n" << std::flush;
    };
    CProbeSweep probes;
    probes.Start(std::move(sweep));
    // Join waits for the sweep to end before the total is printed.
    probes.Join();
    err << found << " found\n";
    // Finding nothing exits with the no-data status, as a search without records does.
    return CheckOutput(out, err, found > 0 ? CLI_EXIT_OK : CLI_EXIT_NO_DATA);
}

}  // namespace

std::string OmbrixCliUsage() {
    return "usage:\n"
           "  ombrix-cli search --address HOST[:PORT] --user U [--password P] --from \"YYYY-MM-DD HH:MM:SS\"\n"
           "                    --to \"YYYY-MM-DD HH:MM:SS\" [--format csv|json] [--config-dir DIR]\n"
           "  ombrix-cli export --kind record|snap --address HOST[:PORT] --user U [--password P]\n"
           "                    --from ... --to ... --dir DIR [--config-dir DIR]\n"
           "  ombrix-cli discover --from A.B.C.D --to A.B.C.D [--threads N] [--port P]\n"
           "Without --password the password is taken from OMBRIX_PASSWORD.\n"
           "Exit status: 0 every record done, 2 no data (discover: nothing found),\n"
           "1 failure or cut short (reason and counts on stderr).\n";
}

int RunOmbrixCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const CliEnvironment& environment) {
    // Options that search and export both accept; each command adds its own.
    const std::vector<std::string> gateOptions = {"address", "user", "password", "from", "to", "config-dir"};
    try {
        // A bare call is a usage mistake, so the usage text goes to stderr and the run fails;
        // asking for help prints it to stdout and succeeds.
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            (args.empty() ? err : out) << OmbrixCliUsage();
            return args.empty() ? CLI_EXIT_FAILURE : CLI_EXIT_OK;
        }
        if (args[0] == "search") {
            std::vector<std::string> known = gateOptions;
            known.push_back("format");
            return Search(ReadOptions(args, 1, known), out, err, environment);
        }
        if (args[0] == "export") {
            std::vector<std::string> known = gateOptions;
            known.insert(known.end(), {"kind", "dir"});
            return Export(ReadOptions(args, 1, known), out, err, environment);
        }
        // Discover takes no password or gate options.
        if (args[0] == "discover")
            return Discover(ReadOptions(args, 1, {"from", "to", "threads", "port"}), out, err);
        throw UsageError{"unknown command " + args[0]};
    } catch (const UsageError& error) {
        err << "ombrix-cli: " << error.reason << "\n" << OmbrixCliUsage();
        return CLI_EXIT_FAILURE;
    } catch (const std::exception& error) {
        // A file-system or memory failure ends the run with its reason,
        // never with an abort.
        err << "ombrix-cli: " << error.what() << "\n";
        return CLI_EXIT_FAILURE;
    }
}
