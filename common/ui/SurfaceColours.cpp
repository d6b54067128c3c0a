/*
 * Chooses text colours from the relative luminance and contrast ratio of colours, and paints a
 * widget's window or button roles with them. Paint sets the background role in all three colour
 * groups. It gives active and inactive texts black or white, and disabled texts a dimmer but
 * legible shade. It then gives the lists, edits, combo boxes and spin boxes among the widget's
 * descendants the application palette back. A header among them also has its disabled texts
 * recomputed.
 */
#include "common/ui/SurfaceColours.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QWidget>
#include <cmath>

namespace velstra {

namespace {

double Linear(int channel)
{
    const double c = channel / 255.0;
    // Decodes one 0–255 sRGB channel to linear light; 128 gives about 0.216.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c)
{
    return 0.2126 * Linear(c.red()) + 0.7152 * Linear(c.green()) + 0.0722 * Linear(c.blue());
}

QColor Mix(const QColor& a, const QColor& b, double shareOfB)
{
    // A shareOfB of 0 gives a and 1 gives b; mixing channels 200 and 0 at 0.25 gives 150.
    auto mix = [shareOfB](int x, int y) { return static_cast<int>(std::lround(x * (1 - shareOfB) + y * shareOfB)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// Widgets that draw their own content on the desktop's base colour.
bool KeepsDesktopLook(const QWidget* w)
{
    if (qobject_cast<const QScrollArea*>(w))
        return false;   // a plain scroll box shows the surface it lies on
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

void RestoreDesktopLook(QWidget* widget)
{
    // findChildren is recursive, so every descendant is checked, not only the direct children.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (!KeepsDesktopLook(child))
            continue;
        // Only the roles a surface sets; the view's own choices stay.
        QPalette p = child->palette();
        const QPalette desktop = QApplication::palette(child);
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (QPalette::ColorRole r : {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText})
                p.setColor(g, r, desktop.color(g, r));
        child->setPalette(p);
        if (auto* header = qobject_cast<QHeaderView*>(child))
            KeepHeaderReadable(header);
    }
}

} // namespace

void KeepHeaderReadable(QHeaderView* header)
{
    QPalette p = header->palette();
    // Disabled header sections are drawn on the button colour darkened by 140, so their text is
    // chosen against that shade.
    const QColor text = DisabledTextOn(p.color(QPalette::Disabled, QPalette::Button).darker(140));
    for (QPalette::ColorRole r : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        p.setColor(QPalette::Disabled, r, text);
    header->setPalette(p);
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // Black and white give (1 + 0.05) / (0 + 0.05) = 21. The order of the arguments does not
    // matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextOn(const QColor& background)
{
    const QColor black(Qt::black), white(Qt::white);
    // On a tie, black wins.
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

QColor ReadableShadeOn(const QColor& colour, const QColor& background, double ratio)
{
    const QColor toward = ReadableTextOn(background);
    // Adds the readable text in 5% steps. At 0% the colour itself is tried, and if even 100% falls
    // short of the ratio, the readable text is returned.
    for (int percent = 0; percent <= 100; percent += 5) {
        const QColor c = Mix(colour, toward, percent / 100.0);
        if (ContrastRatio(c, background) >= ratio)
            return c;
    }
    return toward;
}

QColor DisabledTextOn(const QColor& background)
{
    const QColor text = ReadableTextOn(background);
    // Starts at half background and lowers its share, so the first shade that reaches 3 is the
    // dimmest legible one. For example, white text on black at 50% gives grey 128 with a contrast
    // of about 5.3, and that shade is returned at once.
    for (int percent = 50; percent > 0; percent -= 5) {
        const QColor c = Mix(text, background, percent / 100.0);
        if (ContrastRatio(c, background) >= 3.0)
            return c;
    }
    return text;
}

namespace {

// A background role in every group, and its text role readable on it.
void Paint(QWidget* widget, QPalette::ColorRole back, QPalette::ColorRole text, const QColor& colour)
{
    QPalette p = widget->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, back, colour);
    p.setColor(QPalette::Active, text, ReadableTextOn(colour));
    p.setColor(QPalette::Inactive, text, ReadableTextOn(colour));
    p.setColor(QPalette::Disabled, text, DisabledTextOn(colour));
    widget->setPalette(p);
    RestoreDesktopLook(widget);
}

} // namespace

void PaintSurface(QWidget* widget, const QColor& background, bool fill)
{
    Paint(widget, QPalette::Window, QPalette::WindowText, background);
    // Without fill only the palette is set, and a child widget does not paint its own background.
    if (fill)
        widget->setAutoFillBackground(true);
}

void PaintButtons(QWidget* widget, const QColor& button)
{
    Paint(widget, QPalette::Button, QPalette::ButtonText, button);
}

} // namespace velstra
