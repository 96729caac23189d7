/*
 * Turns a gate's verification value into display text. ModeKey maps the low byte to a catalogue
 * key, and CombinesWithFlags limits which modes may be joined with the mask and temperature flags.
 * VerifyTypeText checks the range, splits the value into mode and flags, and looks each part up
 * through the caller's text lookup.
 */
#include "ombrixtool/core/verify_type.h"

namespace {

// Catalogue key of a verification mode, or null for a mode without text.
const char* ModeKey(int mode) {
    switch (mode) {
    case 1: return "Black/white list verification";
    case 2: return "ID verfication";
    case 3: return "ID + white list verification";
    case 4: return "ID or white list verification";
    case 5: return "Password verfication";
    case 6: return "Swipe verification";
    case 7: return "APP open the door";
    case 8: return "QR code";
    case 9: return "QR code and white list";
    case 10: return "QR code or white list";
    case 11: return "QR code or white list or ID card";
    case 21: return "RF card";
    case 22: return "RF card + white list";
    case 24: return "WiegandNo";
    case 25: return "WiegandNo + white list";
    case 26: return "WiegandNo or white list";
    default: return nullptr;
    }
}

// Modes that gates combine with the mask and temperature flags.
bool CombinesWithFlags(int mode) { return (mode >= 1 && mode <= 4) || mode == 21 || mode == 22 || (mode >= 24 && mode <= 26); }

}  // namespace

std::string VerifyTypeText(int value, const RecordTextLookup& text) {
    if (value <= 0 || value > 1023)
        return {};
    // For 769 (512+256+1), the mode is 1 and both flags are set, so the result is the mask text,
    // then the temperature text, then the mode-1 text, joined by "+".
    const int mode = value % 256;
    const bool mask = (value & 256) != 0;
    const bool temperature = (value & 512) != 0;
    if (!mask && !temperature) {
        const char* key = ModeKey(mode);
        return key ? text(key) : std::string();
    }
    // A flag with mode 0 is allowed, so 256 gives only the mask text. A flag with a mode outside
    // the combinable set gives empty: 261 (mode 5 plus the mask flag) returns "".
    if (mode != 0 && !CombinesWithFlags(mode))
        return {};
    std::string joined;
    auto add = [&](const std::string& part) { joined += joined.empty() ? part : "+" + part; };
    if (mask)
        add(text("Mask"));
    if (temperature)
        add(text("Temperature"));
    if (mode != 0)
        add(text(ModeKey(mode)));
    return joined;
}
