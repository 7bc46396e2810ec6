#pragma once

#include "core/publisher_identity.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace velaron {

// The maker's web domain on the chip and the address the chip opens (given at configure time).
inline const QString kMakerDomain = QString::fromLatin1(kBuiltInMakerDomain);
inline const QString kMakerUrl = QString::fromLatin1(kBuiltInMakerUrl);

// Opens a web address in the default browser; must not wait for it, and its outcome is ignored.
using UrlOpener = std::function<void(const QString&)>;

// One tappable chip: a cloud outline and a label on a dark pill. A click (press and release inside), or
// Return or Space while it has the keyboard focus, hands url to the opener.
class UrlChip : public QWidget {
    Q_OBJECT
public:
    UrlChip(QString label, QString url, UrlOpener opener, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    const QString& url() const { return url_; }

    // What a tap does; also called by the mouse handling.
    void activate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Whether the focus ring is drawn: the keyboard brought the focus here.
    bool focusRingVisible() const { return hasFocus() && focusRing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString label_;
    QString url_;
    UrlOpener opener_;
    bool pressed_ = false;
    bool hovered_ = false;
    bool focusRing_ = false;
};

// The centred row of address chips (one: the maker's site).
class UrlStrip : public QWidget {
    Q_OBJECT
public:
    explicit UrlStrip(UrlOpener opener, QWidget* parent = nullptr);

    UrlChip* chip() const { return chip_; }

private:
    UrlChip* chip_;
};

} // namespace velaron
