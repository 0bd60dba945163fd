#pragma once

#include <QString>

class QApplication;

namespace loftwing::platform {

// The face the windows draw in: "굴림" where the system has it, otherwise NanumGothic
// (fonts-nanum); empty when neither is installed.
QString KoreanUiFontFamily();

// Makes every window read in Korean: Qt's own texts (standard buttons such as "확인",
// dialogs) from Qt's Korean translations, and one Korean UI font for every widget, so
// that Hangul and plain ASCII text look alike. Call once, after the application object
// exists and before any window is made.
void SetUpKoreanUi(QApplication& app);

}  // namespace loftwing::platform
