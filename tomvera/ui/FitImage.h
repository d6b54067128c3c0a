#pragma once
// The archive window's picture pane: a picture record shown whole.
#include <QImage>
#include <QLabel>

namespace tomvera {

// A picture shown centred and scaled to fit, its proportions kept.
class TFitImage : public QLabel {
    Q_OBJECT
public:
    explicit TFitImage(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    const QImage& Image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

} // namespace tomvera
