#include "ombrixtool/qt/dialog_templates.h"

#include "ombrixtool/core/resource.h"
#include "ombrixtool/core/search_device_dlg.h"

namespace {

using K = ControlKind;

// The device list is wide enough for its four columns with an address and
// its port (an IPv6 one too), and every caption has room for the longest of
// the four languages; the rest keeps the places it always had, beside it.
const DialogTemplate kMainWindow = {
    IDD_OMBRIXTOOL_DIALOG, 784, 386, true,
    {
        // Group frames first, so that the controls inside are drawn above them.
        {IDC_GROUP_LIST_OPERATION, K::GroupBox, 311, 3, 98, 127},
        {IDC_GROUP_SEARCH, K::GroupBox, 414, 3, 363, 127},
        {IDC_GROUP_IMPORTING, K::GroupBox, 311, 133, 227, 34},
        {IDC_GROUP_EXPORTING, K::GroupBox, 543, 133, 234, 34},

        // Devices, on the left.
        {IDC_LIST_DEVICE, K::ListView, 7, 7, 296, 226},
        {IDC_BTN_ADD_DEVICE, K::Button, 7, 239, 145, 15},
        {IDC_BTN_EDIT_DEVICE, K::Button, 158, 239, 145, 15},
        {IDC_BTN_DELETE_DEVICE, K::Button, 7, 258, 145, 15},
        {IDC_BTN_REFRESH_DEVICE, K::Button, 158, 258, 145, 15},
        {IDC_BTN_SELECT_ALL_DEVICE, K::Button, 7, 277, 145, 15},
        {IDC_BTN_SEARCH_DEVICE, K::Button, 158, 277, 145, 15},
        {IDC_BTN_LOGIN, K::Button, 7, 296, 145, 15},
        {IDC_BTN_LOGOUT, K::Button, 158, 296, 145, 15},
        {IDC_BTN_CONFIG_SETUP, K::Button, 7, 315, 145, 15},
        // Two lines: the end of a discovery says how many gates answered.
        {IDC_STATIC_SEARCH_STATUS, K::RedLabel, 158, 316, 145, 22},
        {IDC_STATIC_NOTE, K::RedLabel, 7, 340, 296, 18},

        // Name lists: shown, never enabled.
        {IDC_BTN_ADD_NAMELIST, K::Button, 319, 20, 82, 15},
        {IDC_BTN_EDIT_NAMELIST, K::Button, 319, 40, 82, 15},
        {IDC_BTN_DELETE_NAMELIST, K::Button, 319, 60, 82, 15},

        // Search filters and the search buttons: the time span on the left,
        // the other filters on the right.
        {IDC_STATIC_START_TIME, K::Label, 422, 17, 42, 10},
        {IDC_DATE_START, K::DatePicker, 466, 16, 74, 13},
        {IDC_TIME_START, K::TimePicker, 543, 16, 54, 13},
        {IDC_STATIC_END_TIME, K::Label, 422, 37, 42, 10},
        {IDC_DATE_END, K::DatePicker, 466, 36, 74, 13},
        {IDC_TIME_END, K::TimePicker, 543, 36, 54, 13},
        {IDC_STATIC_TYPE, K::Label, 606, 17, 42, 10},
        {IDC_COMBO_TYPE, K::DropList, 650, 16, 121, 13},
        {IDC_STATIC_SEX, K::Label, 606, 37, 42, 10},
        {IDC_COMBO_SEX, K::DropList, 650, 36, 50, 13},
        {IDC_STATIC_NAME, K::Label, 422, 57, 42, 10},
        {IDC_EDIT_NAME, K::Edit, 466, 56, 131, 13},
        {IDC_STATIC_AGE, K::Label, 606, 57, 42, 10},
        {IDC_EDIT_AGE_FROM, K::Edit, 650, 56, 24, 13},
        {IDC_EDIT_AGE_TO, K::Edit, 678, 56, 24, 13},
        {IDC_CHECK_WITH_PIC, K::CheckBox, 708, 56, 63, 13},
        {IDC_STATIC_CARD_NO, K::Label, 422, 77, 42, 10},
        {IDC_EDIT_CARD_NO, K::Edit, 466, 76, 131, 13},
        {IDC_STATIC_CHANNEL, K::Label, 606, 77, 42, 10},
        {IDC_COMBO_CHANNEL, K::DropList, 650, 76, 66, 13},
        {IDC_BTN_LIST_SEARCH, K::Button, 422, 104, 78, 15},
        {IDC_BTN_RECORD_SEARCH, K::Button, 506, 104, 78, 15},
        {IDC_BTN_STOP, K::Button, 590, 104, 60, 15},

        // Import and export.
        {IDC_BTN_EXCEL_IMPORT, K::Button, 318, 146, 72, 15},
        {IDC_BTN_PIC_IMPORT, K::Button, 394, 146, 67, 15},
        {IDC_BTN_IMPORT_START, K::Button, 465, 146, 32, 15},
        {IDC_BTN_IMPORT_STOP, K::Button, 501, 146, 30, 15},
        {IDC_BTN_LIST_EXPORT, K::Button, 550, 146, 75, 15},
        {IDC_BTN_RECORD_EXPORT, K::Button, 629, 146, 75, 15},
        {IDC_BTN_SNAP_EXPORT, K::Button, 708, 146, 62, 15},

        // Records; the window's size decides the list's and these places.
        {IDC_LIST_RECORD, K::ListView, 311, 173, 466, 185},
        {IDC_LIST_UNUSED, K::ListView, 311, 173, 20, 20},
        {IDC_BTN_SELECT_ALL_RECORD, K::Button, 311, 365, 53, 15},
        {IDC_STATIC_TOTAL, K::Label, 368, 368, 66, 10},
    },
};

// The type list is as wide as the longest device type's name.
const DialogTemplate kDeviceInfo = {
    IDD_DEVICEINFO_DIALOG, 300, 182, false,
    {
        {IDC_DEVINFO_STATIC_IP, K::Label, 20, 23, 70, 10},
        {IDC_DEVINFO_EDIT_IP, K::Edit, 96, 22, 182, 13},
        {IDC_DEVINFO_STATIC_USER, K::Label, 20, 51, 70, 10},
        {IDC_DEVINFO_EDIT_USER, K::Edit, 96, 50, 182, 13},
        {IDC_DEVINFO_STATIC_PASSWORD, K::Label, 20, 79, 70, 10},
        {IDC_DEVINFO_EDIT_PASSWORD, K::PasswordEdit, 96, 78, 182, 13},
        {IDC_DEVINFO_STATIC_TYPE, K::Label, 20, 107, 70, 10},
        {IDC_DEVINFO_COMBO_TYPE, K::DropList, 96, 106, 182, 13},
        {IDC_DEVINFO_BTN_OK, K::Button, 96, 146, 66, 16},
    },
};

const DialogTemplate kConfigSetup = {
    IDD_CONFIGSETUP_DIALOG, 316, 182, false,
    {
        {IDC_CONFIG_STATIC_LANGUAGE, K::Label, 24, 25, 100, 10},
        {IDC_CONFIG_COMBO_LANGUAGE, K::DropList, 130, 24, 160, 13},
        {IDC_CONFIG_STATIC_EXCEL, K::Label, 24, 53, 100, 10},
        {IDC_CONFIG_COMBO_EXCEL, K::DropList, 130, 52, 160, 13},
        {IDC_CONFIG_STATIC_CARDNUM, K::Label, 24, 81, 100, 10},
        {IDC_CONFIG_COMBO_CARDNUM, K::DropList, 130, 80, 160, 13},
        {IDC_CONFIG_STATIC_REBOOT, K::RedLabel, 24, 108, 266, 18},
        {IDC_CONFIG_BTN_OK, K::Button, 125, 146, 66, 16},
    },
};

// The IP address controls are edits holding the dotted text.
const DialogTemplate kSearchDevice = {
    IDD_SEARCHDEVICE_DIALOG, 315, 160, false,
    {
        {IDC_SEARCH_STATIC_BEGIN, K::Label, 24, 19, 100, 10},
        {IDC_SEARCH_IP_BEGIN, K::Edit, 130, 18, 160, 13},
        {IDC_SEARCH_STATIC_END, K::Label, 24, 41, 100, 10},
        {IDC_SEARCH_IP_END, K::Edit, 130, 40, 160, 13},
        {IDC_SEARCH_STATIC_THREADS, K::Label, 24, 63, 100, 10},
        {IDC_SEARCH_EDIT_THREADS, K::DigitsEdit, 130, 62, 160, 13},
        {IDC_SEARCH_STATIC_USER, K::Label, 24, 85, 100, 10},
        {IDC_SEARCH_EDIT_USER, K::Edit, 130, 84, 160, 13},
        {IDC_SEARCH_STATIC_PASSWORD, K::Label, 24, 107, 100, 10},
        {IDC_SEARCH_EDIT_PASSWORD, K::PasswordEdit, 130, 106, 160, 13},
        {IDC_SEARCH_BTN_OK, K::Button, 125, 134, 66, 16},
    },
};

const DialogTemplate kAbout = {
    IDD_ABOUTBOX, 240, 70, false,
    {
        {IDC_ABOUT_STATIC_NAME, K::Label, 14, 12, 212, 10},
        {IDC_ABOUT_STATIC_TEXT, K::Label, 14, 26, 212, 18},
        {IDOK, K::Button, 174, 50, 52, 14},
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
