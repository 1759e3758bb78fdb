#pragma once

#include <QColor>

namespace kelvarin::contrast {

// The least ratio between a text and its background that stays readable for
// weaker eyes (WCAG 2, level AA for normal text).
inline constexpr double Minimum = 4.5;

// WCAG 2 relative luminance: 0 for black, 1 for white.
double relativeLuminance(const QColor &colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ratio(const QColor &a, const QColor &b);

// The colour nearest to text, of its hue and saturation, that stands out from
// background by at least minimum: darker or lighter, whichever is the smaller
// change. text itself when it already does.
QColor raised(const QColor &text, const QColor &background, double minimum = Minimum);

// A text's colour under the chosen look: as designed, or raised.
inline QColor textColour(const QColor &text, const QColor &background, bool highContrast)
{
    return highContrast ? raised(text, background) : text;
}

} // namespace kelvarin::contrast
