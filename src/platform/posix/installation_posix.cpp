// Outside Windows releases are installed by hand or by the system's package
// manager, never by our own installer.
#include "platform/installation.hpp"

namespace kestrova::platform {

bool running_from_windows_installation() { return false; }

}  // namespace kestrova::platform
