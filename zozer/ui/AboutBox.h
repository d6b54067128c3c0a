#pragma once
// Zozer's about box: the suite's about box with Zozer's texts and logos.
#include "common/ui/AboutBox.h"

namespace zozer {

class TAboutBox : public velstra::TAboutBox {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

// The logos: the maker's and the edition firm's.
QImage MakerLogo();
QImage EditionLogo();

} // namespace zozer
