// Built by the layer test: the register layer includes a lower layer.
#include "recordmgr/recordmgr.h"

int LayerProbeDownward() { return 0; }
