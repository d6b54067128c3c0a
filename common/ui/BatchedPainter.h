#pragma once
// A graph host's painter on its picture. The traces' lines go through a
// TLineBatch; texts, fills and whatever else is drawn by other means take
// the painter from Direct(), which draws the pending lines first, so the
// picture keeps the order of the calls.
//
// A scene (BeginScene .. EndScene: one whole paint of the graph) shares one
// painter; EndScene draws what is pending and ends it. A call outside a
// scene gets a painter of its own, which EndCall() ends again, so between
// calls the picture is complete and no painter holds it.
#include "common/ui/LineBatch.h"
#include <QImage>
#include <memory>

class QPainter;

namespace velstra {

class TBatchedPainter {
public:
    explicit TBatchedPainter(QImage* image = nullptr);
    ~TBatchedPainter();
    TBatchedPainter(const TBatchedPainter&) = delete;
    TBatchedPainter& operator=(const TBatchedPainter&) = delete;

    // Another picture: the old one gets what is pending first.
    void SetImage(QImage* image);
    QImage* Image() const { return m_image; }
    // Whether there is a picture to paint on.
    bool CanPaint() const { return m_image && !m_image->isNull(); }

    void BeginScene();
    void EndScene();
    bool InScene() const { return m_inScene; }

    // A line as TLineBatch::Line takes it; nothing without a picture.
    void Line(int x1, int y1, int x2, int y2, const QColor& colour, int width, Qt::PenStyle style);
    // The painter for drawing by other means, the pending lines drawn; null
    // without a picture.
    QPainter* Direct();
    // Ends a host's call: outside a scene, what the call drew is drawn and
    // the painter ends.
    void EndCall();
    // Draws what is pending and ends the painter, scene or not (before the
    // picture is replaced or resized).
    void Close();

    // Lines handed to the painter so far (a merged run counts once).
    long long Drawn() const { return m_lines.Drawn(); }

private:
    // The running painter, started when there is none.
    QPainter* Painter();

    QImage* m_image = nullptr;
    std::unique_ptr<QPainter> m_painter;
    TLineBatch m_lines;
    bool m_inScene = false;
};

} // namespace velstra
