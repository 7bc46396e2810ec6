#include "ui/widgets/glitch_status_text.h"

#include "ui/style/theme.h"

#include <QAccessible>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velaron {

namespace {

// Lays the text out centred in lines of at most lineWidth; long words without blanks (paths, addresses)
// break anywhere rather than run past the edge. Returns the height used.
qreal layOut(QTextLayout& layout, qreal lineWidth) {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// A status may hold several lines (the list of addresses that failed); QTextLayout breaks a paragraph only at
// the Unicode line separator, not at a line feed.
QString withLineSeparators(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

qreal paragraphWidth(int widgetWidth) {
    return std::min<qreal>(GlitchStatusText::kMaxWidth, std::max(widgetWidth, 1));
}

} // namespace

GlitchStatusText::GlitchStatusText(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void GlitchStatusText::setText(const QString& text) {
    setStatus(text);
    showFrame(text);
}

void GlitchStatusText::setStatus(const QString& status) {
    if (status == status_) {
        return;
    }
    const int oldHeight = heightForWidth(width());
    const QString old = std::exchange(status_, status);
    // Frames wrap differently from their status (a line feed or a slash becomes a letter); laying out only
    // for the status keeps everything below, and the scroll bar, still while the scramble runs.
    if (heightForWidth(width()) != oldHeight) {
        updateGeometry();
    }
    if (isVisible() && QAccessible::isActive()) {
        QAccessibleTextUpdateEvent changed(this, 0, old, status_);
        QAccessible::updateAccessibility(&changed);
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

void GlitchStatusText::showFrame(const QString& frame) {
    if (frame == text_) {
        return;
    }
    text_ = frame;
    update();
}

int GlitchStatusText::heightForWidth(int width) const {
    const TextStyle style = statusLineStyle();
    // An empty line keeps its height so the layout below does not jump while the status changes.
    QTextLayout layout(status_.isEmpty() ? QStringLiteral(" ") : withLineSeparators(status_), style.font);
    return static_cast<int>(std::ceil(layOut(layout, paragraphWidth(width))));
}

QSize GlitchStatusText::sizeHint() const {
    return {kMaxWidth, heightForWidth(kMaxWidth)};
}

QSize GlitchStatusText::minimumSizeHint() const {
    return {0, heightForWidth(kMaxWidth)};
}

QStringList GlitchStatusText::lines() const {
    const QString shown = withLineSeparators(text_);
    QTextLayout layout(shown, statusLineStyle().font);
    layOut(layout, paragraphWidth(width()));
    QStringList result;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QString part = shown.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
        part.remove(QChar::LineSeparator);
        result << part;
    }
    return result;
}

QRect GlitchStatusText::paragraphRect() const {
    const int lineWidth = static_cast<int>(paragraphWidth(width()));
    return {(width() - lineWidth) / 2, 0, lineWidth, heightForWidth(width())};
}

void GlitchStatusText::paintEvent(QPaintEvent*) {
    const TextStyle style = statusLineStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(style.color);
    QTextLayout layout(withLineSeparators(text_), style.font);
    layOut(layout, paragraphWidth(width()));
    layout.draw(&painter, paragraphRect().topLeft());
}

} // namespace velaron
