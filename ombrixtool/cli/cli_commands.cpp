#include "ombrixtool/cli/cli_commands.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "ombrixtool/cli/cli_output.h"
#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/page_plan.h"
#include "ombrixtool/core/picture_file.h"
#include "ombrixtool/core/probe_discovery.h"
#include "ombrixtool/core/tool_locations.h"
#include "ombrixtool/core/tool_settings.h"
#include "platform/address.h"

namespace {

// --name value pairs; a flag without a value is an error.
using Options = std::map<std::string, std::string>;

struct UsageError {
    std::string reason;
};

Options ReadOptions(const std::vector<std::string>& args, std::size_t first, const std::vector<std::string>& known) {
    Options options;
    for (std::size_t i = first; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        if (name.rfind("--", 0) != 0)
            throw UsageError{"unexpected argument " + name};
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else {
            if (i + 1 >= args.size())
                throw UsageError{name + " needs a value"};
            value = args[++i];
        }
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
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < low || value > high)
        throw UsageError{std::string("--") + name + " must be a number from " + std::to_string(low) + " to " +
                         std::to_string(high)};
    return value;
}

// Texts come from the tool's catalogue, in the language the tool would show.
void SelectLanguage(const Options& options, const CliEnvironment& environment) {
    const auto dir = options.find("config-dir");
    const ToolPaths paths = LocateToolFiles(dir != options.end() ? dir->second : "", environment.programDir);
    CLanguage::Instance().SelectLanguage(ToolSettings::Read(paths.settingsFile).language, paths.languageFolder);
}

std::string Tip(const char* key) { return CLanguage::Instance().TextUtf8("Tips", key); }

// What search and export share: the gate, the span and the steps before
// the pages.
struct GateJob {
    GateTarget target;
    SearchSpan span;
    std::int32_t deviceId = 0;
    int total = 0;
};

GateJob ReadJob(const Options& options, const CliEnvironment& environment) {
    GateJob job;
    job.target.address = Required(options, "address");
    job.target.userName = Required(options, "user");
    if (const auto it = options.find("password"); it != options.end())
        job.target.password = it->second;
    else if (environment.password)
        job.target.password = *environment.password;
    else
        throw UsageError{"give --password or set OMBRIX_PASSWORD"};
    if (!ParseLocalTime(Required(options, "from"), job.span.begin) || !ParseLocalTime(Required(options, "to"), job.span.end))
        throw UsageError{"--from and --to take \"YYYY-MM-DD HH:MM:SS\""};
    return job;
}

// GetSysParam and the count, as the tool runs them. Returns an exit code when
// the job ends here.
std::optional<int> Prepare(GateJob& job, RecordKind kind, std::ostream& err) {
    const DeviceIdOutcome id = FetchDeviceId(job.target);
    if (id.exchange == GateReply::skipped) {
        err << "ombrix-cli: cannot use the address " << job.target.address << "\n";
        return CLI_EXIT_FAILURE;
    }
    if (id.Refused()) {
        err << id.detail.value_or("the gate refused GetSysParam") << "\n";
        return CLI_EXIT_FAILURE;
    }
    job.deviceId = id.deviceId.value_or(0);
    if (!job.span.IsValid()) {
        err << Tip("Search start time should not be less than end time") << "\n";
        return CLI_EXIT_FAILURE;
    }
    const CountOutcome count = CountRecords(job.target, job.deviceId, kind, job.span);
    if (count.Failed()) {
        err << "ombrix-cli: no answer from " << job.target.address << "\n";
        return CLI_EXIT_FAILURE;
    }
    if (count.Refused()) {
        err << count.detail.value_or("the gate refused the count") << "\n";
        return CLI_EXIT_FAILURE;
    }
    job.total = count.count.value_or(0);
    if (job.total <= 0) {
        err << Tip("No data") << "\n";
        return CLI_EXIT_NO_DATA;
    }
    return std::nullopt;
}

int PageFailed(std::ostream& err, const GateJob& job, int beginNo, int requestCount) {
    err << "ombrix-cli: no answer from " << job.target.address << " for records " << beginNo + 1 << " to "
        << beginNo + requestCount << "\n";
    return CLI_EXIT_FAILURE;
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
    SelectLanguage(options, environment);
    if (const auto exit = Prepare(job, RECORD_KIND_COMPARE, err))
        return *exit;

    std::vector<std::string> titles(CompareRecordColumnKeys().begin(), CompareRecordColumnKeys().end());
    CRecordPrinter printer(out, format, titles);
    CProgressBar bar(err, environment.terminal);
    CLanguage& language = CLanguage::Instance();
    const RecordTextLookup text = [&](const char* key) { return language.TextUtf8("Compare Record List", key); };
    int row = 0;
    int exit = CLI_EXIT_OK;
    printer.Begin();
    WalkPages(job.total, 100, [&](int beginNo, int requestCount) {
        const SearchPageOutcome page = FetchSearchPage(job.target, job.deviceId, job.span, beginNo, requestCount);
        bar.Clear();
        for (const CompareRecord& record : page.page.records) {
            std::vector<std::string> cells = {std::to_string(++row)};
            for (std::string& cell : CompareRecordCells(record, text))
                cells.push_back(std::move(cell));
            printer.Row(cells);
        }
        out.flush();
        bar.Show(beginNo + requestCount, job.total);
        if (page.exchange != GateReply::answered) {
            exit = PageFailed(err, job, beginNo, requestCount);
            return false;
        }
        return true;
    });
    printer.End();
    bar.Clear();
    return exit;
}

int Export(const Options& options, std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
    GateJob job = ReadJob(options, environment);
    const std::string kindText = Required(options, "kind");
    if (kindText != "record" && kindText != "snap")
        throw UsageError{"--kind is record or snap"};
    const RecordKind kind = kindText == "snap" ? RECORD_KIND_CAPTURE : RECORD_KIND_COMPARE;
    const std::string dir = Required(options, "dir");
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (!std::filesystem::is_directory(dir)) {
        err << "ombrix-cli: " << dir << " is not a folder\n";
        return CLI_EXIT_FAILURE;
    }
    SelectLanguage(options, environment);
    if (const auto exit = Prepare(job, kind, err))
        return *exit;

    const std::string symbol = CLanguage::Instance().TextUtf8("COMMON", "Temperature symbol");
    CProgressBar bar(err, environment.terminal);
    int exported = 0;
    int exit = CLI_EXIT_OK;
    WalkPages(job.total, 10, [&](int beginNo, int requestCount) {
        const ExportPageOutcome page = FetchExportPage(job.target, job.deviceId, kind, job.span, beginNo, requestCount);
        if (page.exchange != GateReply::answered) {
            bar.Clear();
            exit = PageFailed(err, job, beginNo, requestCount);
            return false;
        }
        for (const PictureRecord& record : page.page.records)
            WritePictureFile(dir, record, kind, symbol);
        exported += page.page.pageSize;
        bar.Clear();
        out << exported << "/" << job.total << "\n" << std::flush;
        bar.Show(exported, job.total);
        return true;
    });
    bar.Clear();
    return exit;
}

bool ReadRangeEnd(const std::string& text, Ipv4Octets& out) {
    std::uint32_t host = 0;
    if (!platform::parse_ipv4(text.c_str(), &host))
        return false;
    out = {static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
           static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
    return true;
}

int Discover(const Options& options, std::ostream& out) {
    CProbeSweep::Options sweep;
    if (!ReadRangeEnd(Required(options, "from"), sweep.from) || !ReadRangeEnd(Required(options, "to"), sweep.to))
        throw UsageError{"--from and --to take dotted IPv4 addresses"};
    sweep.threads = 100;
    if (const auto it = options.find("threads"); it != options.end())
        sweep.threads = Number(it->second, 1, PROBE_MAX_THREADS, "threads");
    if (const auto it = options.find("port"); it != options.end())
        sweep.port = static_cast<std::uint16_t>(Number(it->second, 1, 65535, "port"));
    std::mutex printing;
    sweep.found = [&](const std::string& address) {
        std::lock_guard<std::mutex> hold(printing);
        out << address << "\n" << std::flush;
    };
    CProbeSweep probes;
    probes.Start(std::move(sweep));
    probes.Join();
    return CLI_EXIT_OK;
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
           "Exit status: 0 done, 2 no data, 1 failure (reason on stderr).\n";
}

int RunOmbrixCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const CliEnvironment& environment) {
    const std::vector<std::string> gateOptions = {"address", "user", "password", "from", "to", "config-dir"};
    try {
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
        if (args[0] == "discover")
            return Discover(ReadOptions(args, 1, {"from", "to", "threads", "port"}), out);
        throw UsageError{"unknown command " + args[0]};
    } catch (const UsageError& error) {
        err << "ombrix-cli: " << error.reason << "\n" << OmbrixCliUsage();
        return CLI_EXIT_FAILURE;
    }
}
