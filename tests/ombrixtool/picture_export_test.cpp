// "Record Export" and "Snap Export" against a simulated gate: the files, their
// names and bytes, the progress, and the records whose pictures are unusable.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "gate_window_fixture.h"
#include "ombrixtool/core/export_folder.h"
#include "ombrixtool/core/gate_answer.h"
#include "ombrixtool/core/picture_file.h"
#include "platform/base64.h"

using namespace gate_sim;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> FilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}

// The file every record of the simulator's day should give.
std::map<std::string, std::string> ExpectedFiles(const GateHttpSim& sim, RecordKind kind) {
    // Capture records are the snapshots behind "Snap Export"; any other kind reads the compare
    // records that "Record Export" writes.
    const bool capture = kind == RECORD_KIND_CAPTURE;
    // One page from offset 0 of up to 1000 records holds the whole simulated day in these tests
    // (25 compare or 12 capture records), so every record the export should write appears here.
    JsonPtr page(sim.Dataset().Page(capture, "2020-08-07T00:00:00", "2020-08-07T23:59:59", 0, 1000, true));
    std::map<std::string, std::string> files;
    for (const cJSON* item = page->child; item != nullptr; item = item->next) {
        const PictureRecord record = ReadPictureRecord(item, kind);
        // The result is dereferenced unchecked, so this helper needs a day in which every picture
        // decodes; the unusable-picture test builds its own expectation instead.
        const auto bytes = DecodeSnapPicinfo(*record.snapPicinfo);
        // The name comes from the same function the tool uses, with the "°" symbol that SetUp
        // writes into the catalogue, so only a change in the bytes or the record set makes the
        // maps differ.
        files[PictureFileName(record, kind, "°")] = std::string(bytes->begin(), bytes->end());
    }
    return files;
}

// Each recorded request of operation op gives its BeginNO and RequestCount, with -1 where a field
// is absent; pictureKey is overwritten on every request, so it reports only the last one and stays
// untouched when there are none.
std::vector<std::pair<int, int>> PagesOf(const GateHttpSim& sim, const char* op, bool* pictureKey) {
    std::vector<std::pair<int, int>> pages;
    for (const SimRequest& request : RequestsOf(sim, op)) {
        JsonPtr body(cJSON_Parse(request.body.c_str()));
        const cJSON* info = cJSON_GetObjectItem(body.get(), "info");
        pages.emplace_back(JsonInt(info, "BeginNO").value_or(-1), JsonInt(info, "RequestCount").value_or(-1));
        *pictureKey = cJSON_GetObjectItem(info, "Picture") != nullptr;
    }
    return pages;
}

}  // namespace

// Each export in these tests goes to one folder under the temporary tool folder, which the
// simulated folder chooser hands back.
class PictureExportTest : public GateWindowTest {
protected:
    std::string exportDir;

    void SetUp() override {
        exportDir = folder.File("export");
        fs::create_directory(exportDir);
        // browseFolder is what the chooser answers; clearing it stands for a cancelled choice.
        shared.browseFolder = exportDir;
        // File names carry the catalogue's temperature symbol.
        folder.Write("Language/Probe.ini", "[COMMON]\nTemperature symbol=°\n" + folder.Read("Language/Probe.ini"));
    }
};

TEST_F(PictureExportTest, RecordExportWritesEveryPictureInPagesOf10) {
    // The first count is compare records and the second snapshots: 25 records make three pages of
    // at most 10.
    auto sim = StartSim(25, 0);
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    // A record export needs a finished search first, as the test below shows.
    Click(IDC_BTN_RECORD_SEARCH);
    WaitIdle();
    Click(IDC_BTN_RECORD_EXPORT);
    WaitIdle();
    // On the first export the chooser opens with no start folder.
    EXPECT_EQ(shared.browseStart, "");  // the desktop

    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Tips/Search finish", "Tips/Export finish"}));
    EXPECT_TRUE(BusySetEnabled(true));
    // "Searching" while the first exchanges wait, then the pictures written.
    EXPECT_EQ(shared.ResultCells(), (std::vector<std::string>{"Tips/Searching", "25/25", "Tips/Searching", "10/25",
                                                              "20/25", "25/25"}));
    bool pictureKey = false;
    // The first SearchControl request is the search itself, so it is dropped; the export then asks
    // 25 as {0,10}, {10,10}, {20,5}.
    const auto pages = PagesOf(*sim, "SearchControl", &pictureKey);
    using Pages = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Pages(pages.begin() + 1, pages.end()), (Pages{{0, 10}, {10, 10}, {20, 5}}));
    // The export's last page asks for the picture, unlike the capture pages checked below.
    EXPECT_TRUE(pictureKey);
    const auto expected = ExpectedFiles(*sim, RECORD_KIND_COMPARE);
    // Guards the map comparison: an empty expectation would also match an empty folder.
    ASSERT_EQ(expected.size(), 25u);
    EXPECT_EQ(FilesIn(exportDir), expected);

    // The next export's chooser opens where this one went, and its pictures
    // join the others under new names instead of replacing them.
    Click(IDC_BTN_RECORD_EXPORT);
    // The second export runs without a new search, reusing the first one's result.
    WaitIdle();
    EXPECT_EQ(shared.browseStart, exportDir);
    // 25 earlier files plus 25 new names make 50, so nothing was overwritten.
    EXPECT_EQ(FilesIn(exportDir).size(), 50u);
    EXPECT_EQ(Boxes().back(), "Tips/Export finish");
}

TEST_F(PictureExportTest, SnapExportNeedsNoSearchAndNamesFilesBySnapshotId) {
    // No compare records and 12 snapshots, which need no search before export.
    auto sim = StartSim(0, 12);
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    Click(IDC_BTN_SNAP_EXPORT);
    WaitIdle();

    EXPECT_EQ(Boxes(), std::vector<std::string>{"Tips/Export finish"});
    EXPECT_EQ(shared.GetItemText(IDC_STATIC_TOTAL), "Tips/Total:0");  // capture counts are not shown
    // Starts true so that false afterwards proves the capture request carries no Picture key.
    bool pictureKey = true;
    // 12 snapshots are asked in pages of 10: {0,10}, then {10,2}.
    EXPECT_EQ(PagesOf(*sim, "SearchCapture", &pictureKey), (std::vector<std::pair<int, int>>{{0, 10}, {10, 2}}));
    EXPECT_FALSE(pictureKey);
    const auto files = FilesIn(exportDir);
    EXPECT_EQ(files, ExpectedFiles(*sim, RECORD_KIND_CAPTURE));
    // The last record of the day is snapshot 12.
    JsonPtr last(sim->Dataset().Page(true, "2020-08-07T00:00:00", "2020-08-07T23:59:59", 11, 1, false));
    char temperature[32];
    // The temperature is formatted with one decimal, as in the file names; 0 is used if the record
    // has none.
    std::snprintf(temperature, sizeof temperature, "%.1f", JsonNumber(last->child, "Temperature").value_or(0));
    // The name is the snapshot id, the record's time without separators, the temperature and
    // "°C.jpg".
    EXPECT_EQ(files.count(std::string("12_20200807235959_") + temperature + "°C.jpg"), 1u);
}

// Pictures never replace a file, but an operator who picked a folder with
// files in it is asked first; No leaves the folder and the gate untouched.
TEST_F(PictureExportTest, AFolderWithFilesIsWrittenIntoOnlyAfterYes) {
    auto sim = StartSim(0, 12);
    ASSERT_TRUE(sim);
    // A file already in the folder triggers the question before any gate work.
    folder.Write("export/earlier.jpg", "kept");
    StartWithGate(*sim);
    const std::string question = std::string("Tips/") + FOLDER_HOLDS_FILES_TIP;
    // Counted after login, so any growth comes from the export alone.
    const std::size_t requestsBefore = sim->Requests().size();

    // Queued answers are consumed by the next message box, here the folder question.
    ui.boxAnswers.push_back(IDNO);
    Click(IDC_BTN_SNAP_EXPORT);
    WaitIdle();
    ASSERT_EQ(Boxes(), std::vector<std::string>{question});
    EXPECT_EQ(ui.boxes[0].style, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
    // No leaves the gate unasked.
    EXPECT_EQ(sim->Requests().size(), requestsBefore);
    EXPECT_EQ(FilesIn(exportDir), (std::map<std::string, std::string>{{"earlier.jpg", "kept"}}));
    // No progress cell was written.
    EXPECT_TRUE(shared.ResultCells().empty());
    EXPECT_TRUE(BusySetEnabled(true));

    ui.boxAnswers.push_back(IDYES);
    Click(IDC_BTN_SNAP_EXPORT);
    WaitIdle();
    // The second click asks again, so an earlier answer is never remembered.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{question, question, "Tips/Export finish"}));
    auto files = FilesIn(exportDir);
    // 12 snapshots plus the kept file make 13.
    EXPECT_EQ(files.size(), 13u);
    EXPECT_EQ(files["earlier.jpg"], "kept");
}

// Each case is a folder whose content decides whether it counts as holding files.
TEST(ExportFolder, HoldsFilesWhenAnythingButAFolderIsInIt) {
    TempToolFolder base;
    const auto dir = [&](const std::string& name) { fs::create_directories(base.File(name)); };
    dir("empty");
    dir("folders/inner");
    dir("file");
    base.Write("file/a.jpg", "");
    dir("link");
    // The link's target does not exist, yet the link alone makes the folder hold files.
    fs::create_symlink(base.File("nowhere"), base.File("link/dangling"));
    // Empty and folder-only directories hold nothing; a file or a dangling link does; a path that
    // does not exist counts as empty.
    const std::pair<const char*, bool> cases[] = {
        {"empty", false}, {"folders", false}, {"file", true}, {"link", true}, {"missing", false},
    };
    for (const auto& [name, holds] : cases)
        EXPECT_EQ(FolderHoldsFiles(base.File(name)), holds) << name;
}

TEST_F(PictureExportTest, NothingStartsBeforeASearchOrWithoutAFolder) {
    auto sim = StartSim(25, 5);
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    // No WaitIdle is needed: the box appears at once and no work starts.
    Click(IDC_BTN_RECORD_EXPORT);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Tips/Please searching before export list"});

    ui.boxes.clear();
    // With no folder chosen the export ends silently.
    shared.browseFolder.clear();  // the operator cancels the folder choice
    Click(IDC_BTN_SNAP_EXPORT);
    WaitIdle();
    EXPECT_TRUE(Boxes().empty());
    // No request reached the simulator.
    EXPECT_TRUE(sim->Requests().empty());
    EXPECT_TRUE(BusySetEnabled(true));
}

TEST_F(PictureExportTest, AFailedPageEndsTheExportAfterIt) {
    // The second SearchCapture exchange answers with an empty body.
    FaultRule emptySecondPage;
    emptySecondPage.op = "SearchCapture";
    emptySecondPage.nth = 2;
    emptySecondPage.kind = FaultKind::emptyBody;
    // 25 snapshots: the first page writes 10 files, the second fails, and no third page is asked.
    auto sim = StartSim(0, 25, {emptySecondPage});
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    Click(IDC_BTN_SNAP_EXPORT);
    WaitIdle();
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Tips/Export failed: Tips/The gate sent an empty answer (Tips/10 of 25 written)"});
    // Progress stops at the last page written, 10 of 25.
    EXPECT_EQ(shared.ResultCells().back(), "10/25");
    EXPECT_EQ(RequestsOf(*sim, "SearchCapture").size(), 2u);
    EXPECT_EQ(FilesIn(exportDir).size(), 10u);
}

TEST_F(PictureExportTest, UnusablePicturesWriteNoFile) {
    // Picture strings carry a data URL prefix before the base64 payload.
    const std::string prefix = "data:image/jpeg;base64,";
    const std::string good = prefix + platform::base64_encode(std::string("\xFF\xD8good\xFF\xD9"));
    // Record 1 is valid; 2 lacks the base64 prefix; 3 has characters outside base64; 4 has an
    // empty payload; 5 is a number, not a string.
    const std::string dataset = R"({"DeviceID": 3, "CaptureRecords": [
        {"LibSnapID": 1, "CreateTime": "2020-08-07T10:00:01", "Temperature": 36.5, "SnapPicinfo": ")" + good + R"("},
        {"LibSnapID": 2, "CreateTime": "2020-08-07T10:00:02", "Temperature": 36.5, "SnapPicinfo": "data:image/jpeg"},
        {"LibSnapID": 3, "CreateTime": "2020-08-07T10:00:03", "Temperature": 36.5, "SnapPicinfo": ")" + prefix + R"(@@@@"},
        {"LibSnapID": 4, "CreateTime": "2020-08-07T10:00:04", "Temperature": 36.5, "SnapPicinfo": ")" + prefix + R"("},
        {"LibSnapID": 5, "CreateTime": "2020-08-07T10:00:05", "Temperature": 36.5, "SnapPicinfo": 17}]})";
    folder.Write("dataset.json", dataset);
    GateDataset loaded;
    std::string error;
    // The dataset is loaded from a file like any other, so its errors show in the failure message.
    ASSERT_TRUE(GateDataset::Load(folder.File("dataset.json"), {}, loaded, error)) << error;
    auto sim = StartSim(std::move(loaded));
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    Click(IDC_BTN_SNAP_EXPORT);
    WaitIdle();

    const auto files = FilesIn(exportDir);
    // Only records 1 and 4 give files; the empty payload is written as an empty file.
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"1_20200807100001_36.5°C.jpg", "\xFF\xD8good\xFF\xD9"},
                         {"4_20200807100004_36.5°C.jpg", ""},
                     }));
    // Only the pictures written count, and the export does not end as finished.
    EXPECT_EQ(shared.ResultCells().back(), "2/5");
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Tips/Export failed: Tips/A record has no valid picture (Tips/2 of 5 written)"});
}
