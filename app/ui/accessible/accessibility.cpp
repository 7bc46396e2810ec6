/*
 * Lets screen readers read widgets that paint themselves. A factory tries an object against one
 * widget type after another and wraps the first match in an adapter for text, progress, a press or
 * an alert. The adapters keep no copy of the changing text and values: they ask the widget at each
 * query, mostly through guarded pointers that read as empty or 0 once the widget is gone. Presses
 * travel the other way, from the screen reader through the adapter to the widget.
 */
#include "ui/accessible/accessibility.h"

#include "ui/dialog/dialog_message.h"
#include "ui/dialog/error_dialog.h"
#include "ui/widgets/cyber_progress_bar.h"
#include "ui/widgets/file_progress_bar.h"
#include "ui/widgets/folder_button.h"
#include "ui/widgets/glitch_status_text.h"
#include "ui/widgets/log_row.h"
#include "ui/widgets/url_strip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velaron {

namespace {

// Plain text for a screen reader: the whole text, read character by character, word by word or line by line
// (the toolkit's defaults walk text()), and, where the widget keeps one, its selection.
class TextAccess : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // read is called afresh for each query, so the text, its length and any slice follow the
    // widget without being told of changes. It has to cope with the widget being gone.
    TextAccess(QWidget* widget, QAccessible::Role role, std::function<QString()> read)
        : QAccessibleWidget(widget, role), read_(std::move(read)) {}

    // The whole text doubles as the accessible name, so a reader that asks only for names still
    // speaks it. Other kinds, such as the description, stay with the toolkit.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return read_();
        return QAccessibleWidget::text(kind);
    }

    // Qt finds the optional interfaces through this call. The cast matters: the text interface is
    // a second base at its own address inside the object, and a void pointer made from plain this
    // would point at the wrong part.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // end is exclusive. A negative length makes mid() return the rest of the string, so a reversed
    // range is cut to length 0: text(5, 4) gives an empty string, not everything from 5 on.
    QString text(int start, int end) const override { return read_().mid(start, std::max(0, end - start)); }
    int characterCount() const override { return static_cast<int>(read_().size()); }
    // There is no caret in painted text: its position reads as 0 and attempts to move it are
    // ignored.
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    // Both results are written even with no selection, since the caller reads them after the call.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    // -1 says that no character lies at the point. Like the empty rectangle above, it tells the
    // reader that positions on the screen are not offered, only the text.
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // The empty run at offset carries no attributes, so no font or colour is reported.
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    std::function<QString()> read_;
};

// The error message: the same text, and the selection a mouse drag (or a screen reader) makes in it.
class MessageAccess final : public TextAccess {
public:
    // The text goes through a guarded pointer and turns empty when the message is destroyed. The
    // selection calls below use message_ directly and need it alive.
    explicit MessageAccess(DialogMessage* message)
        : TextAccess(message, QAccessible::StaticText, [m = QPointer(message)] { return m ? m->text() : QString(); }),
          message_(message) {}

    // The flags are added to the base's state, so focus, visibility and the like stay as the
    // toolkit reports them. Selectable and read-only together mean that text can be marked but not
    // edited.
    QAccessible::State state() const override {
        QAccessible::State s = TextAccess::state();
        s.selectableText = true;
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    // There is at most one selection, so 0 is the only index the methods below act on.
    int selectionCount() const override { return message_->hasSelection() ? 1 : 0; }
    // The zeros come first, so an index other than 0, or a message with nothing selected, reads as
    // an empty range.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && message_->hasSelection()) {
            *start = message_->selectionStart();
            *end = message_->selectionEnd();
        }
    }
    // With one selection to hold, adding a range uses the same call as changing selection 0.
    void addSelection(int start, int end) override { message_->setSelection(start, end); }
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            message_->setSelection(start, end);
    }
    // Removing the selection is asked for as the empty range from 0 to 0.
    void removeSelection(int index) override {
        if (index == 0)
            message_->setSelection(0, 0);
    }

private:
    DialogMessage* message_;
};

// A progress bar: its name, a value from 0 to 100 that follows the bar and, where the bar has one, a
// description.
class ProgressAccess final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // The name is fixed when the adapter is made, while percent, shown and description are called
    // at each query. A bar without a description can leave the last one out and reads as having an
    // empty one.
    ProgressAccess(
        QWidget* widget, QString name, std::function<double()> percent, std::function<QString()> shown,
        std::function<QString()> description = [] { return QString(); })
        : QAccessibleWidget(widget, QAccessible::ProgressBar), name_(std::move(name)), percent_(std::move(percent)),
          shown_(std::move(shown)), description_(std::move(description)) {}

    // Value is the bar's own wording, percent sign included; currentValue() gives the same
    // progress as a bare number for tools that calculate with it.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return name_;
        if (kind == QAccessible::Value)
            return shown_();
        if (kind == QAccessible::Description)
            return description_();
        return QAccessibleWidget::text(kind);
    }
    // As in TextAccess, the cast picks the address of the second base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // Must stay on the 0 to 100 scale that maximumValue() and minimumValue() state, or a reader
    // would work out a wrong share.
    QVariant currentValue() const override { return percent_(); }
    void setCurrentValue(const QVariant&) override {} // shows progress; nobody sets it
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    // 0 names no smallest step, which suits a value that cannot be set from here.
    QVariant minimumStepSize() const override { return 0.0; }

private:
    QString name_;
    std::function<double()> percent_;
    std::function<QString()> shown_;
    std::function<QString()> description_;
};

// A control that acts when pressed: the address chip (a link) and the folder button.
class PressAccess final : public QAccessibleWidget {
public:
    // Name and description are callbacks because the label, address or tooltip behind them can
    // change during the adapter's life.
    PressAccess(QWidget* widget, QAccessible::Role role, std::function<QString()> name,
                std::function<QString()> description, std::function<void()> press)
        : QAccessibleWidget(widget, role), name_(std::move(name)), description_(std::move(description)),
          press_(std::move(press)) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return name_();
        if (kind == QAccessible::Description)
            return description_();
        return QAccessibleWidget::text(kind);
    }
    // Press is put ahead of the actions the toolkit offers for any widget, such as taking the
    // focus, and those stay available.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    // Handles the press here and returns, so that the base does not see it too; every other action
    // name goes on to the base.
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            press_();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    // Only tells the reader which keys to announce. The key handling itself belongs to the widget,
    // so the two have to be kept in step.
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    std::function<QString()> name_;
    std::function<QString()> description_;
    std::function<void()> press_;
};

// The error dialog: an alert named by its title that also carries the whole message as its description.
class AlertAccess final : public QAccessibleWidget {
public:
    explicit AlertAccess(ErrorDialog* dialog) : QAccessibleWidget(dialog, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text kind) const override {
        // The constructor accepts nothing but an ErrorDialog, so the static cast names the
        // widget's real type.
        const auto* dialog = static_cast<const ErrorDialog*>(widget());
        if (kind == QAccessible::Name)
            return ErrorDialog::kTitle;
        if (kind == QAccessible::Description)
            return dialog->message();
        return QAccessibleWidget::text(kind);
    }
    // Modal tells the reader that the rest of the program waits behind this alert.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = true;
        return s;
    }
};

// Called by Qt for an object that has no adapter yet; Qt takes over the one returned. The class
// name argument is unused, because qobject_cast also recognises subclasses. The first match wins,
// so a more general type has to come after the specific ones.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* status = qobject_cast<GlitchStatusText*>(object))
        return new TextAccess(status, QAccessible::StaticText,
                              [w = QPointer(status)] { return w ? w->status() : QString(); });
    if (auto* bar = qobject_cast<CyberProgressBar*>(object))
        return new ProgressAccess(
            bar, kOverallProgressName, [w = QPointer(bar)] { return w ? double(w->percent()) : 0.0; },
            [w = QPointer(bar)] { return w ? w->percentageText() : QString(); });
    // Two decimals are always shown: 42.5 reads as "42.50%". The transfer text becomes the
    // description, which the overall bar lacks.
    if (auto* bar = qobject_cast<FileProgressBar*>(object))
        return new ProgressAccess(
            bar, kFileProgressName, [w = QPointer(bar)] { return w ? w->percent() : 0.0; },
            [w = QPointer(bar)] { return w ? QString::number(w->percent(), 'f', 2) + QLatin1Char('%') : QString(); },
            [w = QPointer(bar)] { return w ? w->transferText() : QString(); });
    if (auto* chip = qobject_cast<UrlChip*>(object))
        return new PressAccess(
            chip, QAccessible::Link, [w = QPointer(chip)] { return w ? w->label() : QString(); },
            [w = QPointer(chip)] { return w ? w->url() : QString(); },
            [w = QPointer(chip)] {
                if (w)
                    w->activate();
            });
    // The button's tooltip serves as its name, and no description is added.
    if (auto* button = qobject_cast<FolderButton*>(object))
        return new PressAccess(
            button, QAccessible::Button, [w = QPointer(button)] { return w ? w->toolTip() : QString(); },
            [] { return QString(); },
            [w = QPointer(button)] {
                // Emitting the signal runs whatever is connected to the button's click, without a
                // mouse event.
                if (w)
                    emit w->clicked();
            });
    if (auto* row = qobject_cast<LogRow*>(object))
        return new TextAccess(row, QAccessible::StaticText, [w = QPointer(row)] { return w ? w->text() : QString(); });
    if (auto* message = qobject_cast<DialogMessage*>(object))
        return new MessageAccess(message);
    if (auto* dialog = qobject_cast<ErrorDialog*>(object))
        return new AlertAccess(dialog);
    // The program's one window: a frame named by its title (a plain top-level widget reads as a nameless
    // client area).
    if (auto* window = qobject_cast<QWidget*>(object); window && window->property(kFrameProperty).toBool())
        return new QAccessibleWidget(window, QAccessible::Window);
    // Null leaves the object to Qt's other factories, so ordinary widgets keep their standard
    // adapters.
    return nullptr;
}

} // namespace

// The static's initialiser runs once, even with calls from several threads, and later calls find
// it done. The cast to void keeps the otherwise unread flag from raising a warning.
void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    (void)installed;
}

} // namespace velaron
