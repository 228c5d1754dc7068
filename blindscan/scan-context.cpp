#include "scan-context.h"

// One per process, alive until the process ends.
constinit ScanContext g_scan;
