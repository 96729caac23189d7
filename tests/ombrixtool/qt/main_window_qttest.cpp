// The real main window and its dialogs, drawn offscreen in each language:
// their texts come from the shipped catalogue, every caption shows whole, and
// a screenshot of each is kept in the build tree.

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "../tool_window_fixture.h"
#include "ombrixtool/core/aboutdlg.h"
#include "ombrixtool/core/catalogue_numbers.h"
#include "ombrixtool/core/configsetupdlg.h"
#include "ombrixtool/core/device_discovery.h"
#include "ombrixtool/core/deviceinfodlg.h"
#include "ombrixtool/core/ombrixtooldlg.h"
#include "ombrixtool/core/search_device_dlg.h"
#include "ombrixtool/qt/qt_ui_host.h"
#include "ombrixtool/qt/qt_wnd_view.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "caption_fit.h"
#include "qt_test_support.h"

namespace {

// setting picks the catalogue and is passed to the dialogs; file names the catalogue, the
// screenshots and the test instance.
struct Language {
    int setting;
    const char* file;
    const char* locale;  // the system it runs on: Simplified Chinese is chosen only on one
};

// The catalogue text as stored, read without the tool's own lookup.
QString Catalogue(const std::string& file, const char* section, const char* key) {
    // An empty default makes a missing key show as an empty string, which the tests reject.
    return QString::fromStdString(platform::get_profile_string(section, key, "", file));
}

// The main window in one language, with the fixture devices.
class WindowsInLanguage : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        UseShippedCatalogue(folder, GetParam().setting);
        // The fixture config supplies the three devices the list checks expect.
        std::filesystem::copy_file(FixtureConfig(), folder.ConfigFile());
        catalogue = folder.File("Language/" + std::string(GetParam().file) + ".ini");
        // The locale override holds only while the window opens and is cleared at once, so it does
        // not reach later tests.
        platform::set_locale_name_override(GetParam().locale);
        window = host.Open(dlg);
        platform::set_locale_name_override(nullptr);
        ASSERT_NE(window, nullptr);
        // Pending layout and paint events run first, so sizes are final before measuring.
        QApplication::processEvents();
    }
    void TearDown() override { host.Close(); }

    // Every caption of the window shows whole, and it is saved as
    // "<name>_<language>.png".
    void CheckCaptionsAndSave(QWidget& shown, const char* name) {
        // Comparing with an empty list prints each unfit caption on failure.
        EXPECT_EQ(caption_fit::Unfit(shown), QStringList()) << name;
        std::filesystem::create_directories(OMBRIX_SCREENSHOT_DIR);
        // For example "main_window_English.png" in the screenshot folder.
        const QString png = QString("%1/%2_%3.png").arg(OMBRIX_SCREENSHOT_DIR, name, GetParam().file);
        EXPECT_TRUE(shown.grab().save(png)) << png.toStdString();
    }
    // Runs a dialog of the main window modally and checks it while it is up.
    void CheckDialog(CToolDialog& dialog, const char* name, const QString& title) {
        bool seen = false;
        // The check runs inside the dialog's modal loop; Escape then closes it.
        WhenModal([&](QWidget* modal) {
            seen = true;
            EXPECT_EQ(modal->windowTitle(), title);
            CheckCaptionsAndSave(*modal, name);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        // Escape gives IDCANCEL, and seen proves the handler ran rather than the dialog never
        // showing.
        EXPECT_EQ(window->DoModal(dialog), IDCANCEL);
        EXPECT_TRUE(seen);
    }

    TempToolFolder folder;
    std::string catalogue;
    COmbrixToolDlg dlg{ToolOptions{folder.Path(), folder.Path()}};
    QtUiHost host;
    QtWndView* window = nullptr;
};

TEST_P(WindowsInLanguage, MainWindowShowsCatalogueTextsWhole) {
    // The title is not taken from the catalogue, so it is the same in every language.
    EXPECT_EQ(window->windowTitle(), "OmbrixTool--V1.11-20200807");
    // Each key is the English caption, looked up in the catalogue of the language under test.
    const std::pair<int, const char*> buttons[] = {
        {IDC_BTN_ADD_DEVICE, "Add Device"},   {IDC_BTN_LOGIN, "Log In"},   {IDC_BTN_RECORD_SEARCH, "Record Search"},
        {IDC_BTN_SNAP_EXPORT, "Snap Export"}, {IDC_BTN_CONFIG_SETUP, "Config setup"},
    };
    for (const auto& [id, key] : buttons) {
        const QString expected = Catalogue(catalogue, "Main Interface", key);
        EXPECT_FALSE(expected.isEmpty()) << key;
        EXPECT_EQ(qobject_cast<QPushButton*>(window->Control(id))->text(), expected) << key;
    }
    EXPECT_EQ(qobject_cast<QGroupBox*>(window->Control(IDC_GROUP_SEARCH))->title(),
              Catalogue(catalogue, "Main Interface", "Search"));
    EXPECT_EQ(qobject_cast<QLabel*>(window->Control(IDC_STATIC_NOTE))->text(), Catalogue(catalogue, "Tips", "Note2_2"));
    // The total is the catalogue's word with ":0" appended before any search.
    EXPECT_EQ(qobject_cast<QLabel*>(window->Control(IDC_STATIC_TOTAL))->text(),
              Catalogue(catalogue, "Tips", "Total") + ":0");

    auto* devices = qobject_cast<QTableWidget*>(window->Control(IDC_LIST_DEVICE));
    const char* deviceColumns[] = {"Serial Number", "Device Address", "Status", "Result"};
    ASSERT_EQ(devices->columnCount(), 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(devices->horizontalHeaderItem(c)->text(), Catalogue(catalogue, "Device List", deviceColumns[c]));
    auto* records = qobject_cast<QTableWidget*>(window->Control(IDC_LIST_RECORD));
    // 14 columns, the last of which has no header text.
    ASSERT_EQ(records->columnCount(), 14);
    EXPECT_EQ(records->horizontalHeaderItem(5)->text(), Catalogue(catalogue, "Compare Record List", "Auth Type"));
    EXPECT_EQ(records->horizontalHeaderItem(13)->text(), "");
    ASSERT_EQ(devices->rowCount(), 3);
    EXPECT_EQ(devices->item(2, 1)->text(), "10.10.0.120");
    EXPECT_EQ(qobject_cast<QComboBox*>(window->Control(IDC_COMBO_SEX))->currentText(),
              Catalogue(catalogue, "Main Interface", "All"));

    // The record list fills the window down to its foot row.
    EXPECT_EQ(records->geometry().right() + 1, window->width() - 10);
    EXPECT_EQ(records->geometry().bottom() + 1, window->height() - 40);

    // Captions the window changes to later need their room as well: the end
    // of a discovery, and the select-all buttons once pressed.
    const QString found = Catalogue(catalogue, "Tips", FOUND_GATES_TIP);
    ASSERT_FALSE(found.isEmpty());
    // A four-digit count gives the finished-discovery text its widest plausible form.
    window->SetItemText(IDC_STATIC_SEARCH_STATUS, FillNumbers(found.toStdString(), {1024}));
    CheckCaptionsAndSave(*window, "main_window");
    // Pressed select-all buttons show "Withdraw", so that caption is fitted too.
    for (int id : {IDC_BTN_SELECT_ALL_DEVICE, IDC_BTN_SELECT_ALL_RECORD})
        window->SetItemText(id, Catalogue(catalogue, "Main Interface", "Withdraw").toStdString());
    EXPECT_EQ(caption_fit::Unfit(*window), QStringList());
}

TEST_P(WindowsInLanguage, SettingsDialogShowsItsCaptionsWhole) {
    // The settings dialog takes the language setting and opens in that language.
    CConfigSetupDlg settings(GetParam().setting, 0, 0);
    CheckDialog(settings, "config_setup", Catalogue(catalogue, "Config Setup", "Config setup"));
}

TEST_P(WindowsInLanguage, DiscoveryDialogShowsItsCaptionsWhole) {
    CSearchDeviceDlg search;
    CheckDialog(search, "search_device", Catalogue(catalogue, "Search Info", "Device Search"));
}

TEST_P(WindowsInLanguage, DeviceAndAboutDialogsShowTheirCaptionsWhole) {
    CDeviceInfoDlg device(DEVICE_DLG_ADD);
    CheckDialog(device, "device_info", Catalogue(catalogue, "Device Info", "Device Information"));
    CAboutDlg about;
    // The About title is fixed text, not from the catalogue.
    CheckDialog(about, "about", "About OmbrixTool");
}

// Only SimplifiedChinese runs under a Chinese locale; the generator names each instance by its
// catalogue file.
INSTANTIATE_TEST_SUITE_P(Languages, WindowsInLanguage,
                         ::testing::Values(Language{0, "English", "en_US.UTF-8"},
                                           Language{1, "SimplifiedChinese", "zh_CN.UTF-8"},
                                           Language{2, "TraditionalChinese", "en_US.UTF-8"},
                                           Language{3, "Japanese", "en_US.UTF-8"}),
                         [](const auto& info) { return std::string(info.param.file); });

// The operator's keys and clicks on the English window.
class MainWindowInput : public ::testing::Test {
protected:
    // English catalogue and the fixture config with its three devices.
    void SetUp() override {
        UseShippedCatalogue(folder, 0);
        std::filesystem::copy_file(FixtureConfig(), folder.ConfigFile());
        window = host.Open(dlg);
        ASSERT_NE(window, nullptr);
        devices = qobject_cast<QTableWidget*>(window->Control(IDC_LIST_DEVICE));
    }
    // Column 1 holds each device's address, in the list's current order.
    QStringList Addresses() const {
        QStringList out;
        for (int row = 0; row < devices->rowCount(); ++row)
            out << devices->item(row, 1)->text();
        return out;
    }

    TempToolFolder folder;
    COmbrixToolDlg dlg{ToolOptions{folder.Path(), folder.Path()}};
    QtUiHost host;
    QtWndView* window = nullptr;
    QTableWidget* devices = nullptr;
};

TEST_F(MainWindowInput, EnterAndEscapeCloseTheWindowUnlessAButtonHasTheFocus) {
    QPushButton* selectAll = qobject_cast<QPushButton*>(window->Control(IDC_BTN_SELECT_ALL_DEVICE));
    selectAll->setFocus();
    // Return on a focused button presses that button rather than closing the window.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(devices->item(0, 0)->checkState(), Qt::Checked);
    // Selecting all turns the button's caption into "Withdraw".
    EXPECT_EQ(selectAll->text(), "Withdraw");

    window->Control(IDC_EDIT_NAME)->setFocus();
    // Return in an edit box accepts the window, giving IDOK.
    QTest::keyClick(window->Control(IDC_EDIT_NAME), Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), IDOK);

    // Shown again so Escape can be tried on the same window.
    window->show();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), IDCANCEL);
}

TEST_F(MainWindowInput, HeaderClickSortsAddressesAsNumbers) {
    QHeaderView* header = devices->horizontalHeader();
    // A click 5 px into the second header section sorts by address.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
    // Numeric order puts .9 before .64, which plain text order would reverse.
    EXPECT_EQ(Addresses(), (QStringList{"10.10.0.120", "192.168.1.9", "192.168.1.64"}));
    // After sorting, the first column is renumbered from 1.
    EXPECT_EQ(devices->item(0, 0)->text(), "1");
}

TEST_F(MainWindowInput, TypedCardNumberIsClamped) {
    auto* card = qobject_cast<QLineEdit*>(window->Control(IDC_EDIT_CARD_NO));
    card->clear();
    // 11 digits are typed and the field holds 4294967295, the largest 32-bit unsigned value.
    QTest::keyClicks(card, "99999999999");
    EXPECT_EQ(card->text(), "4294967295");
}

TEST_F(MainWindowInput, DeviceDialogTakesEnterAsOkAndBoxesCarryCatalogueButtons) {
    // First Enter with the user name missing: the box; then a complete entry.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QtWndView*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Device Information");
        auto* address = qobject_cast<QLineEdit*>(dialog->Control(IDC_DEVINFO_EDIT_IP));
        EXPECT_EQ(address->maxLength(), 30);
        EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->Control(IDC_DEVINFO_EDIT_PASSWORD))->echoMode(), QLineEdit::Password);
        QTest::keyClicks(address, "10.0.0.7");
        // Set before Return so the box opened by that key is caught.
        WhenModal([dialog](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text(), "User name cannot be empty");
            ASSERT_EQ(message->buttons().size(), 1);
            EXPECT_EQ(message->buttons()[0]->text(), "OK");
            message->buttons()[0]->click();
            // Queued on the dialog, so the typing runs once the box has closed and the dialog's
            // loop is back.
            QTimer::singleShot(0, dialog, [dialog] {
                QTest::keyClicks(dialog->Control(IDC_DEVINFO_EDIT_USER), "admin");
                QTest::keyClicks(dialog->Control(IDC_DEVINFO_EDIT_PASSWORD), "pw");
                // Return in the password field acts as OK on the now complete entry.
                QTest::keyClick(dialog->Control(IDC_DEVINFO_EDIT_PASSWORD), Qt::Key_Return);
            });
        });
        QTest::keyClick(address, Qt::Key_Return);
    });
    // The click blocks until the device dialog closes.
    qobject_cast<QPushButton*>(window->Control(IDC_BTN_ADD_DEVICE))->click();

    EXPECT_EQ(Addresses().last(), "10.0.0.7");
    // The fourth device is stored under keys numbered from 1.
    EXPECT_EQ(folder.Config("DEVICEIP4"), "10.0.0.7");

    // A question shows the catalogue's Yes and No; No keeps the device.
    devices->item(3, 0)->setCheckState(Qt::Checked);
    WhenModal([](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(message, nullptr);
        QStringList captions;
        for (QAbstractButton* b : message->buttons())
            captions << b->text();
        // Sorted because the order of the buttons depends on the style.
        captions.sort();
        EXPECT_EQ(captions, (QStringList{"No", "Yes"}));
        message->button(QMessageBox::No)->click();
    });
    qobject_cast<QPushButton*>(window->Control(IDC_BTN_DELETE_DEVICE))->click();
    // No leaves all four devices.
    EXPECT_EQ(Addresses().size(), 4);
}

}  // namespace

namespace {

// More gates than the list has room for, so that its vertical scroll bar
// takes its share of the width, among them the longest address forms.
TEST(DeviceListInWindow, ShowsAllFourColumnsAndWholeAddressesWithTheirPorts) {
    // The longest IPv4 form with a port and a bracketed IPv6 form with a port.
    const QStringList longest = {"192.168.100.200:65535", "[fd00:a8c0:6400:c8::1]:65535"};
    std::vector<std::vector<std::string>> entries;
    for (const QString& address : longest)
        entries.push_back({address.toStdString(), "admin", "hqtzv"});
    // 30 more rows make 32, enough to show the vertical scroll bar.
    for (int i = 1; i <= 30; ++i)
        entries.push_back({"10.0.0." + std::to_string(i), "admin", "hqtzv"});
    TempToolFolder folder;
    UseShippedCatalogue(folder, 0);
    folder.WriteConfig(DevInfo(entries));
    COmbrixToolDlg dlg(ToolOptions{folder.Path(), folder.Path()});
    QtUiHost host;
    QtWndView* window = host.Open(dlg);
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();

    auto* devices = qobject_cast<QTableWidget*>(window->Control(IDC_LIST_DEVICE));
    ASSERT_EQ(devices->rowCount(), 32);
    ASSERT_TRUE(devices->verticalScrollBar()->isVisible());
    ASSERT_EQ(devices->columnCount(), 4);
    // The header fits the viewport with the scroll bar shown, so there is no horizontal scroll.
    EXPECT_LE(devices->horizontalHeader()->length(), devices->viewport()->width());
    EXPECT_EQ(devices->horizontalScrollBar()->maximum(), 0);
    for (int c = 0; c < 4; ++c) {
        const int left = devices->columnViewportPosition(c);
        EXPECT_GE(left, 0) << c;
        // Each of the four columns lies fully inside the visible width.
        EXPECT_LE(left + devices->columnWidth(c), devices->viewport()->width()) << c;
    }
    for (int row = 0; row < longest.size(); ++row) {
        EXPECT_EQ(devices->item(row, 1)->text(), longest[row]);
        // The address text alone fits its column.
        EXPECT_LE(devices->fontMetrics().horizontalAdvance(longest[row]), devices->columnWidth(1)) << row;
    }
    // With the cell's own margins, as the list draws it.
    const QAbstractItemView* view = devices;
    // sizeHintForColumn adds the cell's margins, so whole addresses fit as drawn.
    EXPECT_LE(view->sizeHintForColumn(1), devices->columnWidth(1));
    // Closed explicitly, as the fixtures do in TearDown.
    host.Close();
}

}  // namespace
