#pragma once

#include "control/LayoutTable.h"

#include <QRect>

class QWidget;

namespace Layout {

// Twips (1/1440 inch) to device-independent pixels at the widget's logical DPI, so the
// control keeps its size on HiDPI screens (96 DPI: 15 twips a pixel).
int twipsToPixelsX(int twips, const QWidget *reference);
int twipsToPixelsY(int twips, const QWidget *reference);
QRect twipsRect(int left, int top, int width, int height, const QWidget *reference);

// Creates every panel, command, label and field of the layout table on `surface`, with its
// objectName, geometry, font, colours, initial state and stacking, and chains the tab
// order in each screen's reading order (the form's fields in the order of the Enter chain,
// then the bottom bar's commands).
void build(QWidget *surface);

}  // namespace Layout
