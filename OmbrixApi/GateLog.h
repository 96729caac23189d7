// The handful of time-stamped lines the SDK writes to the debug sink.
#pragma once

namespace ombrix {

// Writes "OmbrixAPI:<local time>:<what>", cut to the 64-byte line the
// integrators' log scrapers were written against.
void gate_log(const char* what);

}  // namespace ombrix
