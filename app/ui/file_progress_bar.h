#pragma once

#include <QString>
#include <QWidget>

namespace velaron {

// Progress of the file being downloaded: the caption "Dosya İndirme: 37.50%" above a 3-high amber bar over
// the full width. The screen gives 0 when there is no download in progress (at 0 and at 1 or above).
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

    static constexpr int kGapBelowCaption = 4;
    static constexpr int kBarHeight = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0.0;
};

} // namespace velaron
