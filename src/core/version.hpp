#pragma once

namespace kestrova {

// The application's name as users see it, and the package version.
inline constexpr const char* APP_NAME = "Tarvik Kestrova";
inline constexpr const char* VERSION = "1.1.6";

}  // namespace kestrova
