#include "input/key-scripts.h"

// Not built yet: both scripts are empty and acknowledgements are ignored.

void on_key_ack(WebKitUserContentManager *, JSCValue *, gpointer)
{
}

const char key_ack_script[] = "";
const char hbbtv_key_constants_script[] = "";
