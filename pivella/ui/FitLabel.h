#pragma once
// A picture label that draws its picture as large as it fits, without
// distortion, centred; without a picture it is a plain label.
#include <QLabel>

namespace pivella {

class TFitLabel : public QLabel {
public:
    explicit TFitLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(160, 120); }
    QSize minimumSizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pivella
