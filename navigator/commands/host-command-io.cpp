/*
 * Keeps a pointer to the table of outward calls in use, at first the real functions. Callers fetch
 * the table through command_io() and call its entries, so exchanging the pointer redirects
 * whatever is fetched afterwards.
 */
#include "commands/host-command-io.h"

#include "compositor/overlays.h"
#include "hbbtv/hbbtv-bridge.h"
#include "input/input-devices.h"
#include "input/key-input.h"
#include "screen/screen.h"
#include "web/focused-field.h"

static const host_command_io real_io = {
    .copy_page_to_screen = copy_page_to_screen,
    .clear_screen = clear_screen,
    .empty_damage_list = empty_damage_list,
    .draw_overlays_if_allowed = draw_overlays_if_allowed,
    .grab_input_devices = grab_input_devices,
    .translate_key = translate_key,
    .send_key_event = send_key_event,
    .insert_text_into_focus = insert_text_into_focus,
    .replace_value_in_focus = replace_value_in_focus,
    .query_focused_field = query_focused_field,
    .take_hbbtv_part = take_hbbtv_part,
    .deliver_hbbtv_value = deliver_hbbtv_value,
};
static const host_command_io *current_io = &real_io;

const host_command_io &command_io()
{
    return *current_io;
}

void host_commands_set_io(const host_command_io *io)
{
    // Only the pointer is kept: the caller's table must outlive its use here.
    current_io = io ? io : &real_io;
}
