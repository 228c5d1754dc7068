/*
 * Settles how pages are drawn and tells both the host and the engine. The options and the EGL
 * probe are folded into two flags in the shared run state, and the report line, the engine
 * variables and the priority follow from them. The enlargement decision reads the
 * processor-drawing flag, so it has to come second.
 */
#include "process/drawing-mode.h"

#include <sys/resource.h>

#include <glib.h>

#include "host/host-messages.h"
#include "process/egl-probe.h"
#include "process/engine-environment.h"
#include "run-state.h"

static constexpr int processor_drawing_nice = 10;

void decide_drawing_mode()
{
    run.cpu_drawing = options.cpu;
    run.cpu_painting = options.pictura_cpu;
    if (!run.cpu_drawing) {
        const char *reason = probe_egl("libEGL.so.1");
        if (reason) {
            send_to_hostf("REZERVA procesor %s", reason);
            run.cpu_drawing = true;
            // Full processor drawing replaces the mixed mode, whose GL compositing needs the EGL
            // that just failed.
            run.cpu_painting = false;
        }
    }

    if (run.cpu_drawing)
        send_to_host("DESEN procesor");
    else if (run.cpu_painting)
        send_to_host("DESEN pictura-procesor compunere-gl");
    else
        send_to_host("DESEN gl");

    if (run.cpu_drawing || run.cpu_painting)
        set_engine_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", true);
    if (!run.cpu_drawing)
        return;
    set_engine_variable("WPE_DISABLE_HARDWARE_ACCELERATION", "1", true);
    // One painting thread leaves the receiver's other core to the video; a
    // value the caller chose stays.
    if (!options.hbbtv)
        set_engine_variable("WEBKIT_SKIA_CPU_PAINTING_THREADS", "1", false);
    // Threads and processes started after this inherit the nice value.
    if (setpriority(PRIO_PROCESS, 0, processor_drawing_nice) == 0)
        send_to_hostf("PRIORITATE %d", processor_drawing_nice);
}

void decide_copy_upscale()
{
    if (!options.marire_la_copiere)
        return;
    // The scale is a floating-point number, hence a narrow range instead of an equality test.
    if ((options.hbbtv || run.cpu_drawing) && options.scara > 1.499 && options.scara < 1.501
        && options.latime % 2 == 0 && options.inaltime % 2 == 0) {
        run.copy_upscale = true;
        send_to_host("MARIRE-LA-COPIERE 1.5");
    } else {
        send_to_host("AVERTISMENT marire-la-copiere-nefolosita");
    }
}
