/*
 * Builds the main screen and drives it from the logo's entrance to the end of the process. When
 * the entrance animation completes, the next paint of the logo queues the update run, which goes
 * to a detached thread that shares ownership of the session. The setters, the glitch effect and
 * the error dialog then show what they are given. Once dispose has set disposed_, those entry
 * points leave the widgets alone, but a dialog request still runs its done callback. An open
 * dialog runs done from its destructor, whichever way it is closed.
 */
#include "ui/home_screen.h"

#include "core/directory_provider.h"
#include "ui/animated_logo.h"
#include "ui/cyber_progress_bar.h"
#include "ui/file_progress_bar.h"
#include "ui/glitch_status_text.h"
#include "ui/qt_screen.h"
#include "ui/theme.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

// Error dialog.
constexpr QRgb kErrorIconColor = 0xFFFF5370;
// The top byte is the alpha: 0x8A is 138 of 255, so the barrier is black at about 54 percent.
constexpr QRgb kBarrierColor = 0x8A000000;
constexpr int kDialogInsetX = 40;
constexpr int kDialogInsetY = 24;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogPadding = 24;
constexpr int kDialogContentTop = 16;
constexpr int kErrorIconSize = 22;
constexpr int kTitleGap = 10;
constexpr int kButtonHeight = 40;
constexpr int kButtonPaddingX = 12;

// Material's outlined open folder, in its 24-unit design grid.
QPainterPath openFolderPath() {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(4, 4);
    path.lineTo(10, 4);
    path.lineTo(12, 6);
    path.lineTo(20, 6);
    path.quadTo(22, 6, 22, 8);
    path.lineTo(22, 18);
    path.quadTo(22, 20, 20, 20);
    path.lineTo(4, 20);
    path.quadTo(2, 20, 2, 18);
    path.lineTo(2, 6);
    path.quadTo(2, 4, 4, 4);
    path.closeSubpath();
    // Under the odd-even rule this inner rectangle cuts a hole in the outline. The body spans x 2
    // to 22 and ends at y 20, the hole spans x 4 to 20 and ends at y 18, which leaves a frame 2
    // units thick.
    path.addRect(4, 8, 16, 10);
    return path;
}

// Material's outlined error: a ring with an exclamation mark, in its 24-unit design grid.
QPainterPath errorOutlinePath() {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(12, 12), 10, 10);
    // The inner circle cuts the disc down to a ring 2 units wide. The two rectangles below lie
    // inside both circles, so they count as a third layer, which is odd, and are filled again as
    // the exclamation mark.
    path.addEllipse(QPointF(12, 12), 8, 8);
    path.addRect(11, 7, 2, 6);
    path.addRect(11, 15, 2, 2);
    return path;
}

// Maps the 24-unit grid onto the box: for a box 22 wide the scale is 22 / 24, and grid x 12 lands
// 11 pixels from the left edge. Width and height scale separately, so a box that is not square
// stretches the glyph. The painter's state is restored for the caller.
void paintGlyph(QPainter& painter, const QPainterPath& glyph, const QRectF& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.fillPath(glyph, color);
    painter.restore();
}

// The size is fixed here, so layoutPanel moves the icon but never resizes it.
class ErrorIcon final : public QWidget {
public:
    explicit ErrorIcon(QWidget* parent) : QWidget(parent) { setFixedSize(kErrorIconSize, kErrorIconSize); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintGlyph(painter, errorOutlinePath(), rect(), argb(kErrorIconColor));
    }
};

} // namespace

// _Exit runs no atexit handlers and no destructors of static objects, so a worker thread that is
// still running does not meet torn-down globals. It need not write out buffered stdio either,
// hence the flush of all open output streams first.
[[noreturn]] void endProcessNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

// Replaces about half of the characters other than spaces with random ones from the glitch
// alphabet. It works on whole code points, so a surrogate pair is not split, and the number of
// code points and the places of the spaces stay as they were.
QString scrambleText(const QString& text, std::mt19937& random) {
    std::bernoulli_distribution keep(0.5);
    // Both ends of the range are inclusive, hence size - 1. The alphabet must not be empty, or the
    // upper end would fall below the lower one.
    std::uniform_int_distribution<qsizetype> pick(0, kGlitchAlphabet.size() - 1);
    QList<uint> out;
    for (const uint c : text.toUcs4()) {
        if (c == U' ' || keep(random)) {
            out.push_back(c);
        } else {
            out.push_back(kGlitchAlphabet.at(pick(random)).unicode());
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

// --- FolderButton ---

FolderButton::FolderButton(QWidget* parent) : QWidget(parent) {
    setToolTip(kToolTip);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FolderButton::sizeHint() const {
    return {kIconSize + 2 * kPadding, kIconSize + 2 * kPadding};
}

void FolderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || pressed_) {
        QColor ink = argb(palette::accentCyan);
        // Press takes precedence over hover, with twice the ink.
        ink.setAlphaF(pressed_ ? 0.16 : 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    paintGlyph(painter, openFolderPath(), QRectF(kPadding, kPadding, kIconSize, kIconSize), argb(palette::accentCyan));
}

void FolderButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void FolderButton::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release that follows a left press on this button counts. Moving the pointer off
    // before letting go cancels the click, as the rect test below shows.
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void FolderButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void FolderButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// --- LogRow ---

LogRow::LogRow(UrlOpener opener, QWidget* parent)
    : QWidget(parent), opener_(std::move(opener)), button_(new FolderButton(this)) {
    // The height is fixed, while the width may shrink below the hint; the path is then elided.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(button_, &FolderButton::clicked, this, [this] { openFolder(); });
}

void LogRow::setPath(const QString& path) {
    path_ = path;
    // The size hint depends on the text, so the parent layout has to ask for it again.
    updateGeometry();
    // The handler does not look at its event, so null is enough to place the button.
    resizeEvent(nullptr);
    update();
}

QSize LogRow::sizeHint() const {
    const QFontMetrics metrics(logPathStyle().font);
    const QSize button = button_->sizeHint();
    return {metrics.horizontalAdvance(text()) + kGap + button.width(), std::max(metrics.height(), button.height())};
}

// Leaves no width for the text: a narrow row gives up the path first and keeps the whole button.
QSize LogRow::minimumSizeHint() const {
    const QSize button = button_->sizeHint();
    return {kGap + button.width(), sizeHint().height()};
}

// What remains to the left of the gap and the button, clamped to 0 when the row is narrower than
// those two.
QRect LogRow::textRect() const {
    return {0, 0, std::max(0, width() - kGap - button_->sizeHint().width()), height()};
}

QString LogRow::shownText() const {
    return QFontMetrics(logPathStyle().font).elidedText(text(), Qt::ElideRight, textRect().width());
}

void LogRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TextStyle style = logPathStyle();
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(textRect(), Qt::AlignCenter, shownText());
}

void LogRow::resizeEvent(QResizeEvent*) {
    const QSize button = button_->sizeHint();
    // QRect::right() is left + width - 1, so the 1 brings it back to the true edge. With a text
    // 100 wide, right() is 99 and the button starts at 100 + kGap.
    button_->setGeometry(textRect().right() + 1 + kGap, (height() - button.height()) / 2, button.width(),
                         button.height());
}

void LogRow::openFolder() const {
    // The folder that holds the log; the desktop's opener shows it and nobody waits for it.
    if (opener_)
        opener_(QUrl::fromLocalFile(QFileInfo(path_).absolutePath()).toString());
}

// --- ErrorDialog ---

ErrorDialog::ErrorDialog(const QString& message, std::function<void()> done, QWidget* parent)
    : QWidget(parent), message_(message), done_(std::move(done)), icon_(new ErrorIcon(this)),
      title_(new QLabel(kTitle, this)), content_(new QScrollArea(this)), text_(new QLabel(message, content_)),
      exitButton_(new QPushButton(kExitLabel, this)) {
    const VelaronTheme theme;
    const DialogLook look = theme.dialogLook();
    setFocusPolicy(Qt::StrongFocus);

    title_->setFont(look.titleStyle.font);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(look.titleStyle.color.name()));

    // Plain text keeps characters such as < and & in the message from being read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setFont(look.contentStyle.font);
    text_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(look.contentStyle.color.name()));
    // The scroll area takes ownership of the label. Being resizable, it gives the label its own
    // width to wrap in and scrolls once the wrapped text is taller than the viewport.
    content_->setWidget(text_);
    content_->setWidgetResizable(true);
    content_->setFrameShape(QFrame::NoFrame);
    content_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    content_->viewport()->setAutoFillBackground(false);
    // Focus is meant for the exit button, so the scroll area does not take it.
    content_->setFocusPolicy(Qt::NoFocus);

    const QColor primary = theme.colorScheme().primary;
    QColor hover = primary;
    hover.setAlphaF(0.08);
    QColor pressed = primary;
    pressed.setAlphaF(0.12);
    exitButton_->setFont(theme.textTheme().labelLarge.font);
    exitButton_->setFlat(true);
    exitButton_->setCursor(Qt::PointingHandCursor);
    exitButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 %2px;"
                       " border-radius: %3px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:pressed { background: %5; }")
            .arg(primary.name())
            .arg(kButtonPaddingX)
            .arg(kButtonHeight / 2)
            .arg(hover.name(QColor::HexArgb), pressed.name(QColor::HexArgb)));
    connect(exitButton_, &QPushButton::clicked, this, &ErrorDialog::exitRequested);
    // The widget still has its default size here; resizeEvent lays the panel out again when the
    // screen sets the real geometry.
    layoutPanel();
}

// Each way of closing ends here, the exit button's deleteLater as well as the screen's dispose, so
// whoever waits on done is released without either path calling it.
ErrorDialog::~ErrorDialog() {
    if (done_)
        done_();
}

// Centres a panel as wide as its widest line, within limits, and as tall as its content.
// layoutPanel repeats the same title height and paddings, so a change to one needs the same change
// in the other.
QRect ErrorDialog::computePanelRect() const {
    const VelaronTheme theme;
    const QFontMetrics titleMetrics(theme.dialogLook().titleStyle.font);
    const QFontMetrics textMetrics(theme.dialogLook().contentStyle.font);
    // In a window 1000 wide the limit is min(560, 920) = 560; in one 300 wide it is 220.
    const int maxWidth = std::min(kDialogMaxWidth, width() - 2 * kDialogInsetX);
    int natural = kDialogPadding * 2 + kErrorIconSize + kTitleGap + titleMetrics.horizontalAdvance(kTitle);
    // Each line feed starts a new line, so the widest single line counts, not the whole message.
    // The extra pixel is slack against rounding, which could otherwise wrap that line.
    for (const QString& line : message_.split(QLatin1Char('\n')))
        natural = std::max(natural, kDialogPadding * 2 + textMetrics.horizontalAdvance(line) + 1);
    // The upper limit is applied after the minimum and so wins: a natural width of 150 becomes 280
    // in a wide window but 220 in one 300 wide. The outer max keeps a tiny window from giving a
    // negative width.
    const int panelWidth = std::max(std::min(std::max(natural, kDialogMinWidth), maxWidth), 0);

    const int titleHeight = std::max(kErrorIconSize, titleMetrics.height());
    // Measured at the same inner width that layoutPanel gives the scroll area, since another width
    // would wrap the text differently.
    const int textHeight = text_->heightForWidth(std::max(panelWidth - 2 * kDialogPadding, 1));
    const int actionsHeight = 2 * VelaronTheme().dialogLook().actionsPadding + kButtonHeight;
    const int chrome = kDialogPadding + titleHeight + kDialogContentTop + actionsHeight;
    // Long text stops the panel 24 pixels from the top and bottom of the window. The chrome keeps
    // its height, so the text area is what shrinks.
    const int panelHeight = std::max(0, std::min(chrome + textHeight, height() - 2 * kDialogInsetY));
    return {(width() - panelWidth) / 2, (height() - panelHeight) / 2, panelWidth, panelHeight};
}

// Works downwards from the top for the title and upwards from the bottom for the button, and gives
// the message what lies between. Without the height limit that is exactly the text height
// computePanelRect measured, so the message scrolls only when the panel was capped.
void ErrorDialog::layoutPanel() {
    panel_ = computePanelRect();
    const QRect panel = panel_;
    const QFontMetrics titleMetrics(VelaronTheme().dialogLook().titleStyle.font);
    const int actionsPadding = VelaronTheme().dialogLook().actionsPadding;
    const int titleHeight = std::max(kErrorIconSize, titleMetrics.height());
    const int left = panel.left() + kDialogPadding;
    int y = panel.top() + kDialogPadding;
    // Centres the icon in the title row, which is taller than the icon when the title font is.
    icon_->move(left, y + (titleHeight - kErrorIconSize) / 2);
    const int titleLeft = left + kErrorIconSize + kTitleGap;
    title_->setGeometry(titleLeft, y, std::max(0, panel.right() - kDialogPadding - titleLeft), titleHeight);
    y += titleHeight + kDialogContentTop;

    // QRect::bottom() is one less than the true edge, hence the 1. The padding stands once below
    // the button and once above it, which is why computePanelRect counts it twice.
    const int buttonTop = panel.bottom() + 1 - actionsPadding - kButtonHeight;
    content_->setGeometry(left, y, std::max(0, panel.width() - 2 * kDialogPadding),
                          std::max(0, buttonTop - actionsPadding - y));
    const int buttonWidth = QFontMetrics(exitButton_->font()).horizontalAdvance(kExitLabel) + 2 * kButtonPaddingX;
    exitButton_->setGeometry(panel.right() + 1 - actionsPadding - buttonWidth, buttonTop, buttonWidth, kButtonHeight);
}

void ErrorDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), argb(kBarrierColor));

    const DialogLook look = VelaronTheme().dialogLook();
    const QRectF panel = panelRect();
    // Elevation: a soft dark rim that fades outwards.
    for (int i = look.elevation; i > 0; --i) {
        QColor shade(0, 0, 0, 14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(panel.adjusted(-i, -i + 2, i, i + 2), look.cornerRadius + i, look.cornerRadius + i);
    }
    painter.setBrush(look.background);
    painter.drawRoundedRect(panel, look.cornerRadius, look.cornerRadius);
    // The border lies inside the edge.
    const qreal half = look.borderWidth / 2;
    painter.setBrush(Qt::NoBrush);
    // A pen strokes evenly on both sides of its path, so the path moves in by half the border: a
    // border 2 wide runs 1 pixel inside the edge.
    painter.setPen(QPen(look.border, look.borderWidth));
    painter.drawRoundedRect(panel.adjusted(half, half, -half, -half), look.cornerRadius - half,
                            look.cornerRadius - half);
}

void ErrorDialog::resizeEvent(QResizeEvent*) {
    layoutPanel();
}

// The barrier swallows every click: only the action closes the dialog.
void ErrorDialog::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void ErrorDialog::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// Escape (and every other key the button does not take) ends here and does nothing.
void ErrorDialog::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

// Keyboard focus stays on the dialog's action.
bool ErrorDialog::focusNextPrevChild(bool) {
    exitButton_->setFocus(Qt::TabFocusReason);
    // True tells Qt that the move is done, so Tab and Shift+Tab do not go on to a widget behind
    // the dialog.
    return true;
}

// --- HomeScreen ---

namespace {

// The session lives as long as its last user (the screen or the worker) and keeps its directory service
// alive.
struct SessionHolder {
    // The session is built on the object directories points to, so the pointer must not be null.
    // The members must also stay in this order: directories is set before the session uses it and
    // is destroyed after it.
    SessionHolder(std::shared_ptr<DirectoryProvider> d, SessionOptions options)
        : directories(std::move(d)), session(*directories, std::move(options)) {}
    std::shared_ptr<DirectoryProvider> directories;
    UpdateSession session;
};

} // namespace

// The order matters: the adapter is attached before any run can start, and buildContent creates
// the logo and progress bar that initState connects to the animations.
HomeScreen::HomeScreen(HomeScreenSetup setup, QWidget* parent) : QWidget(parent) {
    auto holder = std::make_shared<SessionHolder>(setup.directories, setup.session);
    // This pointer shares the holder's reference count but points at the session inside it. A copy
    // therefore keeps both the session and its directory service alive.
    session_ = std::shared_ptr<UpdateSession>(holder, &holder->session);
    screen_ = std::make_shared<QtScreen>(*this);
    session_->attachScreen(screen_);
    buildContent(setup);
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

    // Made without a parent; the scroll area takes ownership in setWidget below.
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

    // The logo's and the bar's widgets carry room for their glows; the gaps give that room back.
    auto* items = new QVBoxLayout(column);
    items->setSpacing(0);
    // The logo's own margin already covers part of the padding. With a glow margin of 20, for
    // example, the top padding would be 32 - 20 = 12; a margin above 32 gives 0.
    items->setContentsMargins(kColumnPaddingX, std::max(0, kColumnPaddingY - AnimatedLogo::kGlowMargin),
                              kColumnPaddingX, kColumnPaddingY);
    // This stretch and the one at the end share the spare height, which centres the content
    // vertically when the window is taller than the column.
    items->addStretch(1);
    items->addWidget(logo_, 0, Qt::AlignHCenter);
    items->addSpacing(std::max(0, kGapAfterLogo - AnimatedLogo::kGlowMargin));
    items->addWidget(status_);
    items->addSpacing(kGapAfterStatus);
    items->addWidget(progressBar_);
    items->addSpacing(std::max(0, kGapAfterProgress - CyberProgressBar::kShadowRoom));
    items->addWidget(fileBar_);
    items->addSpacing(kGapAfterFileProgress);
    items->addWidget(urlStrip_);
    items->addSpacing(kGapAfterUrlStrip);
    items->addWidget(logRow_, 0, Qt::AlignHCenter);
    items->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(column);
    column->setAutoFillBackground(false); // setWidget turns it on; the body's gradient must show through
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 4px; min-height: "
        "24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // release gives up ownership because the layout makes the body a child of this screen, which
    // then deletes it.
    outer->addWidget(VelaronTheme().getBody(scroll).release());

    // Lets eventFilter see the logo's paint events, on which the start of the update run depends.
    logo_->installEventFilter(this);
}

void HomeScreen::initState() {
    // One controller drives both opacity and scale, so its single completed signal marks the end
    // of the whole entrance.
    logoFadeCtrl_ = std::make_unique<AnimationController>(kLogoFadeMs);
    logoOpacity_.emplace(*logoFadeCtrl_, 0.0, 1.0, curves::easeOutCubic());
    // easeOutBack runs past its end value and settles back, so the logo briefly grows beyond full
    // size.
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

    // Connected before forward, so the completion cannot be missed.
    connect(logoFadeCtrl_.get(), &AnimationController::completed, this, &HomeScreen::onLogoEntranceCompleted);
    logoFadeCtrl_->forward();
}

void HomeScreen::onLogoEntranceCompleted() {
    // The timer also serves as the mark that this has already run, so a second completion does not
    // arm the start again.
    if (disposed_ || logoTimer_)
        return;
    // The run starts right after the frame that shows the finished entrance (see eventFilter).
    startAfterFrame_ = true;
    // Asks for a paint, since eventFilter waits for one and the entrance may have drawn its last
    // frame already.
    logo_->update();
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

// The filter sees the paint before the logo handles it. The start is therefore queued, so that it
// runs from the event loop once this paint is over. Clearing the flag first keeps later paints
// from queuing it again.
bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == logo_ && event->type() == QEvent::Paint && startAfterFrame_) {
        startAfterFrame_ = false;
        QMetaObject::invokeMethod(
            this, [this] { startUpdateProcess(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::startUpdateProcess() {
    // The queued call may arrive after dispose, and the run must start at most once.
    if (updateStarted_ || disposed_)
        return;
    updateStarted_ = true;
    emit updateProcessStarted();
    // The run blocks on files, tools and the network; it reaches this screen only through the Screen adapter.
    std::thread([session = session_] { session->startUpdateProcess(); }).detach();
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The dialog is in no layout, so it has to be resized by hand to go on covering the screen.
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
    // Keeps the raw value, which can differ from the one the bar gets: a finished file stays at 1
    // here while the bar is given 0.
    fileProgress_ = progress;
    fileBar_->setProgress(FileProgressBar::shownProgress(progress));
}

void HomeScreen::setLogPath(const QString& path) {
    if (disposed_)
        return;
    logPath_ = path;
    logRow_->setPath(path);
    // An empty path hides the row again, the state buildContent leaves it in.
    logRow_->setVisible(!path.isEmpty());
}

// Does not test disposed_ itself; runGlitch and glitchFrame do so before the text gets here. The
// signal goes out for scrambled frames as well as for the final text.
void HomeScreen::setStatusText(const QString& text) {
    statusText_ = text;
    status_->setText(text);
    emit statusTextChanged(text);
}

void HomeScreen::runGlitch(const QString& text) {
    if (disposed_)
        return;
    // Counts an effect from its request until its plain text is written, including the wait before
    // the first frame.
    ++runningGlitches_;
    // Precise timers keep the effects in start order, so the newest text is the last one written.
    QTimer::singleShot(kGlitchFrameMs, Qt::PreciseTimer, this, [this, text] { glitchFrame(text, 1); });
}

void HomeScreen::glitchFrame(QString text, int frame) {
    if (disposed_)
        return;
    setStatusText(scrambleText(text, random_));
    // Frames count from 1. With kGlitchFrames at 3, calls 1 and 2 write scrambled text and set the
    // next timer, and call 3 writes a scrambled text and then, in the same call, the plain one.
    if (frame < kGlitchFrames) {
        QTimer::singleShot(kGlitchFrameMs, Qt::PreciseTimer, this,
                           [this, text = std::move(text), frame] { glitchFrame(text, frame + 1); });
        return;
    }
    --runningGlitches_;
    setStatusText(text);
}

void HomeScreen::showErrorDialog(const QString& message, std::function<void()> done) {
    // No dialog will exist to run done, so it is run here; otherwise its caller would go on
    // waiting.
    if (disposed_) {
        if (done)
            done();
        return;
    }
    // done moves into the dialog, whose destructor runs it.
    dialog_ = new ErrorDialog(message, std::move(done), this);
    dialog_->setGeometry(rect());
    connect(dialog_, &ErrorDialog::exitRequested, this, &HomeScreen::onExitPressed);
    dialog_->show();
    dialog_->raise();
    dialog_->exitButton()->setFocus(Qt::OtherFocusReason);
}

void HomeScreen::onExitPressed() {
    if (!dialog_)
        return;
    // Close the dialog first, then leave; in the product nothing after this runs.
    dialog_->hide();
    // This runs inside a signal sent by the dialog's own button, so deleting the dialog at once
    // would destroy the sender in mid-call.
    dialog_->deleteLater();
    processExit_(1);
}

void HomeScreen::exitProcess(int code) {
    if (disposed_)
        return;
    processExit_(code);
}

// May be called more than once; the destructor calls it too, and the flag turns later calls into
// no-ops. The flag is set before the teardown, so anything that calls back during it already finds
// the screen disposed.
void HomeScreen::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    screen_->detach();
    // The session keeps the lock while its run goes on and lets it go once the run is over.
    session_->detachScreen();
    // Destroying the controllers and the timer drops their connections, so no late completion or
    // tick reaches this screen.
    logoFadeCtrl_.reset();
    logoPulseCtrl_.reset();
    logoGlowCtrl_.reset();
    scanCtrl_.reset();
    progressShimmerCtrl_.reset();
    logoTimer_.reset();
    startAfterFrame_ = false;
    // A dialog still shown lets its waiting worker go.
    delete dialog_.data();
}

} // namespace velaron
