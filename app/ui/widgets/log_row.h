#pragma once

#include "ui/widgets/folder_button.h"
#include "ui/widgets/url_strip.h"

#include <QString>
#include <QWidget>

namespace velaron {

// "Log: " + path, cut with an ellipsis where it does not fit, then the folder button. As narrow as its
// content.
class LogRow : public QWidget {
    Q_OBJECT
public:
    // opener receives the file:// address of the log's folder; it must not wait for the desktop.
    explicit LogRow(UrlOpener opener, QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString text() const { return QStringLiteral("Log: ") + path_; }
    FolderButton* folderButton() const { return button_; }
    // Where the text is drawn, and the text as drawn (elided) for the current width.
    QRect textRect() const;
    QString shownText() const;

    static constexpr int kGap = 6;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void openFolder() const;

    QString path_;
    UrlOpener opener_;
    FolderButton* button_;
};

} // namespace velaron
