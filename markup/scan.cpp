#include "markup/scan.h"

namespace scan_detail {
const char16_t* tested_from[2] = {nullptr, nullptr};
std::uint32_t tested_care[2] = {0, 0};
}  // namespace scan_detail
