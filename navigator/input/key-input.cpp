#include "input/key-input.h"

// Key translation and the keyboard events come with the key maps; until then
// a key reaches nobody.

void translate_key(uint32_t, int32_t)
{
}

void send_key_event(uint32_t, uint32_t, bool)
{
}
