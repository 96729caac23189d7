#pragma once
// The "Auth Type" column: how a gate verified a person ("VerfyType"). The low
// byte is the verification mode; 256 flags mask detection and 512 a
// temperature measurement.

#include <string>

#include "ombrixtool/core/gate_records.h"

// The texts of the value joined by "+" (mask, temperature, mode), or empty for
// a value that has none: 0, negatives, 795 and above, unknown modes, and the
// modes 5 to 11 when combined with a flag.
std::string VerifyTypeText(int value, const RecordTextLookup& text);
