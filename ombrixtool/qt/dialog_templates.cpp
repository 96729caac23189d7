#include "ombrixtool/qt/dialog_templates.h"

#include "ombrixtool/core/resource.h"
#include "ombrixtool/core/search_device_dlg.h"

namespace {

using K = ControlKind;

const DialogTemplate kMainWindow = {
    IDD_OMBRIXTOOL_DIALOG, 635, 386, true,
    {
        // Group frames first, so that the controls inside are drawn above them.
        {IDC_GROUP_LIST_OPERATION, K::GroupBox, 185, 3, 92, 127},
        {IDC_GROUP_SEARCH, K::GroupBox, 282, 3, 346, 127},
        {IDC_GROUP_IMPORTING, K::GroupBox, 185, 133, 214, 34},
        {IDC_GROUP_EXPORTING, K::GroupBox, 404, 133, 224, 34},

        // Devices, on the left.
        {IDC_LIST_DEVICE, K::ListView, 7, 7, 170, 226},
        {IDC_BTN_ADD_DEVICE, K::Button, 7, 239, 82, 15},
        {IDC_BTN_EDIT_DEVICE, K::Button, 95, 239, 82, 15},
        {IDC_BTN_DELETE_DEVICE, K::Button, 7, 258, 82, 15},
        {IDC_BTN_REFRESH_DEVICE, K::Button, 95, 258, 82, 15},
        {IDC_BTN_SELECT_ALL_DEVICE, K::Button, 7, 277, 82, 15},
        {IDC_BTN_SEARCH_DEVICE, K::Button, 95, 277, 82, 15},
        {IDC_BTN_LOGIN, K::Button, 7, 296, 82, 15},
        {IDC_BTN_LOGOUT, K::Button, 95, 296, 82, 15},
        {IDC_BTN_CONFIG_SETUP, K::Button, 7, 315, 82, 15},
        {IDC_STATIC_SEARCH_STATUS, K::RedLabel, 95, 318, 82, 10},
        {IDC_STATIC_NOTE, K::RedLabel, 7, 340, 170, 18},

        // Name lists: shown, never enabled.
        {IDC_BTN_ADD_NAMELIST, K::Button, 193, 20, 76, 15},
        {IDC_BTN_EDIT_NAMELIST, K::Button, 193, 40, 76, 15},
        {IDC_BTN_DELETE_NAMELIST, K::Button, 193, 60, 76, 15},

        // Search filters and the search buttons: the time span on the left,
        // the other filters on the right.
        {IDC_STATIC_START_TIME, K::Label, 290, 18, 42, 9},
        {IDC_DATE_START, K::DatePicker, 334, 16, 74, 13},
        {IDC_TIME_START, K::TimePicker, 411, 16, 54, 13},
        {IDC_STATIC_END_TIME, K::Label, 290, 38, 42, 9},
        {IDC_DATE_END, K::DatePicker, 334, 36, 74, 13},
        {IDC_TIME_END, K::TimePicker, 411, 36, 54, 13},
        {IDC_STATIC_TYPE, K::Label, 474, 18, 30, 9},
        {IDC_COMBO_TYPE, K::DropList, 506, 16, 116, 13},
        {IDC_STATIC_SEX, K::Label, 474, 38, 30, 9},
        {IDC_COMBO_SEX, K::DropList, 506, 36, 42, 13},
        {IDC_STATIC_CHANNEL, K::Label, 552, 38, 32, 9},
        {IDC_COMBO_CHANNEL, K::DropList, 586, 36, 36, 13},
        {IDC_STATIC_NAME, K::Label, 290, 58, 42, 9},
        {IDC_EDIT_NAME, K::Edit, 334, 56, 131, 13},
        {IDC_STATIC_AGE, K::Label, 474, 58, 30, 9},
        {IDC_EDIT_AGE_FROM, K::Edit, 506, 56, 24, 13},
        {IDC_EDIT_AGE_TO, K::Edit, 534, 56, 24, 13},
        {IDC_STATIC_CARD_NO, K::Label, 290, 78, 42, 9},
        {IDC_EDIT_CARD_NO, K::Edit, 334, 76, 131, 13},
        {IDC_CHECK_WITH_PIC, K::CheckBox, 474, 78, 80, 10},
        {IDC_BTN_LIST_SEARCH, K::Button, 290, 104, 78, 15},
        {IDC_BTN_RECORD_SEARCH, K::Button, 374, 104, 78, 15},
        {IDC_BTN_STOP, K::Button, 458, 104, 60, 15},

        // Import and export.
        {IDC_BTN_EXCEL_IMPORT, K::Button, 192, 146, 60, 15},
        {IDC_BTN_PIC_IMPORT, K::Button, 256, 146, 60, 15},
        {IDC_BTN_IMPORT_START, K::Button, 320, 146, 36, 15},
        {IDC_BTN_IMPORT_STOP, K::Button, 360, 146, 34, 15},
        {IDC_BTN_LIST_EXPORT, K::Button, 411, 146, 68, 15},
        {IDC_BTN_RECORD_EXPORT, K::Button, 484, 146, 68, 15},
        {IDC_BTN_SNAP_EXPORT, K::Button, 557, 146, 66, 15},

        // Records; the window's size decides the list's and these places.
        {IDC_LIST_RECORD, K::ListView, 185, 173, 443, 185},
        {IDC_LIST_UNUSED, K::ListView, 185, 173, 20, 20},
        {IDC_BTN_SELECT_ALL_RECORD, K::Button, 185, 365, 43, 15},
        {IDC_STATIC_TOTAL, K::Label, 232, 368, 66, 10},
    },
};

const DialogTemplate kDeviceInfo = {
    IDD_DEVICEINFO_DIALOG, 258, 182, false,
    {
        {IDC_DEVINFO_STATIC_IP, K::Label, 20, 24, 70, 9},
        {IDC_DEVINFO_EDIT_IP, K::Edit, 96, 22, 140, 13},
        {IDC_DEVINFO_STATIC_USER, K::Label, 20, 52, 70, 9},
        {IDC_DEVINFO_EDIT_USER, K::Edit, 96, 50, 140, 13},
        {IDC_DEVINFO_STATIC_PASSWORD, K::Label, 20, 80, 70, 9},
        {IDC_DEVINFO_EDIT_PASSWORD, K::PasswordEdit, 96, 78, 140, 13},
        {IDC_DEVINFO_STATIC_TYPE, K::Label, 20, 108, 70, 9},
        {IDC_DEVINFO_COMBO_TYPE, K::DropList, 96, 106, 140, 13},
        {IDC_DEVINFO_BTN_OK, K::Button, 96, 146, 66, 16},
    },
};

const DialogTemplate kConfigSetup = {
    IDD_CONFIGSETUP_DIALOG, 316, 182, false,
    {
        {IDC_CONFIG_STATIC_LANGUAGE, K::Label, 24, 26, 100, 9},
        {IDC_CONFIG_COMBO_LANGUAGE, K::DropList, 130, 24, 160, 13},
        {IDC_CONFIG_STATIC_EXCEL, K::Label, 24, 54, 100, 9},
        {IDC_CONFIG_COMBO_EXCEL, K::DropList, 130, 52, 160, 13},
        {IDC_CONFIG_STATIC_CARDNUM, K::Label, 24, 82, 100, 9},
        {IDC_CONFIG_COMBO_CARDNUM, K::DropList, 130, 80, 160, 13},
        {IDC_CONFIG_STATIC_REBOOT, K::RedLabel, 24, 108, 266, 18},
        {IDC_CONFIG_BTN_OK, K::Button, 125, 146, 66, 16},
    },
};

// The IP address controls are edits holding the dotted text.
const DialogTemplate kSearchDevice = {
    IDD_SEARCHDEVICE_DIALOG, 315, 160, false,
    {
        {IDC_SEARCH_STATIC_BEGIN, K::Label, 24, 20, 100, 9},
        {IDC_SEARCH_IP_BEGIN, K::Edit, 130, 18, 160, 13},
        {IDC_SEARCH_STATIC_END, K::Label, 24, 42, 100, 9},
        {IDC_SEARCH_IP_END, K::Edit, 130, 40, 160, 13},
        {IDC_SEARCH_STATIC_THREADS, K::Label, 24, 64, 100, 9},
        {IDC_SEARCH_EDIT_THREADS, K::DigitsEdit, 130, 62, 160, 13},
        {IDC_SEARCH_STATIC_USER, K::Label, 24, 86, 100, 9},
        {IDC_SEARCH_EDIT_USER, K::Edit, 130, 84, 160, 13},
        {IDC_SEARCH_STATIC_PASSWORD, K::Label, 24, 108, 100, 9},
        {IDC_SEARCH_EDIT_PASSWORD, K::PasswordEdit, 130, 106, 160, 13},
        {IDC_SEARCH_BTN_OK, K::Button, 125, 134, 66, 16},
    },
};

const DialogTemplate kAbout = {
    IDD_ABOUTBOX, 200, 70, false,
    {
        {IDC_ABOUT_STATIC_NAME, K::Label, 14, 12, 172, 10},
        {IDC_ABOUT_STATIC_TEXT, K::Label, 14, 26, 172, 18},
        {IDOK, K::Button, 134, 50, 52, 14},
    },
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate* t : {&kMainWindow, &kDeviceInfo, &kConfigSetup, &kSearchDevice, &kAbout}) {
        if (t->id == id)
            return t;
    }
    return nullptr;
}
