#include "ui/desktop/kde_wishes.h"

#include "core/text.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace velaron {

namespace {

// Plasma's kdeglobals is a few kilobytes; anything far larger is not a settings file.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

QString environmentOr(const char* name, const QString& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? QString::fromLocal8Bit(value) : fallback;
}

// The factor one file gives, reading its [KDE] group as KConfig does (later lines win; "[$i]" marks and
// spaces around "=" allowed). Read before the first frame, so it must not block: a FIFO, a device or a huge
// file under the name counts as no file.
std::optional<double> factorIn(const QString& path) {
    std::string bytes;
    try {
        bytes = readLocalFile(path.toStdString(), kMaxFileBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::optional<double> factor;
    bool inGroup = false;
    for (const QString& raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line.section(QLatin1Char(']'), 0, 0) == QLatin1String("[KDE");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq < 0)
            continue;
        QString key = line.left(eq).trimmed();
        key = key.section(QLatin1Char('['), 0, 0).trimmed();
        if (key != QLatin1String("AnimationDurationFactor"))
            continue;
        bool ok = false;
        const double value = line.mid(eq + 1).trimmed().toDouble(&ok);
        if (ok)
            factor = value;
    }
    return factor;
}

} // namespace

KdeWishes::KdeWishes(QObject* parent) : WishSource(parent) {
    const std::optional<double> factor = animationDurationFactor(files());
    if (factor && *factor == 0)
        wishes_.reducedMotion = QStringLiteral("KDE kdeglobals [KDE] AnimationDurationFactor = 0");
}

QStringList KdeWishes::files() {
    QStringList result;
    QStringList systemDirs =
        environmentOr("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The first folder of the list matters most, so it is read last.
    std::reverse(systemDirs.begin(), systemDirs.end());
    for (const QString& dir : systemDirs)
        result << dir + QStringLiteral("/kdeglobals");
    result << environmentOr("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")) +
                  QStringLiteral("/kdeglobals");
    return result;
}

std::optional<double> KdeWishes::animationDurationFactor(const QStringList& files) {
    std::optional<double> factor;
    for (const QString& file : files) {
        if (const auto value = factorIn(file))
            factor = value;
    }
    return factor;
}

} // namespace velaron
