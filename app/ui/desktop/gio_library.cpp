/*
 * Makes GIO usable without linking to it: its functions are looked up at run time into one table
 * that the whole process shares. The table is filled once and handed out only when complete.
 * Opening the settings store ahead of time first checks the user's files, because loading the
 * back-end opens them.
 */
#include "ui/desktop/gio_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace velaron {

namespace {

// Takes the pointer type from the table's member, so the cast always matches the declaration in
// GIO's headers.
template <class Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// All or nothing: the chain stops at the first missing function and leaves the later pointers
// null, and gioLibrary() then hands out no table.
bool load(GioLibrary& gio) {
    // Never closed: the settings' signals call into it as long as the window lives.
    void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    return find(library, "g_settings_schema_source_get_default", gio.schemaSourceGetDefault) &&
           find(library, "g_settings_schema_source_lookup", gio.schemaSourceLookup) &&
           find(library, "g_settings_schema_has_key", gio.schemaHasKey) &&
           find(library, "g_settings_schema_unref", gio.schemaUnref) &&
           find(library, "g_settings_new_full", gio.settingsNewFull) &&
           find(library, "g_settings_get_value", gio.settingsGetValue) &&
           find(library, "g_signal_connect_data", gio.signalConnectData) &&
           find(library, "g_signal_handler_disconnect", gio.signalHandlerDisconnect) &&
           find(library, "g_object_unref", gio.objectUnref) &&
           find(library, "g_variant_is_of_type", gio.variantIsOfType) &&
           find(library, "g_variant_get_boolean", gio.variantGetBoolean) &&
           find(library, "g_variant_get_string", gio.variantGetString) &&
           find(library, "g_variant_unref", gio.variantUnref);
}

// $XDG_CONFIG_HOME, else ~/.config, as GLib takes it.
std::string userConfigFolder() {
    // A variable that is set but empty counts as unset.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0')
        return config;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config";
}

// Absent, or a regular file once links are followed; stat never blocks, whatever the file is.
bool regularOrAbsent(const std::string& path) {
    // A missing folder on the way (ENOENT) or a file in its place (ENOTDIR) means absent. Other
    // failures, such as a denied search, count as unreadable.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG(info.st_mode);
}

} // namespace

bool userSettingsFilesReadable() {
    const std::string config = userConfigFolder();
    return regularOrAbsent(config + "/dconf/user") && regularOrAbsent(config + "/glib-2.0/settings/keyfile");
}

const GioLibrary* gioLibrary() {
    // Callers that arrive during the load wait for it, so loaded is final when read. A failure is
    // remembered too and not tried again.
    static std::once_flag once;
    static GioLibrary gio{};
    static bool loaded = false;
    std::call_once(once, [] { loaded = load(gio); });
    return loaded ? &gio : nullptr;
}

void openDesktopSettings() {
    if (!userSettingsFilesReadable())
        return;
    const GioLibrary* gio = gioLibrary();
    if (gio == nullptr)
        return;
    GSettingsSchemaSource* schemas = gio->schemaSourceGetDefault();
    if (schemas == nullptr)
        return;
    // A first settings object loads the back-end, which GLib keeps for every later one.
    GSettingsSchema* schema = gio->schemaSourceLookup(schemas, "org.gnome.desktop.interface", TRUE);
    // The lookup returns null for a schema that is not installed, whereas g_settings_new() would
    // end the program.
    if (schema == nullptr)
        return;
    GSettings* settings = gio->settingsNewFull(schema, nullptr, nullptr);
    // Both references are ours to release; the default schema source is not.
    gio->objectUnref(settings);
    gio->schemaUnref(schema);
}

} // namespace velaron
