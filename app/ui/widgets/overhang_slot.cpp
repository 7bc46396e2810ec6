#include "ui/widgets/overhang_slot.h"

namespace velaron {

OverhangSlot::OverhangSlot(QWidget* content, QMargins overhang, QWidget* parent)
    : QWidget(parent), content_(content), overhang_(overhang) {
    setSizePolicy(content->sizePolicy());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    content_->setParent(parent);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content_->lower();
}

QSize OverhangSlot::sizeHint() const {
    return content_->sizeHint().shrunkBy(overhang_);
}

QSize OverhangSlot::minimumSizeHint() const {
    return content_->minimumSizeHint().shrunkBy(overhang_).expandedTo(QSize(0, 0));
}

void OverhangSlot::moveEvent(QMoveEvent*) {
    place();
}

void OverhangSlot::resizeEvent(QResizeEvent*) {
    place();
}

void OverhangSlot::place() {
    content_->setGeometry(geometry().marginsAdded(overhang_));
}

} // namespace velaron
