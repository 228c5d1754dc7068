// The command line: option table, parsing and the checks that follow it.
#pragma once

#include <glib.h>

// Border setting names, in list order; a position indexes these lists.
extern const char *const border_colour_names[];
extern const char *const border_shape_names[];
extern const char *const border_thickness_names[];
extern const char *const border_pulse_names[];

// Fills `options` from the command line and leaves the remaining arguments
// in argv (without the "--" that ended the options). Marks in
// run.saved_positional which elements of the command line were arguments or
// that "--". On failure returns false with the parser's error.
bool parse_options(int *argc, char ***argv, GError **error);

// The element names an option whose value is the next element: a long
// option of the table that is not a flag, written without "=".
bool option_takes_next_element(const char *element);

// Frees every text and list of `options` and restores the defaults.
void release_options();

// The start address from the arguments left after parsing: the first one,
// else "about:blank".
void take_start_address(int argc, char **argv);

// True when "JSC_useJIT" asks for JavaScript without JIT ("0" or "false").
bool jit_off_in_environment();

// Page size and scale within bounds, and every buffer the run may allocate
// for them (page buffer at the device scale, canvas, enlarged screen) within
// 2^31 - 1 bytes.
bool sizes_allowed();

// Position of name in one of the border name lists; -1 when it is not there.
int border_name_position(const char *const *names, const char *name);

// Position of name in a border name list; keeps current for no name,
// and for an unknown name also warns the host ("AVERTISMENT chenar-<word>").
int border_position(const char *const *names, const char *name, int current, const char *word);

// The border options to the run state: shown or not, then the four
// settings to positions, in the fixed order.
void apply_border_options();
