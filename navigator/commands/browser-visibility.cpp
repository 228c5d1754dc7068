#include "commands/browser-visibility.h"

#include "commands/host-command-io.h"
#include "host/host-messages.h"
#include "input/key-input.h"
#include "input/pointer-mode.h"
#include "run-state.h"
#include "screen/screen.h"

void show_browser()
{
    run.hidden = false;
    release_pointer_arrows();
    forget_swallowed_enter();
    command_io().grab_input_devices(true);
    if (page_buffer.pixels) {
        // Frames kept updating the page buffer while hidden.
        command_io().copy_page_to_screen(nullptr, 0);
        command_io().empty_damage_list();
        command_io().draw_overlays_if_allowed(false);
    }
    send_to_host("ARATAT");
}

void hide_browser()
{
    if (options.hbbtv)
        command_io().clear_screen();
    run.hidden = true;
    release_pointer_arrows();
    // Key releases are not read while hidden: a held button would turn every
    // later move into a drag.
    release_pointer_button();
    forget_swallowed_enter();
    command_io().grab_input_devices(false);
    send_to_host("ASCUNS");
}
