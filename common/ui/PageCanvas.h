#pragma once
// Drawing print pages in printer pixels as the older print code did: text
// placed by the top-left corner of its cell, fonts in points at the
// printer's resolution, lines with the current pen. TPageTarget is the job
// the pages go to. Both are seams: tests put recorders in their place.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;
class QPrinter;

namespace velstra {

class TPrintPages;

class TPageCanvas {
public:
    virtual ~TPageCanvas() = default;
    virtual void SetFont(const QString& family, int pointSize, const QColor& colour) = 0;
    virtual void SetPen(const QColor& colour) = 0;
    virtual void SetPenWidth(int width) = 0;
    virtual int TextWidth(const QString& text) = 0;
    virtual int TextHeight(const QString& text) = 0;
    virtual void TextOut(int x, int y, const QString& text) = 0;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    virtual void StretchDraw(const QRect& rect, const QImage& image) = 0;
};

// A canvas over a painter (a page of the store, or any other device).
class TPainterCanvas : public TPageCanvas {
public:
    explicit TPainterCanvas(QPainter* painter = nullptr);
    void SetPainter(QPainter* painter);
    void SetFont(const QString& family, int pointSize, const QColor& colour) override;
    void SetPen(const QColor& colour) override;
    void SetPenWidth(int width) override;
    int TextWidth(const QString& text) override;
    int TextHeight(const QString& text) override;
    void TextOut(int x, int y, const QString& text) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void StretchDraw(const QRect& rect, const QImage& image) override;

private:
    void ApplyPen();
    QPainter* m_painter = nullptr;
    QColor m_penColour = Qt::black;
    int m_penWidth = 1;
    QColor m_fontColour = Qt::black;
};

// A job of own pages that a drawing routine fills page by page.
class TPageTarget {
public:
    virtual ~TPageTarget() = default;
    // Begins the job; the first page is open.
    virtual void StartPages() = 0;
    virtual void OpenPage() = 0;
    virtual void FinishPages() = 0;
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    virtual void SetTitle(const QString& title) = 0;
    // The canvas of the page opened last.
    virtual TPageCanvas& Canvas() = 0;
};

// The real target: own pages of a page store for a printer.
class TStorePageTarget : public TPageTarget {
public:
    TStorePageTarget(TPrintPages& pages, QPrinter* printer);
    void StartPages() override;
    void OpenPage() override;
    void FinishPages() override;
    int PageWidth() const override;
    int PageHeight() const override;
    void SetTitle(const QString& title) override;
    TPageCanvas& Canvas() override;

private:
    TPrintPages& m_pages;
    QPrinter* m_printer;
    TPainterCanvas m_canvas;
};

} // namespace velstra
