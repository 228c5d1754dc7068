// Host commands for what the browser draws over the page: focus border,
// volume display and pointer.
#include "commands/host-command-handlers.h"

#include "compositor/overlays.h"
#include "host/host-messages.h"
#include "host/host-numbers.h"
#include "input/pointer-mode.h"
#include "options.h"
#include "overlays/focus-border.h"
#include "run-state.h"

#include <cstring>

void command_chenar(char *argument)
{
    // Split at every single blank: two blanks in a row make an empty part.
    g_auto(GStrv) parts = g_strsplit(argument ? argument : "", " ", 6);
    int colour = -1, shape = -1, thickness = -1, pulse = -1;
    // The count comes first, since the later tests read parts[1] to parts[4]. Splitting into up to
    // six parts lets surplus text show as a sixth and be refused; a missing argument gives no
    // parts at all.
    bool valid = g_strv_length(parts) == 5
                 && (strcmp(parts[0], "0") == 0 || strcmp(parts[0], "1") == 0)
                 && (colour = border_name_position(border_colour_names, parts[1])) >= 0
                 && (shape = border_name_position(border_shape_names, parts[2])) >= 0
                 && (thickness = border_name_position(border_thickness_names, parts[3])) >= 0
                 && (pulse = border_name_position(border_pulse_names, parts[4])) >= 0;
    if (!valid) {
        send_to_host("EROARE chenar");
        return;
    }
    // Reached only with all five parts valid, so a refused line leaves the border settings as they
    // were.
    apply_border_settings(parts[0][0] == '1', colour, shape, thickness, pulse);
    send_to_hostf("CHENAR %d %s %s %s %s", run.border_on ? 1 : 0, border_colour_names[colour],
                  border_shape_names[shape], border_thickness_names[thickness],
                  border_pulse_names[pulse]);
}

void command_volum(char *argument)
{
    g_auto(GStrv) parts = g_strsplit(argument ? argument : "", " ", 4);
    // A limit of four makes extra text count: "50 0 3000 x" has four parts and is refused.
    if (g_strv_length(parts) != 3) {
        send_to_host("EROARE volum");
        return;
    }
    // Out-of-range numbers are pulled in, not refused: "150 0 100" shows level 100 for 500 ms.
    int level = CLAMP(host_int(parts[0]), 0, 100);
    bool muted = host_int(parts[1]) != 0;
    int duration_ms = CLAMP(host_int(parts[2]), 500, 60000);
    // Muting overrides the level: "40 1 2000" is answered with "VOLUM 0 1".
    if (muted)
        level = 0;
    show_volume_display(level, muted, duration_ms);
    // Sent in HbbTV mode too, where show_volume_display returns without showing anything.
    send_to_hostf("VOLUM %d %d", level, muted ? 1 : 0);
}

bool pointer_mode_on()
{
    return overlay_inputs.pointer_on;
}

void command_indicator(char *argument)
{
    // Without an argument the command toggles; with one, any number but 0 means on.
    bool wanted = argument ? host_int(argument) != 0 : !overlay_inputs.pointer_on;
    if (wanted != overlay_inputs.pointer_on)
        set_pointer_mode(wanted);
}

void command_indicator_la(char *argument)
{
    const char *rest;
    double x = host_decimal(argument, &rest);
    // Text left after the first number is read as y; with none left, the pointer keeps its height.
    double y = *rest ? host_decimal(rest) : overlay_inputs.pointer_y;
    // Clamped into the page area as doubles; a NaN counts as 0, like a text
    // without a number.
    x = host_clamp(x, 0, options.latime * options.scara - 1, 0);
    y = host_clamp(y, 0, options.inaltime * options.scara - 1, 0);
    // move_pointer takes a distance: from x 100 to a wanted 250 it gets 150.
    move_pointer(x - overlay_inputs.pointer_x, y - overlay_inputs.pointer_y);
}
