#pragma once

#include <QString>
#include <QWidget>

namespace velaron {

// Progress of the file being downloaded: the caption "Dosya İndirme: 37.50%" above a 3-high amber bar over
// the full width. The screen gives 0 when there is no download in progress (at 0 and at 1 or above). Below the
// bar, in the caption's style, a line of the download's figures; its room is kept while it is empty, so
// nothing moves when it comes and goes. A screen reader hears the figures as the bar's description.
class FileProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit FileProgressBar(QWidget* parent = nullptr);

    void setProgress(double progress);
    double progress() const { return progress_; }

    // What the bar is given for the session's file progress: the value while a download runs (0 < p < 1),
    // 0 otherwise, so a finished file shows an empty bar until the next one starts.
    static double shownProgress(double fileProgress);

    // The caption's value as a screen reader reads it: 0 to 100 with two decimals.
    double percent() const;

    QString captionText() const;
    QRectF barRect() const;
    double fillWidth() const;

    // The figures' line ("12.4 / 29.5 MB · 2.1 MB/s · 8 sn kaldı"); empty while no download runs.
    void setTransferText(const QString& text);
    const QString& transferText() const { return transferText_; }
    QRectF transferTextRect() const;
    // How much taller than caption, gap and bar the widget is, for the figures' line.
    int transferRoom() const;

    static constexpr int kGapBelowCaption = 4;
    static constexpr int kBarHeight = 3;
    static constexpr int kGapBelowBar = 4;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0.0;
    QString transferText_;
};

} // namespace velaron
