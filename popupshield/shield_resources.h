// The zone icons are compiled into the library; a static library's resources must be
// registered by the program that links it.
#pragma once

namespace shield {

void InitShieldResources();

}  // namespace shield
