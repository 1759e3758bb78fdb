#include "shell/contrast.h"

#include <cmath>
#include <optional>

namespace kelvarin::contrast {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor withLightness(const QColor &hsl, double lightness)
{
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(lightness), hsl.alphaF())
        .toRgb();
}

// Lightness moves one way from start towards end (0 or 1); the luminance, and
// so the ratio, only grows along the way once the text is on the far side of
// the background. The nearest lightness that reaches minimum, if any.
std::optional<double> search(const QColor &hsl, const QColor &background, double start, double end,
                             double minimum)
{
    const double bg = relativeLuminance(background);
    auto good = [&](double l) {
        const double t = relativeLuminance(withLightness(hsl, l));
        return (end < start ? t <= bg : t >= bg) &&
               ratio(withLightness(hsl, l), background) >= minimum;
    };
    if (!good(end))
        return std::nullopt;
    double near = start; // not good
    double far = end;    // good
    for (int i = 0; i < 24; ++i) {
        const double mid = (near + far) / 2;
        (good(mid) ? far : near) = mid;
    }
    // Channels are whole numbers: step on until the rounded colour holds too.
    const double step = (end - start) > 0 ? 1.0 / 512 : -1.0 / 512;
    while (!good(far) && std::abs(far - end) > std::abs(step))
        far += step;
    return good(far) ? std::optional(far) : std::optional(end);
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ratio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor raised(const QColor &text, const QColor &background, double minimum)
{
    if (ratio(text, background) >= minimum)
        return text;
    // Aimed a little above the line, so that 8-bit channels and the older
    // published threshold of the formula (0.03928) still measure over it.
    minimum += 0.1;
    const QColor hsl = text.toHsl();
    const double l = hsl.lightnessF();
    const std::optional<double> darker = search(hsl, background, l, 0.0, minimum);
    const std::optional<double> lighter = search(hsl, background, l, 1.0, minimum);
    if (darker && (!lighter || l - *darker <= *lighter - l))
        return withLightness(hsl, *darker);
    if (lighter)
        return withLightness(hsl, *lighter);
    // No colour of this hue reaches it: black or white, whichever is further.
    return ratio(Qt::black, background) >= ratio(Qt::white, background) ? QColor(Qt::black)
                                                                        : QColor(Qt::white);
}

} // namespace kelvarin::contrast
