#include "ui/gnome_wishes.h"

// GIO's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <optional>

namespace velaron {

namespace {

// The last argument is the owner passed when connecting. Which key changed is ignored, since
// wishes() reads them all.
void emitChanged(GSettings*, const char*, gpointer wishes) {
    emit static_cast<GnomeWishes*>(wishes)->changed();
}

} // namespace

struct GnomeWishes::Settings {
    GSettingsSchema* schema = nullptr;
    GSettings* settings = nullptr;
    gulong handler = 0;

    Settings(const char* id, GnomeWishes* owner) {
        GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
        if (schemas == nullptr)
            return;
        schema = g_settings_schema_source_lookup(schemas, id, TRUE);
        if (schema == nullptr)
            return;
        settings = g_settings_new_full(schema, nullptr, nullptr);
        handler = g_signal_connect(settings, "changed", G_CALLBACK(emitChanged), owner);
    }
    ~Settings() {
        if (settings != nullptr) {
            g_signal_handler_disconnect(settings, handler);
            g_object_unref(settings);
        }
        if (schema != nullptr)
            g_settings_schema_unref(schema);
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The key's value when the schema has the key as a boolean (or, in newer schemas, as "reduce").
    std::optional<bool> flag(const char* key) const {
        if (settings == nullptr || !g_settings_schema_has_key(schema, key))
            return std::nullopt;
        GVariant* value = g_settings_get_value(settings, key);
        std::optional<bool> result;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            result = g_variant_get_boolean(value) != FALSE;
        else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            result = g_strcmp0(g_variant_get_string(value, nullptr), "reduce") == 0;
        g_variant_unref(value);
        return result;
    }
};

GnomeWishes::GnomeWishes(QObject* parent)
    : WishSource(parent), interface_(std::make_unique<Settings>("org.gnome.desktop.interface", this)),
      a11y_(std::make_unique<Settings>("org.gnome.desktop.a11y.interface", this)) {
    // GSettings reports a change only of a key read since the last report.
    wishes();
}

// Defined here because the unique_ptr members need the complete Settings type to delete it.
GnomeWishes::~GnomeWishes() = default;

Wishes GnomeWishes::wishes() const {
    // Every key is read each time, so each one goes on reporting its changes.
    const std::optional<bool> animations = interface_->flag("enable-animations");
    const std::optional<bool> reduced = a11y_->flag("reduced-motion");
    const std::optional<bool> contrast = a11y_->flag("high-contrast");
    Wishes asked;
    // An empty optional equals neither false nor true, so a missing key asks for nothing. With
    // animations off and reduced-motion at "reduce", only the first is named as the reason.
    if (animations == false)
        asked.reducedMotion = QStringLiteral("GNOME org.gnome.desktop.interface enable-animations = false");
    else if (reduced == true)
        asked.reducedMotion = QStringLiteral("GNOME org.gnome.desktop.a11y.interface reduced-motion");
    if (contrast == true)
        asked.highContrast = QStringLiteral("GNOME org.gnome.desktop.a11y.interface high-contrast = true");
    return asked;
}

} // namespace velaron
