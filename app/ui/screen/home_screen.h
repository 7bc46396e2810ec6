#pragma once

#include "core/run/run_session.h"
#include "ui/desktop/wish_source.h"
#include "ui/dialog/error_dialog.h"
#include "ui/screen/end_process.h"
#include "ui/style/animation.h"
#include "ui/widgets/log_row.h"
#include "ui/widgets/scramble_text.h"
#include "ui/widgets/transfer_meter.h"
#include "ui/widgets/url_strip.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>

class QTimer;

namespace velaron {

class AnimatedLogo;
class CyberProgressBar;
class DirectoryProvider;
class FileProgressBar;
class GlitchStatusText;
class OverlayScrollBar;
class QtScreen;
struct SessionSlot;

// Makes the run's session; asked on the run's worker thread, once the logo's entrance has completed.
using SessionOpener =
    std::function<std::shared_ptr<RunSession>(std::shared_ptr<DirectoryProvider> directories, SessionOptions options)>;

// What the screen needs from the host and the entry.
struct HomeScreenSetup {
    std::shared_ptr<DirectoryProvider> directories; // the host's work-directory service
    UrlOpener openUrl;                              // the host's URL opener; never waited for
    std::filesystem::path assetsRoot;               // the folder that holds "assets/"
    SessionOptions session;                         // the run's timings; tests shorten them
    SessionOpener openSession;                      // the engine library's, or the engine itself in tests
    SteadyNow clock = [] { return std::chrono::steady_clock::now(); }; // the download figures' times
};

// The only screen: logo, status line, both progress bars, the address strip and the log row, with their
// animations, the status scramble and the error dialog. As soon as the logo's entrance has completed, shown or
// not, it opens the update session on a worker thread and starts its one run there.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(HomeScreenSetup setup, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // Called on this widget's thread (the Screen adapter posts here).
    void setProgress(double progress);
    void setFileProgress(double progress);
    // Bytes of the file being downloaded: the figures under the file bar.
    void setFileBytes(std::int64_t received, std::int64_t total);
    void setLogPath(const QString& path);
    void runGlitch(const QString& text);
    // Shows the error dialog; `done` runs once it has gone (at once when the screen is taken down).
    void showErrorDialog(const QString& message, std::function<void()> done);
    void exitProcess(int code);

    // The desktop's wishes, now and whenever they change. Reduced motion stills the logo, the bar's shimmer and
    // the scramble (texts change in place) and keeps the run's order and timings; high contrast switches the
    // look. The session log names the setting that asked.
    void applyWishes(const Wishes& wishes);
    const Wishes& wishes() const { return wishes_; }
    bool motionReduced() const { return wishes_.motionReduced(); }

    // Takes the screen down: the session loses its screen, the animations and the logo timer stop.
    void dispose();
    bool mounted() const { return !disposed_; }

    // How the process ends (the dialog's action, exitProcess); tests put a recorder here.
    void setProcessExit(std::function<void(int)> exit) { processExit_ = std::move(exit); }

    // What is shown, for tests and the host.
    const QString& statusText() const { return statusText_; }
    double progress() const { return progress_; }
    double fileProgress() const { return fileProgress_; }
    const QString& logPath() const { return logPath_; }
    int logoIndex() const { return logoIndex_; }
    int runningGlitches() const { return runningGlitches_; }
    bool updateStarted() const { return updateStarted_; }
    ErrorDialog* errorDialog() const { return dialog_; }
    AnimatedLogo* logo() const { return logo_; }
    GlitchStatusText* statusLine() const { return status_; }
    CyberProgressBar* progressBar() const { return progressBar_; }
    FileProgressBar* fileProgressBar() const { return fileBar_; }
    UrlStrip* urlStrip() const { return urlStrip_; }
    LogRow* logRow() const { return logRow_; }
    OverlayScrollBar* scrollBar() const { return scrollBar_; }
    std::shared_ptr<Screen> screenAdapter() const;

    // The controllers, in the order they are made (null after dispose).
    AnimationController* logoFadeCtrl() const { return logoFadeCtrl_.get(); }
    AnimationController* logoPulseCtrl() const { return logoPulseCtrl_.get(); }
    AnimationController* logoGlowCtrl() const { return logoGlowCtrl_.get(); }
    AnimationController* scanCtrl() const { return scanCtrl_.get(); }
    AnimationController* progressShimmerCtrl() const { return progressShimmerCtrl_.get(); }

    static constexpr int kLogoFadeMs = 1200;
    static constexpr int kLogoPulseMs = 2000;
    static constexpr int kLogoGlowMs = 1900;
    static constexpr int kScanMs = 2400;
    static constexpr int kProgressShimmerMs = 1600;
    static constexpr int kLogoTimerMs = 4000;

signals:
    // Every frame of the scramble effect and its final text.
    void statusTextChanged(const QString& text);
    void updateProcessStarted();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildContent(const HomeScreenSetup& setup);
    void initState();
    void onLogoEntranceCompleted();
    void startUpdateProcess();
    void glitchFrame(QString text, int frame);
    void setStatusText(const QString& text);
    void onExitPressed();
    // Stops the repeating animations where they are (the dialog is up), or lets them go on.
    void holdAnimations(bool hold);
    void setReducedMotion(bool reduced);
    void restyle();
    void logWishes(const QStringList& lines);
    void showTransfer(bool changed);

    HomeScreenSetup setup_;
    std::shared_ptr<SessionSlot> session_; // holds no session until the run's worker has opened it
    std::shared_ptr<QtScreen> screen_;
    std::function<void(int)> processExit_ = endProcessNow;

    // Displayed state.
    QString statusText_ = QStringLiteral("Başlatılıyor...");
    double progress_ = 0.0;
    double fileProgress_ = 0.0;
    QString logPath_;
    int logoIndex_ = 0;
    std::mt19937 random_{std::random_device{}()};

    // Animations: set once in initState.
    std::unique_ptr<AnimationController> logoFadeCtrl_;
    std::optional<AnimatedValue> logoOpacity_;
    std::optional<AnimatedValue> logoScale_;
    std::unique_ptr<AnimationController> logoPulseCtrl_;
    std::optional<AnimatedValue> logoPulse_;
    std::unique_ptr<AnimationController> logoGlowCtrl_;
    std::optional<AnimatedValue> logoGlow_;
    std::unique_ptr<AnimationController> scanCtrl_;
    std::optional<AnimatedValue> scanLine_;
    std::unique_ptr<AnimationController> progressShimmerCtrl_;
    std::unique_ptr<QTimer> logoTimer_;
    TransferMeter transfer_;
    std::unique_ptr<QTimer> transferTimer_; // lets a stalled download's rate fall

    Wishes wishes_;
    QStringList unloggedWishes_; // said before the session log was open
    bool held_ = false;          // the dialog is up
    bool disposed_ = false;
    bool updateStarted_ = false;
    int runningGlitches_ = 0;

    AnimatedLogo* logo_ = nullptr;
    GlitchStatusText* status_ = nullptr;
    CyberProgressBar* progressBar_ = nullptr;
    FileProgressBar* fileBar_ = nullptr;
    UrlStrip* urlStrip_ = nullptr;
    LogRow* logRow_ = nullptr;
    OverlayScrollBar* scrollBar_ = nullptr;
    QPointer<ErrorDialog> dialog_;
};

} // namespace velaron
