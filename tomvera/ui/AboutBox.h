#pragma once
// The archive's about box: the suite's about box with the archive's texts
// and logos.
#include "common/ui/AboutBox.h"

namespace tomvera {

class TAboutBox : public velstra::TAboutBox {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

} // namespace tomvera
