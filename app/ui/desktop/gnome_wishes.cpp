/*
 * Reads GNOME's motion and contrast settings and reports when they change. Each of two schemas has
 * its own Settings object, which stays inert when GIO, the schema or readable files are lacking. A
 * GSettings signal becomes changed(), whose listener calls wishes() again; that reading also keeps
 * later signals coming.
 */
#include "ui/desktop/gnome_wishes.h"

#include "ui/desktop/gio_library.h"

#include <optional>
#include <string_view>

namespace velaron {

namespace {

// The key is ignored, since listeners read all wishes anew. The last argument is the owner given
// when connecting.
void emitChanged(GSettings*, const char*, gpointer wishes) {
    emit static_cast<GnomeWishes*>(wishes)->changed();
}

} // namespace

struct GnomeWishes::Settings {
    const GioLibrary* gio = gioLibrary();
    GSettingsSchema* schema = nullptr;
    GSettings* settings = nullptr;
    gulong handler = 0;

    // Each early return leaves settings null, which flag() answers with no value. One missing
    // schema therefore does not stop the other from being read.
    Settings(const char* id, GnomeWishes* owner) {
        if (gio == nullptr || !userSettingsFilesReadable())
            return;
        GSettingsSchemaSource* schemas = gio->schemaSourceGetDefault();
        if (schemas == nullptr)
            return;
        schema = gio->schemaSourceLookup(schemas, id, TRUE);
        if (schema == nullptr)
            return;
        settings = gio->settingsNewFull(schema, nullptr, nullptr);
        handler =
            gio->signalConnectData(settings, "changed", G_CALLBACK(emitChanged), owner, nullptr, GConnectFlags(0));
    }
    // Disconnecting comes first: should anything else still hold the settings object, a later
    // signal would call an owner that is gone.
    ~Settings() {
        if (settings != nullptr) {
            gio->signalHandlerDisconnect(settings, handler);
            gio->objectUnref(settings);
        }
        if (schema != nullptr)
            gio->schemaUnref(schema);
    }
    // A copy would release the same references a second time.
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The key's value when the schema has the key as a boolean (or, in newer schemas, as "reduce").
    std::optional<bool> flag(const char* key) const {
        // The key check must come before the read, because GLib ends the program when asked for a
        // key the schema lacks.
        if (settings == nullptr || !gio->schemaHasKey(schema, key))
            return std::nullopt;
        GVariant* value = gio->settingsGetValue(settings, key);
        std::optional<bool> result;
        if (gio->variantIsOfType(value, G_VARIANT_TYPE_BOOLEAN))
            result = gio->variantGetBoolean(value) != FALSE;
        else if (gio->variantIsOfType(value, G_VARIANT_TYPE_STRING))
            result = std::string_view(gio->variantGetString(value, nullptr)) == "reduce";
        // The string compared above lives inside the variant, so the release waits until the
        // result is worked out.
        gio->variantUnref(value);
        return result;
    }
};

GnomeWishes::GnomeWishes(QObject* parent)
    : WishSource(parent), interface_(std::make_unique<Settings>("org.gnome.desktop.interface", this)),
      a11y_(std::make_unique<Settings>("org.gnome.desktop.a11y.interface", this)) {
    // GSettings reports a change only of a key read since the last report.
    wishes();
}

GnomeWishes::~GnomeWishes() = default;

Wishes GnomeWishes::wishes() const {
    // Every key is read each time, so each one goes on reporting its changes.
    const std::optional<bool> animations = interface_->flag("enable-animations");
    const std::optional<bool> reduced = a11y_->flag("reduced-motion");
    const std::optional<bool> contrast = a11y_->flag("high-contrast");
    Wishes asked;
    // An absent key equals neither false nor true, so it asks for nothing. This key works in
    // reverse: switching animations off is the wish, and it is the one named when both motion keys
    // ask.
    if (animations == false)
        asked.reducedMotion = QStringLiteral("GNOME org.gnome.desktop.interface enable-animations = false");
    else if (reduced == true)
        asked.reducedMotion = QStringLiteral("GNOME org.gnome.desktop.a11y.interface reduced-motion");
    if (contrast == true)
        asked.highContrast = QStringLiteral("GNOME org.gnome.desktop.a11y.interface high-contrast = true");
    return asked;
}

} // namespace velaron
