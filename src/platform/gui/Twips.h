#pragma once

#include <QRect>

class QWidget;

namespace loftwing::platform {

// Window layouts are designed in twips (1/1440 inch): 15 twips per pixel at 96 DPI,
// scaled with the screen's logical DPI.
int TwipsToPixels(int twips);
QRect TwipsRect(int left, int top, int width, int height);
void PlaceInTwips(QWidget* widget, int left, int top, int width, int height);

}  // namespace loftwing::platform
