#include "ui/widgets/log_row.h"

#include "ui/style/theme.h"
#include "ui/widgets/folder_button.h"

#include <QAccessible>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace velaron {

LogRow::LogRow(UrlOpener opener, QWidget* parent)
    : QWidget(parent), opener_(std::move(opener)), button_(new FolderButton(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(button_, &FolderButton::clicked, this, [this] { openFolder(); });
}

void LogRow::setPath(const QString& path) {
    if (path == path_)
        return;
    path_ = path;
    updateGeometry();
    resizeEvent(nullptr);
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

QSize LogRow::sizeHint() const {
    const QFontMetrics metrics(logPathStyle().font);
    const QSize button = button_->sizeHint();
    return {metrics.horizontalAdvance(text()) + kGap + button.width(), std::max(metrics.height(), button.height())};
}

QSize LogRow::minimumSizeHint() const {
    const QSize button = button_->sizeHint();
    return {kGap + button.width(), sizeHint().height()};
}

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
    button_->setGeometry(textRect().right() + 1 + kGap, (height() - button.height()) / 2, button.width(),
                         button.height());
}

void LogRow::openFolder() const {
    // The folder that holds the log; the desktop's opener shows it and nobody waits for it.
    if (opener_)
        opener_(QUrl::fromLocalFile(QFileInfo(path_).absolutePath()).toString());
}

} // namespace velaron
