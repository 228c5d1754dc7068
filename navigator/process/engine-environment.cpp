/*
 * Changes environment variables for the engine and keeps a process-wide list from which they can
 * be put back. The old value is noted before each change, as it could not be read afterwards.
 */
#include "process/engine-environment.h"

#include <glib.h>

struct engine_variable {
    gchar *name;
    gchar *host_value; // nullptr: the host did not set it
};

// Each name once, with the value it had before this run first set it.
static GArray *engine_variables;

static void note_host_value(const char *name)
{
    if (!engine_variables)
        engine_variables = g_array_new(FALSE, FALSE, sizeof(engine_variable));
    for (guint i = 0; i < engine_variables->len; i++) {
        if (g_str_equal(g_array_index(engine_variables, engine_variable, i).name, name))
            return;
    }
    // Copies are needed because a later change may invalidate the pointer from g_getenv. g_strdup
    // passes null through, so an unset variable stays distinct from an empty one.
    engine_variable noted = { g_strdup(name), g_strdup(g_getenv(name)) };
    g_array_append_val(engine_variables, noted);
}

void set_engine_variable(const char *name, const char *value, bool overwrite)
{
    note_host_value(name);
    g_setenv(name, value, overwrite);
}

void restore_engine_environment()
{
    if (!engine_variables)
        return;
    for (guint i = 0; i < engine_variables->len; i++) {
        engine_variable &noted = g_array_index(engine_variables, engine_variable, i);
        if (noted.host_value)
            g_setenv(noted.name, noted.host_value, TRUE);
        else
            g_unsetenv(noted.name);
        g_free(noted.name);
        g_free(noted.host_value);
    }
    // Also nulls the pointer: a second restore does nothing, and a later set starts a new list.
    g_clear_pointer(&engine_variables, g_array_unref);
}
