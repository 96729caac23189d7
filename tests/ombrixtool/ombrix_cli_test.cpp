// ombrix-cli's commands, run in-process against a simulated gate and
// loopback listeners.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "gate_sim_fixture.h"
#include "loopback_listeners.h"
#include "ombrixtool/cli/cli_commands.h"
#include "ombrixtool/cli/cli_output.h"
#include "ombrixtool/core/gate_answer.h"
#include "shipped_language_dir.h"
#include "tool_folder.h"

using namespace gate_sim;

namespace {

struct CliRun {
    int exit = -1;
    std::string out;
    std::string err;
};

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

std::vector<std::string> GateArgs(const char* command, const GateHttpSim& sim) {
    return {command, "--address", sim.Address(), "--user", "admin", "--from", "2020-08-07 00:00:00",
            "--to", "2020-08-07 23:59:59"};
}

std::vector<std::string> Lines(const std::string& text, const char* separator = "\n") {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + std::strlen(separator))
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace

TEST(OmbrixCli, CsvFieldsAreQuotedAsRfc4180Says) {
    EXPECT_EQ(CsvLine({"plain", "a,b", "say \"hi\"", "two\nlines", " padded", ""}),
              "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" padded\",\r\n");
}

TEST(OmbrixCli, SearchPrintsTheRecordListAsCsvAndJson) {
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
    const std::vector<std::string> lines = Lines(csv.out, "\r\n");
    ASSERT_EQ(lines.size(), 3u) << csv.out;
    EXPECT_EQ(lines[0],
              "Serial Number,List Type,Name,Create Time,Similarity,Auth Type,Sex,ID No.,Telephone,Address,MJCardNo,"
              "RF Card Number,Temperature");
    EXPECT_EQ(lines[1], "1,Whitelist,\"Lee, \"\"Ann\"\"\",2020-08-07T09:00:00,,Mask+Temperature+RF card,,,,,4294967295,,");
    EXPECT_EQ(lines[2], "2,,张伟,2020-08-07T10:00:00,,,Female,,,\"Gate St\n2\",,,");
    EXPECT_TRUE(RequestsOf(*sim, "SearchControl").size() == 1);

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
        const char* err;
    };
    std::vector<std::string> refused = GateArgs("search", *refusing);
    std::vector<std::string> noData = GateArgs("search", *empty);
    std::vector<std::string> wrongPassword = GateArgs("export", *empty);
    wrongPassword.insert(wrongPassword.end(), {"--kind", "snap", "--dir", "/tmp"});
    std::vector<std::string> noPassword = GateArgs("search", *empty);
    std::vector<std::string> backwards = GateArgs("search", *empty);
    backwards[6] = "2020-08-08 00:00:00";
    const Case cases[] = {
        {"gate refuses", refused, "123456", CLI_EXIT_FAILURE, "Gate busy\n"},
        {"no records", noData, "123456", CLI_EXIT_NO_DATA, "No data\n"},
        {"password from the environment is wrong", wrongPassword, "guess", CLI_EXIT_FAILURE, "Authentication failed\n"},
        {"no password at all", noPassword, std::nullopt, CLI_EXIT_FAILURE, "give --password or set OMBRIX_PASSWORD"},
        {"span backwards", backwards, "123456", CLI_EXIT_FAILURE, "Search start time should not be less than end time"},
        {"unknown command", {"purge"}, std::nullopt, CLI_EXIT_FAILURE, "unknown command purge"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args, c.environmentPassword);
        EXPECT_EQ(run.exit, c.exit) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << c.name << ": " << run.out;
    }
}

TEST(OmbrixCli, ExportWritesThePicturesWithProgressLines) {
    auto sim = StartSim(0, 12);
    ASSERT_TRUE(sim);
    TempToolFolder folder;
    const std::string dir = folder.File("pictures");
    std::vector<std::string> args = GateArgs("export", *sim);
    args.insert(args.end(), {"--kind", "snap", "--dir", dir});
    const CliRun run = RunCli(args, "123456", true);
    ASSERT_EQ(run.exit, CLI_EXIT_OK) << run.err;
    EXPECT_EQ(run.out, "10/12\n12/12\n");
    // On a terminal a bar is drawn in place on stderr and cleared at the end.
    EXPECT_NE(run.err.find("\r[" + std::string(40, '#') + "] 12/12"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(names.begin()->rfind("10_20200807", 0), 0u);  // "<LibSnapID>_<time>_<temperature>°C.jpg"
    EXPECT_NE(names.begin()->find("°C.jpg"), std::string::npos);
}

TEST(OmbrixCli, DiscoverPrintsTheAddressesThatAnswer) {
    Listeners gates;
    ASSERT_TRUE(gates.Listen({"127.0.0.2", "127.0.0.4"}));
    const CliRun run = RunCli({"discover", "--from", "127.0.0.1", "--to", "127.0.0.5", "--threads", "3", "--port",
                            std::to_string(gates.port)});
    ASSERT_EQ(run.exit, CLI_EXIT_OK) << run.err;
    const auto lines = Lines(run.out);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), (std::set<std::string>{"127.0.0.2", "127.0.0.4"}));
    EXPECT_EQ(lines.size(), 2u);

    EXPECT_EQ(RunCli({"discover", "--from", "127.0.0.1", "--to", "127.0.0.x"}).exit, CLI_EXIT_FAILURE);
}
