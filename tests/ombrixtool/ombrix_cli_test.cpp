// ombrix-cli's commands, run in-process against a simulated gate and
// loopback listeners.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <set>
#include <sstream>

#include "gate_sim_fixture.h"
#include "loopback_listeners.h"
#include "ombrixtool/cli/cli_commands.h"
#include "ombrixtool/cli/cli_output.h"
#include "ombrixtool/core/gate_answer.h"
#include "platform/base64.h"
#include "shipped_language_dir.h"
#include "tool_folder.h"

using namespace gate_sim;

namespace {

// Result of one in-process run: exit code plus everything written to stdout and stderr; exit stays
// -1 until a run fills it.
struct CliRun {
    int exit = -1;
    std::string out;
    std::string err;
};

// Runs the CLI with string streams in place of stdout and stderr; environmentPassword plays the
// password taken from the environment, and terminal makes the run act as if stderr were a
// terminal, which turns on the progress bar.
CliRun RunCli(std::vector<std::string> args, std::optional<std::string> environmentPassword = std::nullopt,
              bool terminal = false) {
    CliEnvironment environment;
    environment.password = std::move(environmentPassword);
    environment.terminal = terminal;
    // The shipped catalogue: English under the test's locale.
    environment.programDir = ShippedLanguageDir() + "/..";
    std::ostringstream out, err;
    CliRun run;
    run.exit = RunOmbrixCli(args, out, err, environment);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Fixed positions matter: index 6 holds the --from value and index 8 the --to value, which tests
// overwrite to build bad inputs.
std::vector<std::string> GateArgs(const char* command, const GateHttpSim& sim) {
    return {command, "--address", sim.Address(), "--user", "admin", "--from", "2020-08-07 00:00:00",
            "--to", "2020-08-07 23:59:59"};
}

// Splits on a multi-character separator; text after the last separator is dropped, so "a\r\nb\r\n"
// gives {"a","b"} and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text, const char* separator = "\n") {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + std::strlen(separator))
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace

// A field is quoted when it holds a comma, a quote (doubled inside), a line break or a leading
// space; an empty field stays empty and each line ends in CRLF.
TEST(OmbrixCli, CsvFieldsAreQuotedAsRfc4180Says) {
    EXPECT_EQ(CsvLine({"plain", "a,b", "say \"hi\"", "two\nlines", " padded", ""}),
              "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" padded\",\r\n");
}

TEST(OmbrixCli, SearchPrintsTheRecordListAsCsvAndJson) {
    // The first name holds a comma and quotes and the second record's address holds a line break,
    // so CSV quoting is exercised on real rows; MjCardNo -1 is expected as its unsigned 32-bit
    // value, 4294967295.
    const std::string dataset = R"({"DeviceID": 9, "ControlRecords": [
        {"Time": "2020-08-07T09:00:00", "Name": "Lee, \"Ann\"", "PersonType": 0, "VerfyType": 789, "MjCardNo": -1},
        {"Time": "2020-08-07T10:00:00", "Name": "张伟", "Gender": 1, "Address": "Gate St\n2"}]})";
    TempToolFolder folder;
    folder.Write("dataset.json", dataset);
    GateDataset loaded;
    std::string error;
    ASSERT_TRUE(GateDataset::Load(folder.File("dataset.json"), {}, loaded, error)) << error;
    auto sim = StartSim(std::move(loaded));
    ASSERT_TRUE(sim);

    std::vector<std::string> args = GateArgs("search", *sim);
    args.insert(args.end(), {"--password", "123456"});
    const CliRun csv = RunCli(args);
    ASSERT_EQ(csv.exit, CLI_EXIT_OK) << csv.err;
    // Rows end in CRLF, so splitting on "\r\n" keeps the "\n" inside the quoted address within the
    // third line.
    const std::vector<std::string> lines = Lines(csv.out, "\r\n");
    ASSERT_EQ(lines.size(), 3u) << csv.out;
    EXPECT_EQ(lines[0],
              "Serial Number,List Type,Name,Create Time,Similarity,Auth Type,Sex,ID No.,Telephone,Address,MJCardNo,"
              "RF Card Number,Temperature");
    EXPECT_EQ(lines[1], "1,Whitelist,\"Lee, \"\"Ann\"\"\",2020-08-07T09:00:00,,Mask+Temperature+RF card,,,,,4294967295,,");
    EXPECT_EQ(lines[2], "2,,张伟,2020-08-07T10:00:00,,,Female,,,\"Gate St\n2\",,,");
    // Both records come from a single page request.
    EXPECT_TRUE(RequestsOf(*sim, "SearchControl").size() == 1);

    // JSON output is an array of objects keyed by the CSV column titles, 13 keys per record, with
    // text kept unescaped after parsing.
    args.insert(args.end(), {"--format", "json"});
    const CliRun json = RunCli(args);
    ASSERT_EQ(json.exit, CLI_EXIT_OK) << json.err;
    JsonPtr parsed(cJSON_Parse(json.out.c_str()));
    ASSERT_TRUE(cJSON_IsArray(parsed.get())) << json.out;
    ASSERT_EQ(cJSON_GetArraySize(parsed.get()), 2);
    const cJSON* second = cJSON_GetArrayItem(parsed.get(), 1);
    EXPECT_EQ(JsonString(second, "Serial Number"), "2");
    EXPECT_EQ(JsonString(second, "Name"), "张伟");
    EXPECT_EQ(JsonString(second, "Address"), "Gate St\n2");
    EXPECT_EQ(cJSON_GetArraySize(second), 13);
}

TEST(OmbrixCli, ExitCodesAndReasons) {
    // This fault makes the count request fail with the detail "Gate busy", which the expected
    // reason repeats.
    FaultRule busy;
    busy.op = "SearchControlNum";
    busy.detail = "Gate busy";
    auto refusing = StartSim(5, 0, {busy});
    auto empty = StartSim(0, 0);
    ASSERT_TRUE(refusing && empty);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> environmentPassword;
        int exit;
        std::string err;
    };
    std::vector<std::string> refused = GateArgs("search", *refusing);
    std::vector<std::string> noData = GateArgs("search", *empty);
    std::vector<std::string> wrongPassword = GateArgs("export", *empty);
    wrongPassword.insert(wrongPassword.end(), {"--kind", "snap", "--dir", "/tmp"});
    std::vector<std::string> noPassword = GateArgs("search", *empty);
    std::vector<std::string> backwards = GateArgs("search", *empty);
    // Moves --from to the next day, so the span runs backwards.
    backwards[6] = "2020-08-08 00:00:00";
    std::vector<std::string> impossibleDay = GateArgs("search", *empty);
    impossibleDay[6] = "2026-02-30 00:00:00";
    std::vector<std::string> leapSecond = GateArgs("search", *empty);
    leapSecond[8] = "2020-08-07 23:59:60";
    std::vector<std::string> signedDay = GateArgs("search", *empty);
    // A plus sign inside a date field must be rejected, not read as a number.
    signedDay[6] = "2026-12-+1 00:00:00";
    TempToolFolder bare;
    std::vector<std::string> noCatalogue = GateArgs("search", *empty);
    noCatalogue.insert(noCatalogue.end(), {"--config-dir", bare.Path() + "/nothing"});
    std::vector<std::string> reversed = {"discover", "--from", "127.0.0.5", "--to", "127.0.0.1"};
    // Requests are counted from here, so only the cases below that reach the empty gate are
    // counted.
    const std::size_t requestsBefore = empty->Requests().size();
    const Case cases[] = {
        {"gate refuses", refused, "123456", CLI_EXIT_FAILURE, "Search failed: Gate busy\n"},
        {"impossible day", impossibleDay, "123456", CLI_EXIT_FAILURE, "--from 2026-02-30 00:00:00 is not a time"},
        {"second 60", leapSecond, "123456", CLI_EXIT_FAILURE, "--to 2020-08-07 23:59:60 is not a time"},
        {"signed field", signedDay, "123456", CLI_EXIT_FAILURE, "is not a time"},
        {"no language files", noCatalogue, "123456", CLI_EXIT_FAILURE,
         "cannot read " + bare.Path() + "/nothing/Language/OmbrixTool.ini"},
        {"reversed discovery range", reversed, std::nullopt, CLI_EXIT_FAILURE, "--from 127.0.0.5 is above --to"},
        {"no records", noData, "123456", CLI_EXIT_NO_DATA, "No data\n"},
        {"password from the environment is wrong", wrongPassword, "guess", CLI_EXIT_FAILURE, "Authentication failed\n"},
        {"no password at all", noPassword, std::nullopt, CLI_EXIT_FAILURE, "give --password or set OMBRIX_PASSWORD"},
        {"span backwards", backwards, "123456", CLI_EXIT_FAILURE, "The start time must be earlier than the end time"},
        {"unknown command", {"purge"}, std::nullopt, CLI_EXIT_FAILURE, "unknown command purge"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args, c.environmentPassword);
        EXPECT_EQ(run.exit, c.exit) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
        // Every failing case must leave stdout empty; reasons go to stderr only.
        EXPECT_TRUE(run.out.empty()) << c.name << ": " << run.out;
    }
    // Refused before any exchange: only the cases meant to reach the gate did.
    EXPECT_EQ(empty->Requests().size(), requestsBefore + 3) << "only \"no data\" (2) and the wrong password (1)";
}

TEST(OmbrixCli, ExportWritesThePicturesWithProgressLines) {
    // Twelve capture records and no control records; the run acts as if on a terminal.
    auto sim = StartSim(0, 12);
    ASSERT_TRUE(sim);
    TempToolFolder folder;
    const std::string dir = folder.File("pictures");
    std::vector<std::string> args = GateArgs("export", *sim);
    args.insert(args.end(), {"--kind", "snap", "--dir", dir});
    const CliRun run = RunCli(args, "123456", true);
    ASSERT_EQ(run.exit, CLI_EXIT_OK) << run.err;
    // Stdout gets one progress line after the first ten pictures and one at the end.
    EXPECT_EQ(run.out, "10/12\n12/12\n");
    // On a terminal a bar is drawn in place on stderr and cleared at the end.
    EXPECT_NE(run.err.find("\r[" + std::string(40, '#') + "] 12/12"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K");
    // The folder is new, so no note about existing files may appear.
    EXPECT_EQ(run.err.find("already holds files"), std::string::npos) << run.err;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(names.begin()->rfind("10_20200807", 0), 0u);  // "<LibSnapID>_<time>_<temperature>°C.jpg"
    EXPECT_NE(names.begin()->find("°C.jpg"), std::string::npos);
}

TEST(OmbrixCli, DiscoverPrintsTheAddressesThatAnswer) {
    Listeners gates;
    // Only .2 and .4 listen on the shared port, so only they may be printed from the range .1 to
    // .5.
    ASSERT_TRUE(gates.Listen({"127.0.0.2", "127.0.0.4"}));
    const CliRun run = RunCli({"discover", "--from", "127.0.0.1", "--to", "127.0.0.5", "--threads", "3", "--port",
                            std::to_string(gates.port)});
    ASSERT_EQ(run.exit, CLI_EXIT_OK) << run.err;
    const auto lines = Lines(run.out);
    // Three threads can finish in any order, so addresses are compared as a set; the count check
    // then rules out duplicates.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), (std::set<std::string>{"127.0.0.2", "127.0.0.4"}));
    EXPECT_EQ(lines.size(), 2u);

    // A malformed --to address fails the run.
    EXPECT_EQ(RunCli({"discover", "--from", "127.0.0.1", "--to", "127.0.0.x"}).exit, CLI_EXIT_FAILURE);
}

// Builds a fault for operation op; nth is passed through as given, and the detail "Gate busy" is
// what a refused request reports as its reason.
FaultRule CliFault(const char* op, FaultKind kind, int nth = 0) {
    FaultRule rule;
    rule.op = op;
    rule.kind = kind;
    rule.nth = nth;
    rule.detail = "Gate busy";
    return rule;
}

// With 250 records, each case sets how many rows are printed and how many page requests are sent
// before a fault ends the search; pages hold 100 records, so a failure on the second page leaves
// 100 rows.
TEST(OmbrixCli, ASearchCutShortPrintsItsRowsAndExits1WithTheReason) {
    struct Case {
        const char* name;
        FaultRule fault;
        std::size_t rows;
        std::size_t pages;
        std::string err;
    };
    const Case cases[] = {
        {"page refused", CliFault("SearchControl", FaultKind::fail, 2), 100, 2,
         "Search failed: Gate busy (100 of 250 records)"},
        {"page not JSON", CliFault("SearchControl", FaultKind::malformedJson, 2), 100, 2,
         "Search failed: The answer of the gate could not be read (100 of 250 records)"},
        {"page of another operator", CliFault("SearchControl", FaultKind::wrongOperator, 3), 200, 3,
         "(200 of 250 records)"},
        {"page shorter than asked", CliFault("SearchControl", FaultKind::fewerRecords, 1), 99, 1,
         "Search failed: The gate sent fewer records than asked (99 of 250 records)"},
        // A gate that counts records but hands out empty pages is not asked for ever.
        {"empty pages", CliFault("SearchControl", FaultKind::emptyPage), 0, 1,
         "Search failed: The gate sent fewer records than asked (0 of 250 records)"},
        {"count not JSON", CliFault("SearchControlNum", FaultKind::malformedJson), 0, 0,
         "Search failed: The answer of the gate could not be read\n"},
        {"answer too large", CliFault("SearchControlNum", FaultKind::oversized), 0, 0,
         "Search failed: The answer of the gate was too large\n"},
    };
    for (const Case& c : cases) {
        auto sim = StartSim(250, 0, {c.fault});
        ASSERT_TRUE(sim);
        const CliRun run = RunCli(GateArgs("search", *sim), "123456");
        EXPECT_EQ(run.exit, CLI_EXIT_FAILURE) << c.name;
        const auto lines = Lines(run.out, "\r\n");
        // The title row is printed only once the count succeeded and a page was asked for, so a
        // failed count prints nothing.
        EXPECT_EQ(lines.size(), c.pages == 0 ? 0 : c.rows + 1) << c.name;  // titles once counted
        if (c.rows > 0) {  // numbered as they came, so a gap could not hide
            // The last row's serial number must equal the row count, so rows are numbered with no
            // gap.
            EXPECT_EQ(lines.back().substr(0, lines.back().find(',')), std::to_string(c.rows)) << c.name;
        }
        EXPECT_EQ(RequestsOf(*sim, "SearchControl").size(), c.pages) << c.name;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    }
}

TEST(OmbrixCli, ExportCountsOnlyPicturesWrittenWholeAndNeverOverwrites) {
    // Records of the same second and temperature share a name.
    std::string records;
    // Builds six capture records with the same ID, time and temperature, so all map to one file
    // name; each picture is "picture i" Base64-encoded in a data URL.
    for (int i = 0; i < 6; ++i)
        records += std::string(i ? "," : "") + R"({"LibSnapID": 1, "CreateTime": "2020-08-07T10:00:00", "Temperature": 36.5,
            "SnapPicinfo": "data:image/jpeg;base64,)" + platform::base64_encode("picture " + std::to_string(i)) + "\"}";
    TempToolFolder folder;
    folder.Write("dataset.json", R"({"DeviceID": 1, "CaptureRecords": [)" + records + "]}");
    GateDataset loaded;
    std::string error;
    ASSERT_TRUE(GateDataset::Load(folder.File("dataset.json"), {}, loaded, error)) << error;
    auto sim = StartSim(std::move(loaded));
    ASSERT_TRUE(sim);
    const std::string dir = folder.File("pictures");
    std::filesystem::create_directory(dir);
    // A file already holding the shared name must survive the export untouched.
    folder.Write("pictures/1_20200807100000_36.5°C.jpg", "kept");  // there before the export

    std::vector<std::string> args = GateArgs("export", *sim);
    args.insert(args.end(), {"--kind", "snap", "--dir", dir});
    const CliRun run = RunCli(args, "123456");
    ASSERT_EQ(run.exit, CLI_EXIT_OK) << run.err;
    // Nobody is there to answer a question; the note says what happens.
    EXPECT_EQ(run.err, "ombrix-cli: note: " + dir +
                           " already holds files; they are kept, and a picture whose name is taken gets a numbered "
                           "name\n");
    EXPECT_EQ(folder.Read("pictures/1_20200807100000_36.5°C.jpg"), "kept");
    std::set<std::string> contents;
    // The six pictures take the numbered names _2 to _7; six distinct contents prove none
    // overwrote another.
    for (int n = 2; n <= 7; ++n)
        contents.insert(folder.Read("pictures/1_20200807100000_36.5°C_" + std::to_string(n) + ".jpg"));
    EXPECT_EQ(contents.size(), 6u);
    EXPECT_EQ(contents.count("picture 0"), 1u);

    // Bad Base64 is reported and not counted.
    sim->SetFaults({CliFault("SearchCapture", FaultKind::badPicture)});
    const CliRun bad = RunCli(args, "123456");
    EXPECT_EQ(bad.exit, CLI_EXIT_FAILURE);
    EXPECT_EQ(bad.out, "0/6\n");
    EXPECT_NE(bad.err.find("Export failed: A record has no valid picture (0 of 6 written)"), std::string::npos) << bad.err;
}

TEST(OmbrixCli, FileSystemErrorsEndTheExportWithExit1) {
    auto sim = StartSim(0, 30);
    ASSERT_TRUE(sim);
    struct Case {
        const char* name;
        std::string dir;
        const char* err;
    };
    // Each folder cannot take files for a different reason; each must end the export with exit 1
    // and name the reason.
    const Case cases[] = {
        // Even root may not create files here, so the case holds in CI too.
        {"folder that takes no files", "/proc/self", "Export failed: A picture file could not be written: /proc/self/"},
        {"name too long", "/tmp/" + std::string(300, 'n'), "is not a folder"},
        {"a file, not a folder", "/dev/null", "is not a folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = GateArgs("export", *sim);
        args.insert(args.end(), {"--kind", "snap", "--dir", c.dir});
        const CliRun run = RunCli(args, "123456");
        EXPECT_EQ(run.exit, CLI_EXIT_FAILURE) << c.name;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    }
}

TEST(OmbrixCli, AFullDiskLeavesNoPartialPictureAndExits1) {
    auto sim = StartSim(0, 30);
    ASSERT_TRUE(sim);
    TempToolFolder folder;
    const std::string dir = folder.File("pictures");
    std::vector<std::string> args = GateArgs("export", *sim);
    args.insert(args.end(), {"--kind", "snap", "--dir", dir});
    // A file-size limit in a child plays the full disk: a write stops at
    // 100 bytes, shorter than any picture.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const CliRun run = RunCli(args, "123456");
        const bool said = run.err.find("A picture file could not be written") != std::string::npos &&
                          run.err.find("(0 of 30 written)") != std::string::npos;
        if (!said || run.exit != CLI_EXIT_FAILURE)
            std::fprintf(stderr, "exit %d: %s", run.exit, run.err.c_str());
        ::_exit(run.exit == CLI_EXIT_FAILURE && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The child's failed write must leave no partial file behind, so the folder stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir));  // the partial picture is gone
}

TEST(OmbrixCli, AnOutputThatCannotBeWrittenIsAFailure) {
    auto sim = StartSim(5, 0);
    ASSERT_TRUE(sim);
    // Every write to /dev/full fails, so the search's CSV output cannot be written.
    std::ofstream full("/dev/full");
    std::ostringstream err;
    CliEnvironment environment;
    environment.password = "123456";
    environment.programDir = ShippedLanguageDir() + "/..";
    EXPECT_EQ(RunOmbrixCli(GateArgs("search", *sim), full, err, environment), CLI_EXIT_FAILURE);
    EXPECT_NE(err.str().find("cannot write the output"), std::string::npos) << err.str();
}

// Stdout holds only progress lines, so the first failed write is the first progress line, after
// ten pictures are already on disk.
TEST(OmbrixCli, AnExportCutShortByItsOutputSaysHowFarItGot) {
    auto sim = StartSim(0, 30);
    ASSERT_TRUE(sim);
    TempToolFolder folder;
    const std::string dir = folder.File("pictures");
    std::vector<std::string> args = GateArgs("export", *sim);
    args.insert(args.end(), {"--kind", "snap", "--dir", dir});
    std::ofstream full("/dev/full");
    std::ostringstream err;
    CliEnvironment environment;
    environment.password = "123456";
    environment.programDir = ShippedLanguageDir() + "/..";
    EXPECT_EQ(RunOmbrixCli(args, full, err, environment), CLI_EXIT_FAILURE);
    // The reason must say how many pictures were written when output failed.
    EXPECT_NE(err.str().find("cannot write the output (10 of 30 written)"), std::string::npos) << err.str();
}

TEST(OmbrixCli, DiscoverFindingNothingExits2) {
    Listeners none;
    // The listener only proves the port is free; it sits on .2, outside the scanned range, so .3
    // and .4 have nothing listening.
    ASSERT_TRUE(none.Listen({"127.0.0.2"}));
    const CliRun run = RunCli({"discover", "--from", "127.0.0.3", "--to", "127.0.0.4", "--port", std::to_string(none.port)});
    // An empty scan exits 2 with nothing on stdout and a "0 found" summary on stderr.
    EXPECT_EQ(run.exit, CLI_EXIT_NO_DATA);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("0 found"), std::string::npos) << run.err;
}
