#pragma once
// Texts that stay readable on a coloured surface. A window that paints a
// panel in its own colour (the edition's dark red, the maker's sky blue)
// gives the texts on it black or white, whichever stands out more, and its
// disabled texts a dimmer shade that is still legible; the lists, trees and
// edits on the panel keep the desktop's look, so that their own texts,
// headers, grid lines and tree arrows stay as readable as anywhere else.
#include <QColor>

class QHeaderView;
class QWidget;

namespace velstra {

// The contrast ratio of two colours, from 1 (the same) to 21 (black on
// white), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

// Black or white, whichever contrasts more with the background.
QColor ReadableTextOn(const QColor& background);

// A coloured text (a trace's name in its trace's colour) that reads on the
// background: the colour itself when its contrast is at least `ratio`, else
// the colour mixed with as little of the readable text (black or white) as
// reaches it, so that it keeps its hue.
QColor ReadableShadeOn(const QColor& colour, const QColor& background, double ratio = 4.5);

// The text of a disabled control on the background: the readable text
// mixed with as much of the background as keeps a contrast of 3.
QColor DisabledTextOn(const QColor& background);

// A view's column titles readable when the view is disabled: the style
// draws them on a darker header than the button colour then.
void KeepHeaderReadable(QHeaderView* header);

// The widget's window colour and the text colours that go with it (enabled
// and disabled); with `fill` it paints its background. Lists, trees, tables,
// text and line edits, combo boxes and spin boxes inside it get the
// desktop's palette back.
void PaintSurface(QWidget* widget, const QColor& background, bool fill = true);

// The buttons inside the widget in that colour, with readable captions.
void PaintButtons(QWidget* widget, const QColor& button);

} // namespace velstra
