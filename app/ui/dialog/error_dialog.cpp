/*
 * Covers its whole area with a dark barrier and centres on it a panel holding an icon, a title, a
 * scrollable message and one exit button. The constructor styles the children, then layoutPanel()
 * places them, as it does again on every resize: computePanelRect() measures the text and caps the
 * panel to the widget, and paintEvent() draws only the barrier, shadow and frame behind the
 * children. Keys reach handleKey() either through the event filter on the button or through
 * keyPressEvent(). A click emits exitRequested and does not itself close anything; done_ runs on
 * destruction.
 */
#include "ui/dialog/error_dialog.h"

#include "ui/dialog/dialog_message.h"
#include "ui/dialog/error_icon.h"
#include "ui/style/theme.h"
#include "ui/widgets/overlay_scroll_bar.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace velaron {

namespace {

// An ARGB value: an alpha of 0x8A is 138 of 255, so black at about 54 %.
constexpr QRgb kBarrierColor = 0x8A000000;
constexpr int kDialogInsetX = 40;
constexpr int kDialogInsetY = 24;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogPadding = 24;
constexpr int kDialogContentTop = 16;
constexpr int kTitleGap = 10;
constexpr int kButtonHeight = 40;
constexpr int kButtonPaddingX = 12;
constexpr int kScrollBarGap = 4;

} // namespace

// Members are initialised in the order the class declares them, so content_ has to be declared
// before text_, which takes it as its parent.
ErrorDialog::ErrorDialog(const QString& message, std::function<void()> done, QWidget* parent)
    : QWidget(parent), message_(message), done_(std::move(done)), icon_(new ErrorIcon(this)),
      title_(new QLabel(kTitle, this)), content_(new QScrollArea(this)),
      text_(new DialogMessage(message, VelaronTheme().dialogLook().contentStyle, content_)),
      exitButton_(new QPushButton(kExitLabel, this)) {
    const VelaronTheme theme;
    const DialogLook look = theme.dialogLook();
    setFocusPolicy(Qt::StrongFocus);

    title_->setFont(look.titleStyle.font);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(look.titleStyle.color.name()));

    content_->setWidget(text_);
    // Lets the scroll area fit the message to the viewport's width, from which its height follows.
    content_->setWidgetResizable(true);
    content_->setFrameShape(QFrame::NoFrame);
    content_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    content_->viewport()->setAutoFillBackground(false);
    // The scroll area must not take the focus from the button; handleKey() scrolls it instead.
    content_->setFocusPolicy(Qt::NoFocus);

    const QColor primary = theme.colorScheme().primary;
    QColor hover = primary;
    hover.setAlphaF(0.08);
    QColor pressed = primary;
    pressed.setAlphaF(0.12);
    exitButton_->setFont(theme.textTheme().labelLarge.font);
    exitButton_->setFlat(true);
    exitButton_->setCursor(Qt::PointingHandCursor);
    // The focus ring takes the place of a transparent border of the same width, so the label never moves.
    const int ring = static_cast<int>(focusRingWidth());
    // The ring's width is taken out of the padding: a ring of 2 leaves a padding of 10, and the
    // label still starts 12 from the edge. Each arg() fills the lowest marker left, so the calls
    // follow the numbers and not the places in the text: the ring goes to %6 although that stands
    // before %2.
    exitButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: %6px solid transparent;"
                       " padding: 0 %2px; border-radius: %3px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:pressed { background: %5; }"
                       "QPushButton:focus { border-color: %7; }")
            .arg(look.actionColor.name())
            .arg(kButtonPaddingX - ring)
            .arg(kButtonHeight / 2)
            .arg(hover.name(QColor::HexArgb), pressed.name(QColor::HexArgb))
            .arg(ring)
            .arg(focusRingColor().name()));
    connect(exitButton_, &QPushButton::clicked, this, &ErrorDialog::exitRequested);
    exitButton_->installEventFilter(this);
    scrollBar_ = new OverlayScrollBar(*content_);
    layoutPanel();
}

ErrorDialog::~ErrorDialog() {
    // Runs however the dialog goes away, not only after the button. The child widgets still exist
    // here, as QWidget's destructor deletes them later.
    if (done_)
        done_();
}

// Sizes the panel to its widest unwrapped line and to the wrapped text's height, within the
// limits, and centres it. The text's height depends on the right inset set at the time, so
// layoutPanel() sets the inset before calling this.
QRect ErrorDialog::computePanelRect() const {
    const VelaronTheme theme;
    const QFontMetrics titleMetrics(theme.dialogLook().titleStyle.font);
    const QFontMetrics textMetrics(theme.dialogLook().contentStyle.font);
    const int maxWidth = std::min(kDialogMaxWidth, width() - 2 * kDialogInsetX);
    int natural = kDialogPadding * 2 + ErrorIcon::kSize + kTitleGap + titleMetrics.horizontalAdvance(kTitle);
    // QFontMetrics gives whole pixels while the text layout measures in fractions; the extra pixel
    // keeps a line that just fits from wrapping.
    for (const QString& line : message_.split(QLatin1Char('\n')))
        natural = std::max(natural, kDialogPadding * 2 + textMetrics.horizontalAdvance(line) + 1);
    // The upper limit is applied last, so it beats the minimum: in a widget 300 wide maxWidth is
    // 220, and the panel gets 220 rather than 280. In one 1000 wide a natural width of 700 becomes
    // 560 and one of 200 becomes 280.
    const int panelWidth = std::max(std::min(std::max(natural, kDialogMinWidth), maxWidth), 0);

    const int titleHeight = std::max(ErrorIcon::kSize, titleMetrics.height());
    const int textHeight = text_->heightForWidth(std::max(panelWidth - 2 * kDialogPadding, 1));
    const int actionsHeight = 2 * VelaronTheme().dialogLook().actionsPadding + kButtonHeight;
    const int chrome = kDialogPadding + titleHeight + kDialogContentTop + actionsHeight;
    const int panelHeight = std::max(0, std::min(chrome + textHeight, height() - 2 * kDialogInsetY));
    return {(width() - panelWidth) / 2, (height() - panelHeight) / 2, panelWidth, panelHeight};
}

void ErrorDialog::layoutPanel() {
    // A message taller than the panel scrolls: its lines then keep clear of the bar that lies over their
    // right edge. Whether it scrolls is known before anything is shown, so the text never reflows under it.
    text_->setRightInset(0);
    // Measured without an inset first; one left over from an earlier layout would wrap the lines
    // sooner and could make a fitting message look too tall.
    panel_ = computePanelRect();
    const int chrome = panel_.height() - contentHeight(panel_);
    // The sum is larger than the panel only when the height was capped. With fixed parts of 120, a
    // text of 500 and a widget 600 high, the panel is 552 high; 620 does not fit, so the inset is
    // set.
    if (text_->heightForWidth(std::max(panel_.width() - 2 * kDialogPadding, 1)) + chrome > panel_.height()) {
        text_->setRightInset(OverlayScrollBar::kWidth + kScrollBarGap);
        panel_ = computePanelRect();
    }
    const QRect panel = panel_;
    const QFontMetrics titleMetrics(VelaronTheme().dialogLook().titleStyle.font);
    const int actionsPadding = VelaronTheme().dialogLook().actionsPadding;
    const int titleHeight = std::max(ErrorIcon::kSize, titleMetrics.height());
    const int left = panel.left() + kDialogPadding;
    int y = panel.top() + kDialogPadding;
    // The icon is centred in the title's row, whose height is that of the taller of the two.
    icon_->move(left, y + (titleHeight - ErrorIcon::kSize) / 2);
    const int titleLeft = left + ErrorIcon::kSize + kTitleGap;
    title_->setGeometry(titleLeft, y, std::max(0, panel.right() - kDialogPadding - titleLeft), titleHeight);
    y += titleHeight + kDialogContentTop;

    // QRect's bottom() and right() name the last pixel inside, so the outer edge is one further: a
    // panel at y 100 with a height of 300 has bottom() 399 and its edge at 400.
    const int buttonTop = panel.bottom() + 1 - actionsPadding - kButtonHeight;
    // The message gets what is left between the title row and the padding above the button, and no
    // negative size in a tiny panel.
    content_->setGeometry(left, y, std::max(0, panel.width() - 2 * kDialogPadding),
                          std::max(0, buttonTop - actionsPadding - y));
    const int buttonWidth = QFontMetrics(exitButton_->font()).horizontalAdvance(kExitLabel) + 2 * kButtonPaddingX;
    exitButton_->setGeometry(panel.right() + 1 - actionsPadding - buttonWidth, buttonTop, buttonWidth, kButtonHeight);
}

// Takes away the same fixed parts that computePanelRect() adds up as chrome. The two sums have to
// change together, or layoutPanel() misjudges whether the message scrolls.
int ErrorDialog::contentHeight(const QRect& panel) const {
    const QFontMetrics titleMetrics(VelaronTheme().dialogLook().titleStyle.font);
    const int actionsHeight = 2 * VelaronTheme().dialogLook().actionsPadding + kButtonHeight;
    const int titleHeight = std::max(ErrorIcon::kSize, titleMetrics.height());
    return std::max(0, panel.height() - (kDialogPadding + titleHeight + kDialogContentTop + actionsHeight));
}

void ErrorDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), argb(kBarrierColor));

    const DialogLook look = VelaronTheme().dialogLook();
    const QRectF panel = panelRect();
    // Elevation: a soft dark rim that fades outwards.
    for (int i = look.elevation; i > 0; --i) {
        // The faint layers add up: with an elevation of 3, the ring next to the panel lies under
        // three of them and the outermost under one. Each is shifted down by 2, so the shadow is
        // heavier below.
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
    painter.setPen(QPen(look.border, look.borderWidth));
    // A pen is centred on its path. Moving the path in by half the pen's width puts the border's
    // outer side on the panel's edge, and the radius shrinks by as much so the curves stay
    // parallel.
    painter.drawRoundedRect(panel.adjusted(half, half, -half, -half), look.cornerRadius - half,
                            look.cornerRadius - half);
}

void ErrorDialog::resizeEvent(QResizeEvent*) {
    layoutPanel();
}

// The barrier swallows every click: only the action closes the dialog.
void ErrorDialog::mousePressEvent(QMouseEvent* event) {
    // An accepted event does not travel on to the parent widget, so nothing behind the dialog
    // reacts.
    event->accept();
}
void ErrorDialog::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// Escape (and every other key the button does not take) ends here and does nothing.
void ErrorDialog::keyPressEvent(QKeyEvent* event) {
    handleKey(*event);
    event->accept();
}

// The focus stays on the one action, so the dialog's keys are taken before the button sees them: the button
// would move the focus on an arrow and ignore Return.
bool ErrorDialog::eventFilter(QObject* watched, QEvent* event) {
    // True stops the key here. False lets the button have it, so Space still presses it; a key the
    // button ignores goes on to keyPressEvent().
    if (watched == exitButton_ && event->type() == QEvent::KeyPress)
        return handleKey(*static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// Returns whether the key was used up. Copy and select-all act on the message although the focus
// is on the button, since the message never needs the focus itself.
bool ErrorDialog::handleKey(const QKeyEvent& event) {
    if (event.matches(QKeySequence::Copy)) {
        text_->copy();
        return true;
    }
    if (event.matches(QKeySequence::SelectAll)) {
        text_->setSelection(0, static_cast<int>(message_.size()));
        return true;
    }
    // Scrolling goes through the bar's own actions, which stay within its range: at either end, or
    // when the message fits, they change nothing.
    QScrollBar* bar = content_->verticalScrollBar();
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: // the keypad's
        exitButton_->click();
        return true;
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return true;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return true;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true; // nothing to move to: the focus stays on the action
    default:
        return false;
    }
}

void ErrorDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A screen reader speaks an alert as it appears: its title and its message.
    if (QAccessible::isActive()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

// Keyboard focus stays on the dialog's action.
bool ErrorDialog::focusNextPrevChild(bool) {
    // Tab and Shift+Tab are treated alike. Returning true tells Qt that the move is done, so it
    // does not look for another widget.
    exitButton_->setFocus(Qt::TabFocusReason);
    return true;
}

} // namespace velaron
