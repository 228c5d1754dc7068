// A keymap that translates nothing: the browser builds its key events
// itself from evdev codes, with the keysyms already chosen.
#include "platform/zyn-keymap.h"

struct _ZynKeymap {
    WPEKeymap parent_instance;
};

G_DEFINE_FINAL_TYPE(ZynKeymap, zyn_keymap, WPE_TYPE_KEYMAP)

static gboolean zyn_keymap_get_entries_for_keyval(WPEKeymap *, guint, WPEKeymapEntry **, guint *)
{
    return FALSE;
}

static gboolean zyn_keymap_translate_keyboard_state(WPEKeymap *, guint, WPEModifiers, int, guint *,
                                                    int *, int *, WPEModifiers *)
{
    return FALSE;
}

static WPEModifiers zyn_keymap_get_modifiers(WPEKeymap *)
{
    return static_cast<WPEModifiers>(0);
}

static void zyn_keymap_class_init(ZynKeymapClass *klass)
{
    WPEKeymapClass *keymap_class = WPE_KEYMAP_CLASS(klass);
    keymap_class->get_entries_for_keyval = zyn_keymap_get_entries_for_keyval;
    keymap_class->translate_keyboard_state = zyn_keymap_translate_keyboard_state;
    keymap_class->get_modifiers = zyn_keymap_get_modifiers;
}

static void zyn_keymap_init(ZynKeymap *) {}
