#pragma once

// GIO's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace velaron {

// The few GIO (and GObject, GLib) functions the window reads GNOME's settings with, looked up in the library
// when first asked for: linked, GIO and the seven libraries it needs would load before the first frame.
struct GioLibrary {
    decltype(&g_settings_schema_source_get_default) schemaSourceGetDefault;
    decltype(&g_settings_schema_source_lookup) schemaSourceLookup;
    decltype(&g_settings_schema_has_key) schemaHasKey;
    decltype(&g_settings_schema_unref) schemaUnref;
    decltype(&g_settings_new_full) settingsNewFull;
    decltype(&g_settings_get_value) settingsGetValue;
    decltype(&g_signal_connect_data) signalConnectData;
    decltype(&g_signal_handler_disconnect) signalHandlerDisconnect;
    decltype(&g_object_unref) objectUnref;
    decltype(&g_variant_is_of_type) variantIsOfType;
    decltype(&g_variant_get_boolean) variantGetBoolean;
    decltype(&g_variant_get_string) variantGetString;
    decltype(&g_variant_unref) variantUnref;
};

// GIO's functions, loaded once from any thread; null when this machine has no GIO (nothing is read then).
const GioLibrary* gioLibrary();

// Whether the user's settings files that GSettings' back-ends read (dconf's "user" database, the keyfile
// back-end's file) are regular files or absent. GLib opens them blocking, so a FIFO under either name would hang
// the window before its first frame; GNOME's settings are then not read at all.
bool userSettingsFilesReadable();

// Loads GIO and opens the settings store (dconf's module, the compiled schemas) on the calling thread: the
// start-up thread, while the toolkit starts, so that reading the settings before the first frame finds them ready.
void openDesktopSettings();

} // namespace velaron
