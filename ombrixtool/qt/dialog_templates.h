#pragma once
// The layout of every window of the tool, in dialog units as the windows were
// first drawn: a dialog unit is a quarter of the average character width
// across and an eighth of the character height down, for the classic 8-point
// dialog font 6 by 13 pixels.

#include <vector>

enum class ControlKind {
    Button,
    CheckBox,
    Label,
    RedLabel,  // red text on the window's own background
    GroupBox,
    Edit,
    DigitsEdit,
    PasswordEdit,  // shows bullets: passwords are typed with others looking on
    DropList,
    ListView,
    DatePicker,  // "yyyy-MM-dd"
    TimePicker,  // 24-hour "HH:mm:ss"
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    int x, y, width, height;  // dialog units
};

struct DialogTemplate {
    int id;
    int width, height;  // dialog units
    bool resizable;
    std::vector<ControlTemplate> controls;
};

// Null for an unknown template id.
const DialogTemplate* FindDialogTemplate(int id);

inline int DialogUnitsToPixelsX(int units) { return units * 6 / 4; }
inline int DialogUnitsToPixelsY(int units) { return units * 13 / 8; }
