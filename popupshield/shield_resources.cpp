#include "popupshield/shield_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function in the global namespace.
static void InitResourcesOnce() { Q_INIT_RESOURCE(popupshield); }

namespace shield {

void InitShieldResources() { InitResourcesOnce(); }

}  // namespace shield
