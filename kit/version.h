// The modelling kit's own name and version, shown in the usage banner.
#pragma once

namespace kit {
inline constexpr const char* kit_name = "kelp";
inline constexpr const char* kit_version = "0.1";
}  // namespace kit
