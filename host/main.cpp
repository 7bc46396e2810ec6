// Velaron_e_Imza_Guncelleyici: opens the one window, supplies the platform services and runs App's entry.
#include "core/housekeeping/directory_provider.h"
#include "core/transfer/proxy_service.h"
#if !defined(__APPLE__)
#include "core/transfer/desktop_proxy_service.h"
#endif
#include "entry/app_entry.h"
#include "host_window.h"
#include "ui/screen/end_process.h"
#if defined(VELARON_TEST_HOOKS)
#include "first_frame_probe.h"
#include "test_hooks.h"
#endif

#include <QApplication>
#include <QDesktopServices>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#if defined(Q_OS_MACOS)
#include <QNetworkProxyFactory>
#endif

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(Q_OS_MACOS)
namespace {

// The system settings' proxy for each address (automatic configuration scripts included), as a URL for libcurl.
class SystemProxyService final : public velaron::ProxyService {
public:
    std::optional<std::string> proxyFor(const std::string& url) override {
        const QUrl target(QString::fromStdString(url));
        for (const QNetworkProxy& proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(target))) {
            QUrl way;
            switch (proxy.type()) {
            case QNetworkProxy::NoProxy:
                return std::nullopt;
            case QNetworkProxy::HttpProxy:
                way.setScheme("http");
                break;
            case QNetworkProxy::Socks5Proxy:
                way.setScheme("socks5h");
                break;
            default:
                continue; // nothing libcurl can tunnel through
            }
            way.setHost(proxy.hostName());
            way.setPort(proxy.port());
            way.setUserName(proxy.user());
            way.setPassword(proxy.password());
            return way.toString(QUrl::FullyEncoded).toStdString();
        }
        return std::nullopt;
    }
};

} // namespace
#endif

int main(int argc, char** argv) {
    std::unique_ptr<QApplication> application;
    std::unique_ptr<velaron::HostWindow> window;
    QRect frame;

    velaron::HostServices services;
    // $XDG_DATA_HOME (or ~/.local/share) + "/" + the bundle identifier.
    services.directories = std::make_shared<velaron::StandardDirectoryProvider>();
#if defined(Q_OS_MACOS)
    services.proxies = std::make_shared<SystemProxyService>();
#else
    // https_proxy / no_proxy / all_proxy first, then the desktop's setting, PAC file or WPAD (libproxy): a
    // session started from the menu has no proxy variables.
    services.proxies = std::make_shared<velaron::DesktopProxyService>();
#endif
#if defined(VELARON_TEST_HOOKS)
    // The tests' own machine-wide settings file, in place of the one under /etc.
    if (const char* machineSettings = std::getenv("VELARON_TEST_MACHINE_SETTINGS"))
        services.machineSettingsFile = machineSettings;
#endif
    // The desktop's opener starts the browser (or file manager) detached; nobody waits for it.
    services.openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    services.openWindow = [&]() -> QWidget& {
        application = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<velaron::HostWindow>();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->setGeometry(
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), screen->availableGeometry()));
        frame = window->geometry();
        return *window;
    };

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto code = velaron::appMain(arguments, services))
        return *code;

    // Installing the content must not change the window's frame.
    window->setGeometry(frame);
#if defined(VELARON_TEST_HOOKS)
    velaron::watchFirstFrame(*window);
#endif
    window->show();
#if defined(VELARON_TEST_HOOKS)
    velaron::installTestHooks(*window);
#endif
    const int code = application->exec();
    // The update worker may still be running: leave without joining it or running static destructors.
    velaron::endProcessNow(code);
}
