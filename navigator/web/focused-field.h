// The page's focused field: its kind as the page reports it, and text entry
// into it.
#pragma once

#include "compositor/overlay-inputs.h"

#include <wpe/webkit.h>

// Kind of the focused page field as last reported ("niciunul", "text",
// "parola", "numar", "zona"); overlay_inputs.field_focused tells whether it
// is other than "niciunul".
const char *focused_field_kind();

// The page reported the kind of its focused field: a known word other than
// the current kind becomes the kind, is told to the host ("CAMP kind") and
// shown; anything else changes nothing.
void page_reported_field_kind(const char *kind);

// A new document was committed: the field kind goes back to "niciunul".
void reset_field_kind();

// Tests: the no-field hint's timer removed, the kind "niciunul" and no field
// focused, without a host line.
void focused_field_reset();

// Channel "zynnav" and the script that reports the focused field's kind.
void on_field_kind(WebKitUserContentManager *manager, JSCValue *message, gpointer);
extern const char field_kind_script[];

// Inserts text at the caret of the focused element, as typing would.
void insert_text_into_focus(const char *text);
// Replaces the whole value of the focused field; an empty text deletes it.
void replace_value_in_focus(const char *text);
// Asks the page which field has the focus (with auto_focus, focusing the
// first visible editable one when none has) and offers text entry to the
// host; report_no_field sends "SCRIS fara-camp" when there is none.
void query_focused_field(bool auto_focus, bool report_no_field);
// The query's answer, "kind\nvalue" as the page gave it (cut in place), turned
// into "CERERE tastatura" or, with report_no_field, "SCRIS fara-camp".
void answer_field_query(char *answer, bool report_no_field);
