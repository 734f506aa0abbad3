// Per-input clean-up of the fuzz targets. The logging stand-in keeps every
// record it formats; kept across inputs they look to libFuzzer like memory
// the input leaked, and after enough such inputs it stops checking each
// input for leaks. The other stand-ins keep nothing on the heap per call on
// these paths, and the simulator is not linked.
#pragma once

#include "platform/control/kalo_platform.h"

namespace kalo_fuzz {

// Declared first in LLVMFuzzerTestOneInput, so it runs on every way out.
struct InputScope {
    InputScope() = default;
    InputScope(const InputScope &) = delete;
    InputScope &operator=(const InputScope &) = delete;
    ~InputScope() { kalo_platform::slog::clear(); }
};

}  // namespace kalo_fuzz
