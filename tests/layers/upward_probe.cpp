// Built by the layer test: the register layer includes the desk, which sits
// above it. This must not build.
#include "app/lending.h"

int LayerProbeUpward() { return 0; }
