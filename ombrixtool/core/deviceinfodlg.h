#pragma once
// Enters a new gate or changes one: address, user name, password and type.

#include "ombrixtool/core/device_record.h"
#include "ombrixtool/core/tool_dialog.h"

enum { DEVICE_DLG_ADD = 1, DEVICE_DLG_EDIT = 2 };

class CDeviceInfoDlg : public CToolDialog {
public:
    static constexpr int kEditLimit = 30;

    // In edit mode the fields start from record.
    explicit CDeviceInfoDlg(int mode, const DeviceRecord& record = {});

    // After IDOK: what the operator entered, with identifier 0.
    const DeviceRecord& Record() const { return m_record; }
    int Mode() const { return m_mode; }

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

private:
    void ShowTip(const char* key);

    const int m_mode;
    DeviceRecord m_record;
};
