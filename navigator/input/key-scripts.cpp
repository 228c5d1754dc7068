#include "input/key-scripts.h"

// Both scripts come with key translation.

void on_key_ack(WebKitUserContentManager *, JSCValue *, gpointer)
{
}

const char key_ack_script[] = "";
const char hbbtv_key_constants_script[] = "";
