#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace velaron {

// The status line: one centred paragraph, at most 480 wide, wrapping when longer. The widget takes the full
// width it is given and centres the paragraph in it; its height follows the wrapped text.
class GlitchStatusText : public QWidget {
    Q_OBJECT
public:
    explicit GlitchStatusText(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    // The text of each laid-out line at the current width; line feeds end a line and are not part of it.
    QStringList lines() const;
    // Where the paragraph is laid out for the current width.
    QRect paragraphRect() const;

    static constexpr int kMaxWidth = 480;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace velaron
