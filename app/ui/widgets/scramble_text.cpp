/*
 * Makes a randomly altered copy of a string with the same number of code points, drawing from the
 * caller's engine.
 */
#include "ui/widgets/scramble_text.h"

#include <QList>

namespace velaron {

QString scrambleText(const QString& text, std::mt19937& random) {
    std::bernoulli_distribution keep(0.5);
    // Both ends of the range are inclusive, hence the minus one.
    std::uniform_int_distribution<qsizetype> pick(0, kGlitchAlphabet.size() - 1);
    QList<uint> out;
    for (const uint c : text.toUcs4()) {
        if (c == U' ' || keep(random)) {
            out.push_back(c);
        } else {
            out.push_back(kGlitchAlphabet.at(pick(random)).unicode());
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

} // namespace velaron
