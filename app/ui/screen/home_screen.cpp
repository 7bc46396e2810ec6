#include "ui/screen/home_screen.h"

#include "core/errors.h"
#include "core/standard_error.h"
#include "ui/accessible/accessibility.h"
#include "ui/desktop/desktop_wishes.h"
#include "ui/logo/animated_logo.h"
#include "ui/screen/qt_screen.h"
#include "ui/style/theme.h"
#include "ui/widgets/cyber_progress_bar.h"
#include "ui/widgets/file_progress_bar.h"
#include "ui/widgets/glitch_status_text.h"
#include "ui/widgets/overhang_slot.h"
#include "ui/widgets/overlay_scroll_bar.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace velaron {

namespace {

// Screen layout, logical pixels.
constexpr int kColumnPaddingX = 40;
constexpr int kColumnPaddingY = 32;
constexpr int kGapAfterLogo = 40;
constexpr int kGapAfterStatus = 20;
constexpr int kGapAfterProgress = 16;
constexpr int kGapAfterFileProgress = 24;
constexpr int kGapAfterUrlStrip = 12;

} // namespace

// The session as the window and the run's worker share it: the worker puts it in once it is opened, the window
// logs through it and lets it go when it is taken down, whichever comes first.
struct SessionSlot {
    std::mutex mutex;
    std::shared_ptr<RunSession> session;
    std::shared_ptr<Screen> screen; // given to the session when it arrives; none once the window is gone

    // Attaches the screen; false when the window is already gone (the session then never runs).
    bool fill(std::shared_ptr<RunSession> opened) {
        std::lock_guard lock(mutex);
        if (!screen)
            return false;
        session = std::move(opened);
        session->attachScreen(screen);
        return true;
    }
    void log(const std::string& line) {
        std::lock_guard lock(mutex);
        if (session)
            session->log(line);
    }
    void detach() {
        std::lock_guard lock(mutex);
        screen.reset();
        if (session)
            session->detachScreen();
    }
};

HomeScreen::HomeScreen(HomeScreenSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), session_(std::make_shared<SessionSlot>()) {
    // Before any widget of the screen can be asked what it is.
    installAccessibility();
    screen_ = std::make_shared<QtScreen>(*this);
    session_->screen = screen_;
    buildContent(setup_);
    initState();
}

HomeScreen::~HomeScreen() {
    dispose();
}

std::shared_ptr<Screen> HomeScreen::screenAdapter() const {
    return screen_;
}

void HomeScreen::buildContent(const HomeScreenSetup& setup) {
    QStringList logoFiles;
    for (const QString& path : kLogoPaths)
        logoFiles << QString::fromStdString((setup.assetsRoot / path.toStdString()).string());

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    logo_ = new AnimatedLogo(logoFiles, column);
    status_ = new GlitchStatusText(column);
    status_->setText(statusText_);
    progressBar_ = new CyberProgressBar(column);
    fileBar_ = new FileProgressBar(column);
    urlStrip_ = new UrlStrip(setup.openUrl, column);
    logRow_ = new LogRow(setup.openUrl, column);
    logRow_->hide();

    // The logo's and the bar's glows spread over their neighbours and the column's padding; only the scroll
    // view cuts them. The bar's box keeps the room below it that its glow had before (the gap gives it back).
    // The slot made last puts its content lowest: the logo's glow lies under the bar.
    const int reach = CyberProgressBar::kGlowReach;
    const QMargins barOverhang(reach, 0, reach, reach - CyberProgressBar::kShadowRoom);
    progressBar_->setContentsMargins(barOverhang);
    auto* barSlot = new OverhangSlot(progressBar_, barOverhang, column);
    const int m = AnimatedLogo::kGlowMargin;
    auto* logoSlot = new OverhangSlot(logo_, QMargins(m, m, m, m), column);
    auto* items = new QVBoxLayout(column);
    items->setSpacing(0);
    items->setContentsMargins(kColumnPaddingX, kColumnPaddingY, kColumnPaddingX, kColumnPaddingY);
    items->addStretch(1);
    items->addWidget(logoSlot, 0, Qt::AlignHCenter);
    items->addSpacing(kGapAfterLogo);
    items->addWidget(status_);
    items->addSpacing(kGapAfterStatus);
    items->addWidget(barSlot);
    items->addSpacing(std::max(0, kGapAfterProgress - CyberProgressBar::kShadowRoom));
    items->addWidget(fileBar_);
    // The figures' line lies in the gap below the bar, so the address strip stays where it was.
    items->addSpacing(std::max(0, kGapAfterFileProgress - fileBar_->transferRoom()));
    items->addWidget(urlStrip_);
    items->addSpacing(kGapAfterUrlStrip);
    items->addWidget(logRow_, 0, Qt::AlignHCenter);
    items->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes round the screen's two controls only (the address chip and the folder button).
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(column);
    column->setAutoFillBackground(false); // setWidget turns it on; the body's gradient must show through
    // A long error status makes the column taller than the window: the bar lies over the edge, so the column
    // neither narrows nor moves.
    scrollBar_ = new OverlayScrollBar(*scroll);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(VelaronTheme().getBody(scroll).release());
}

void HomeScreen::initState() {
    logoFadeCtrl_ = std::make_unique<AnimationController>(kLogoFadeMs);
    logoOpacity_.emplace(*logoFadeCtrl_, 0.0, 1.0, curves::easeOutCubic());
    logoScale_.emplace(*logoFadeCtrl_, 0.78, 1.0, curves::easeOutBack());
    logoPulseCtrl_ = std::make_unique<AnimationController>(kLogoPulseMs);
    logoPulseCtrl_->repeat(true);
    logoPulse_.emplace(*logoPulseCtrl_, 1.0, 1.04, curves::easeInOut());
    logoGlowCtrl_ = std::make_unique<AnimationController>(kLogoGlowMs);
    logoGlowCtrl_->repeat(true);
    logoGlow_.emplace(*logoGlowCtrl_, 0.3, 1.0, curves::easeInOut());
    scanCtrl_ = std::make_unique<AnimationController>(kScanMs);
    scanCtrl_->repeat();
    scanLine_.emplace(*scanCtrl_, -1.0, 1.0, curves::easeInOut());
    progressShimmerCtrl_ = std::make_unique<AnimationController>(kProgressShimmerMs);
    progressShimmerCtrl_->repeat();

    logo_->follow(*logoOpacity_, *logoScale_, *logoPulse_, *logoGlow_, *scanLine_);
    progressBar_->followShimmer(*progressShimmerCtrl_);

    connect(logoFadeCtrl_.get(), &AnimationController::completed, this, &HomeScreen::onLogoEntranceCompleted);
    logoFadeCtrl_->forward();
}

void HomeScreen::onLogoEntranceCompleted() {
    if (disposed_ || logoTimer_)
        return;
    // Queued: the run starts once the tick that finished the entrance has been handled. It waits for no
    // painting, so a hidden or minimised window starts it just as soon.
    QMetaObject::invokeMethod(this, &HomeScreen::startUpdateProcess, Qt::QueuedConnection);
    logoTimer_ = std::make_unique<QTimer>();
    logoTimer_->setInterval(kLogoTimerMs);
    connect(logoTimer_.get(), &QTimer::timeout, this, [this] {
        if (!mounted())
            return;
        logoIndex_ = 0;
        logo_->setLogoIndex(logoIndex_);
    });
    logoTimer_->start();
}

void HomeScreen::startUpdateProcess() {
    if (updateStarted_ || disposed_)
        return;
    updateStarted_ = true;
    emit updateProcessStarted();
    // The run blocks on files and the network; it reaches this screen only through the Screen adapter. Opening
    // the session loads the engine, which the first frame did not wait for.
    std::thread([slot = session_, open = setup_.openSession, directories = setup_.directories, options = setup_.session,
                 screen = screen_] {
        std::shared_ptr<RunSession> session;
        try {
            session = open(directories, options);
        } catch (...) {
            const std::string text = errorText(std::current_exception());
            writeToStandardError("HATA: " + text + "\n");
            // Its only action ends the process.
            screen->showErrorDialog(text);
            return;
        }
        if (slot->fill(session))
            session->startUpdateProcess();
    }).detach();
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (dialog_)
        dialog_->setGeometry(rect());
}

void HomeScreen::setProgress(double progress) {
    if (disposed_)
        return;
    progress_ = progress;
    progressBar_->setProgress(progress);
}

void HomeScreen::setFileProgress(double progress) {
    if (disposed_)
        return;
    fileProgress_ = progress;
    fileBar_->setProgress(FileProgressBar::shownProgress(progress));
    if (FileProgressBar::shownProgress(progress) == 0)
        showTransfer(transfer_.clear());
}

void HomeScreen::setFileBytes(std::int64_t received, std::int64_t total) {
    if (disposed_)
        return;
    showTransfer(transfer_.sample(setup_.clock(), received, total));
}

void HomeScreen::showTransfer(bool changed) {
    if (changed)
        fileBar_->setTransferText(transfer_.text());
    if (!transfer_.active()) {
        transferTimer_.reset();
        return;
    }
    if (transferTimer_)
        return;
    transferTimer_ = std::make_unique<QTimer>();
    transferTimer_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(TransferMeter::kTextInterval));
    connect(transferTimer_.get(), &QTimer::timeout, this, [this] {
        if (transfer_.tick(setup_.clock()))
            fileBar_->setTransferText(transfer_.text());
    });
    transferTimer_->start();
}

void HomeScreen::setLogPath(const QString& path) {
    if (disposed_)
        return;
    logPath_ = path;
    logRow_->setPath(path);
    logRow_->setVisible(!path.isEmpty());
    logWishes({});
}

void HomeScreen::setStatusText(const QString& text) {
    statusText_ = text;
    status_->showFrame(text);
    emit statusTextChanged(text);
}

void HomeScreen::runGlitch(const QString& text) {
    if (disposed_)
        return;
    if (motionReduced()) {
        // In place: no scramble.
        status_->setStatus(text);
        setStatusText(text);
        return;
    }
    ++runningGlitches_;
    status_->setStatus(text);
    // Precise timers keep the effects in start order, so the newest text is the last one written.
    QTimer::singleShot(kGlitchFrameMs, Qt::PreciseTimer, this, [this, text] { glitchFrame(text, 1); });
}

void HomeScreen::glitchFrame(QString text, int frame) {
    if (disposed_)
        return;
    if (motionReduced()) {
        // Motion was reduced while this scramble ran; the newest status is shown already.
        --runningGlitches_;
        return;
    }
    setStatusText(scrambleText(text, random_));
    if (frame < kGlitchFrames) {
        QTimer::singleShot(kGlitchFrameMs, Qt::PreciseTimer, this,
                           [this, text = std::move(text), frame] { glitchFrame(text, frame + 1); });
        return;
    }
    --runningGlitches_;
    setStatusText(text);
}

void HomeScreen::showErrorDialog(const QString& message, std::function<void()> done) {
    if (disposed_) {
        if (done)
            done();
        return;
    }
    dialog_ = new ErrorDialog(message, std::move(done), this);
    // Behind the barrier the screen is painted once and stands still: the dialog may stay up for hours, and
    // every frame of the logo would repaint the dimmed panel over it.
    holdAnimations(true);
    connect(dialog_, &QObject::destroyed, this, [this] { holdAnimations(false); });
    dialog_->setGeometry(rect());
    connect(dialog_, &ErrorDialog::exitRequested, this, &HomeScreen::onExitPressed);
    dialog_->show();
    dialog_->raise();
    dialog_->exitButton()->setFocus(Qt::OtherFocusReason);
}

void HomeScreen::holdAnimations(bool hold) {
    if (disposed_)
        return;
    held_ = hold;
    // Reduced motion keeps them stopped as well; the entrance runs on either way, as the run waits for it.
    const bool stop = held_ || motionReduced();
    for (AnimationController* ctrl :
         {logoPulseCtrl_.get(), logoGlowCtrl_.get(), scanCtrl_.get(), progressShimmerCtrl_.get()}) {
        if (stop)
            ctrl->pause();
        else
            ctrl->resume();
    }
}

void HomeScreen::applyWishes(const Wishes& wishes) {
    if (disposed_ || wishes == wishes_)
        return;
    const Wishes before = std::exchange(wishes_, wishes);
    logWishes(wishLogLines(before, wishes_));
    if (before.contrastHigh() != wishes_.contrastHigh()) {
        setHighContrast(wishes_.contrastHigh());
        restyle();
    }
    if (before.motionReduced() != wishes_.motionReduced())
        setReducedMotion(wishes_.motionReduced());
}

void HomeScreen::setReducedMotion(bool reduced) {
    logo_->setStill(reduced);
    progressBar_->setShimmerShown(!reduced);
    holdAnimations(held_);
    // A scramble under way ends at once on its status.
    if (reduced && runningGlitches_ > 0)
        setStatusText(status_->status());
}

void HomeScreen::restyle() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyApplicationTheme(*app);
    logo_->restyle();
    for (QWidget* widget : findChildren<QWidget*>())
        widget->update();
}

void HomeScreen::logWishes(const QStringList& lines) {
    // The log opens once the run has started; until then the lines wait.
    unloggedWishes_ << lines;
    if (logPath_.isEmpty())
        return;
    for (const QString& line : std::exchange(unloggedWishes_, {}))
        session_->log(line.toStdString());
}

void HomeScreen::onExitPressed() {
    if (!dialog_)
        return;
    // Close the dialog first, then leave; in the product nothing after this runs.
    dialog_->hide();
    dialog_->deleteLater();
    processExit_(1);
}

void HomeScreen::exitProcess(int code) {
    if (disposed_)
        return;
    processExit_(code);
}

void HomeScreen::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    screen_->detach();
    // The session does its own housekeeping (lock, log) when it loses its screen.
    session_->detach();
    logoFadeCtrl_.reset();
    logoPulseCtrl_.reset();
    logoGlowCtrl_.reset();
    scanCtrl_.reset();
    progressShimmerCtrl_.reset();
    logoTimer_.reset();
    transferTimer_.reset();
    // A dialog still shown lets its waiting worker go.
    delete dialog_.data();
}

} // namespace velaron
