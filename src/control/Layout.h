#pragma once

#include "control/LayoutTable.h"

#include <QRect>

class QWidget;

namespace Layout {

// Twips (1/1440 inch) to device-independent pixels at the widget's logical DPI, so the
// control keeps its size on HiDPI screens (96 DPI: 15 twips a pixel), enlarged with the text
// the host gives the control (see build()).
int twipsToPixelsX(int twips, const QWidget *reference);
int twipsToPixelsY(int twips, const QWidget *reference);
int pixelsToTwipsY(int pixels, const QWidget *reference);
QRect twipsRect(int left, int top, int width, int height, const QWidget *reference);

// Creates every panel, command, label and field of the layout table on `surface`, with its
// objectName, geometry, font, colours, initial state and stacking, and chains the tab
// order in each screen's reading order (the form's fields in the order of the Enter chain,
// then the bottom bar's commands).
//
// The control sets all its colours (a palette of its own, the design's) and follows the host's
// text size: a larger application or parent font enlarges its fonts and boxes alike, and a
// style sheet's font, which replaces its own, enlarges its boxes until every text fits.
void build(QWidget *surface);

}  // namespace Layout
