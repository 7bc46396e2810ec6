/*
 * Combines what several desktop settings sources ask for into one answer. Any source's change
 * triggers a full reread, and listeners hear of it only when the combined result differs. begin()
 * starts the sources after construction, and wishLogLines() turns two successive results into log
 * text.
 */
#include "ui/desktop/desktop_wishes.h"

#include "ui/desktop/gnome_wishes.h"
#include "ui/desktop/kde_wishes.h"
#include "ui/desktop/portal_wishes.h"
#include "ui/desktop/qt_wishes.h"
#if defined(__APPLE__)
#include "ui/desktop/macos_wishes.h"
#else
#include "ui/desktop/gio_library.h"
#endif

namespace velaron {

DesktopWishes::DesktopWishes(std::vector<std::unique_ptr<WishSource>> sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
    for (const auto& source : sources_)
        connect(source.get(), &WishSource::changed, this, &DesktopWishes::reread);
    // Nobody can be connected yet, so the first result has to be fetched with wishes().
    reread();
}

DesktopWishes::~DesktopWishes() = default;

// The order is the priority: reread() names the first source that asks.
std::vector<std::unique_ptr<WishSource>> DesktopWishes::ofThisDesktop() {
    std::vector<std::unique_ptr<WishSource>> sources;
    sources.push_back(std::make_unique<QtWishes>());
#if defined(__APPLE__)
    sources.push_back(std::make_unique<MacosWishes>());
#else
    sources.push_back(std::make_unique<PortalWishes>());
    sources.push_back(std::make_unique<GnomeWishes>());
    sources.push_back(std::make_unique<KdeWishes>());
#endif
    return sources;
}

void DesktopWishes::warmUp() {
#if !defined(__APPLE__)
    openDesktopSettings();
#endif
}

void DesktopWishes::begin() {
    for (const auto& source : sources_)
        source->begin();
}

void DesktopWishes::reread() {
    Wishes now;
    for (const auto& source : sources_) {
        // Every source is read, even once both wishes are filled: GnomeWishes reports a change
        // only of keys it has read since the last one.
        const Wishes asked = source->wishes();
        if (now.reducedMotion.isEmpty())
            now.reducedMotion = asked.reducedMotion;
        if (now.highContrast.isEmpty())
            now.highContrast = asked.highContrast;
    }
    if (now == wishes_)
        return;
    wishes_ = now;
    emit changed(wishes_);
}

// Lines come from a wish starting or ending; one that holds in both readings adds none, even if
// another setting now asks for it.
QStringList wishLogLines(const Wishes& before, const Wishes& now) {
    QStringList lines;
    if (now.motionReduced() && !before.motionReduced())
        lines << QStringLiteral("Hareketler azaltıldı, masaüstü ayarı: ") + now.reducedMotion;
    if (!now.motionReduced() && before.motionReduced())
        lines << QStringLiteral("Hareketler yeniden açık.");
    if (now.contrastHigh() && !before.contrastHigh())
        lines << QStringLiteral("Yüksek karşıtlık açıldı, masaüstü ayarı: ") + now.highContrast;
    if (!now.contrastHigh() && before.contrastHigh())
        lines << QStringLiteral("Yüksek karşıtlık kapandı.");
    return lines;
}

} // namespace velaron
