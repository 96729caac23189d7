// The tool's gate exchanges against the simulated gate on loopback, beside
// curl sending the same POSTs from one process (--next between them):
//   search: 10,000 comparison records in 100 pages of 100;
//   export: 1,000 pictures of about 50 KiB in 100 pages of 10, written as
//           files; curl saves the pages and base64 -d decodes the pictures.
// The core opens a new connection for every exchange; curl reuses one.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "devsim/gate_http/gate_http_sim.h"
#include "devsim/gate_http/jpeg_writer.h"
#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/page_plan.h"
#include "ombrixtool/core/picture_file.h"

// Passed to posix_spawnp so every child gets this process's environment, including the PATH used
// to find curl, base64 and sh.
extern char** environ;

namespace {

using namespace devsim::gate_http;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSearchRecords = 10000;
constexpr int kPictures = 1000;
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "123456";

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Exit status of a command run without a shell in between, or -1.
int RunProgram(const std::vector<std::string>& args) {
    // The argv pointers refer into args' strings, so args must outlive the spawn, and the list
    // ends with the null pointer exec requires.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal, like a failed spawn, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shell's command -v exits 0 only when the program can be found.
bool HaveProgram(const char* name) { return RunProgram({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0; }

// A curl config that POSTs every body in turn, each answer to its own file.
void WriteCurlConfig(const std::string& path, const std::string& address, const char* op,
                     const std::vector<std::string>& bodyFiles, const std::string& outDir) {
    std::ofstream config(path);
    // Each body becomes one request block, and "next" starts a fresh set of options for it. With
    // three bodies, the answers go to page0, page1 and page2.
    for (std::size_t i = 0; i < bodyFiles.size(); ++i) {
        if (i > 0)
            config << "next\n";
        config << "url = \"http://" << address << "/action/" << op << "\"\n"
               << "user = \"" << kUser << ":" << kPassword << "\"\n"
               << "header = \"Content-Type: application/json; charset=UTF-8\"\n"
               << "data-binary = \"@" << bodyFiles[i] << "\"\n"
               << "output = \"" << outDir << "/page" << i << "\"\n"
               << "silent\n";
    }
}

std::vector<std::string> WriteBodies(const std::string& dir, int total, int pageSize,
                                     const std::function<cJSON*(int, int)>& make) {
    std::vector<std::string> files;
    WalkPages(total, pageSize, [&](int begin, int count) {
        // Files are named body0, body1 and so on in page order; the export bodies overwrite the
        // search bodies of the same names, which have already been sent by then.
        const std::string file = dir + "/body" + std::to_string(files.size());
        cJSON* body = make(begin, count);
        std::ofstream(file) << RenderGateBody(body);
        // The cJSON tree is freed once rendered, so only the file stays.
        cJSON_Delete(body);
        files.push_back(file);
        return true;
    });
    return files;
}

// A core/curl figure below 1 means the core was faster; without curl, no ratio is printed.
void Report(const char* what, double core, double curl, bool curlRan) {
    if (curlRan)
        std::printf("%-8s core %7.3f s   curl %7.3f s   core/curl %.2f\n", what, core, curl, core / curl);
    else
        std::printf("%-8s core %7.3f s   (curl or base64 not installed: no baseline)\n", what, core);
}

}  // namespace

int main() {
    // About 50 KiB per picture: noisy pictures grow with their side.
    DatasetOptions options;
    options.compareRecords = kSearchRecords;
    options.captureRecords = kPictures;
    options.from = "2020-08-07T00:00:00";
    options.to = "2020-08-07T23:59:59";
    options.pictureNoise = true;
    // Tries sides from 128 in steps of 8 and stops at the first whose noisy picture reaches 50
    // KiB; if none does, the side ends at 1024.
    for (options.pictureSide = 128; options.pictureSide < 1024; options.pictureSide += 8) {
        if (MakeRecordPicture(1, options.pictureSide, true).size() >= 50 * 1024)
            break;
    }
    GateSimConfig config;
    config.userName = kUser;
    config.password = kPassword;
    GateHttpSim sim(config, GateDataset::Generate(options));
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "cannot start the simulated gate: %s\n", error.c_str());
        return 1;
    }
    const GateTarget target{sim.Address(), kUser, kPassword};
    SearchSpan span;
    // The search span covers the same day as the dataset's from and to.
    ParseLocalTime("2020-08-07 00:00:00", span.begin);
    ParseLocalTime("2020-08-07 23:59:59", span.end);

    const fs::path work = fs::temp_directory_path() / ("ombrixtool-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "core");
    fs::create_directories(work / "curl-pages");
    fs::create_directories(work / "curl-pictures");
    // The baseline needs both curl and base64; otherwise only core times are printed.
    const bool curlRan = HaveProgram("curl") && HaveProgram("base64");

    // The simulator makes each picture once; both sides then get the same bytes.
    WalkPages(kPictures, 10, [&](int begin, int count) {
        // The pages are fetched once and their results dropped, before any timing starts.
        FetchExportPage(target, 1, RECORD_KIND_CAPTURE, span, begin, count);
        return true;
    });
    std::printf("simulated gate %s: %d comparison records, %d pictures of %zu bytes (side %d)\n",
                sim.Address().c_str(), kSearchRecords, kPictures, MakeRecordPicture(1, options.pictureSide, true).size(),
                options.pictureSide);

    // ---- search: 100 pages of 100 records
    auto start = Clock::now();
    std::size_t rows = 0;
    WalkPages(kSearchRecords, 100, [&](int begin, int count) {
        // The row total is checked against the dataset size, and a mismatch is reported on stderr.
        rows += FetchSearchPage(target, 1, span, begin, count).page.records.size();
        return true;
    });
    const double coreSearch = Seconds(start);
    if (rows != static_cast<std::size_t>(kSearchRecords))
        std::fprintf(stderr, "core search got %zu rows\n", rows);

    double curlSearch = 0;
    if (curlRan) {
        // The request bodies are written before the clock starts, so curl's time covers only the
        // requests.
        const auto bodies = WriteBodies(work.string(), kSearchRecords, 100, [&](int begin, int count) {
            return MakeSearchPageBody(1, span, begin, count);
        });
        WriteCurlConfig((work / "search.curl").string(), sim.Address(), "SearchControl", bodies,
                        (work / "curl-pages").string());
        start = Clock::now();
        // A single curl process sends all 100 search POSTs.
        RunProgram({"curl", "-K", (work / "search.curl").string()});
        curlSearch = Seconds(start);
    }

    // ---- export: 100 pages of 10 pictures, written as files
    start = Clock::now();
    int written = 0;
    WalkPages(kPictures, 10, [&](int begin, int count) {
        // Counts only the pictures WritePictureFile reports as written, which are compared with
        // kPictures.
        for (const PictureRecord& record :
             FetchExportPage(target, 1, RECORD_KIND_CAPTURE, span, begin, count).page.records)
            written += WritePictureFile((work / "core").string(), record, RECORD_KIND_CAPTURE, "").Written() ? 1 : 0;
        return true;
    });
    const double coreExport = Seconds(start);
    if (written != kPictures)
        std::fprintf(stderr, "core export wrote %d pictures\n", written);

    double curlExport = 0;
    if (curlRan) {
        const auto bodies = WriteBodies(work.string(), kPictures, 10, [&](int begin, int count) {
            return MakeExportPageBody(1, RECORD_KIND_CAPTURE, span, begin, count);
        });
        WriteCurlConfig((work / "export.curl").string(), sim.Address(), "SearchCapture", bodies,
                        (work / "curl-pages").string());
        // Each picture's Base64 (after its 23-character prefix) into a file
        // of its own, then through base64 -d.
        const std::string pages = (work / "curl-pages").string();
        const std::string pictures = (work / "curl-pictures").string();
        // For each saved page, grep takes each "base64," match, cut drops those 7 characters, and
        // split puts each picture's text into its own file named after the page; each file is then
        // decoded into a .jpg beside it.
        const std::string decode = "for page in '" + pages + "'/page*; do name=$(basename \"$page\"); "
                                   "grep -o 'base64,[^\"]*' \"$page\" | cut -c8- | split -l 1 - '" + pictures +
                                   "'/\"$name\"_; done; for text in '" + pictures +
                                   "'/*; do base64 -d \"$text\" > \"$text.jpg\"; done";
        start = Clock::now();
        RunProgram({"curl", "-K", (work / "export.curl").string()});
        RunProgram({"sh", "-c", decode});
        // The curl time covers both the download and the decoding.
        curlExport = Seconds(start);
    }

    Report("search", coreSearch, curlSearch, curlRan);
    Report("export", coreExport, curlExport, curlRan);
    sim.Stop();
    std::error_code ignored;
    // Errors are collected in ignored, so a failed cleanup does not throw.
    fs::remove_all(work, ignored);
    return 0;
}
