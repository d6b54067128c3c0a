/*
 * Builds the trace window's picture off screen and shows it in one step. Redraw takes the sample
 * lock while the live set is online, places the trigger, zero and cursor shapes (child widgets),
 * then paints grid, scale labels, log traces, live traces and read-outs into m_picture, and swaps
 * it with m_shown, which paintEvent draws. Moving a shape calls back into this class: trigger
 * moves write the live settings, zero moves ask the view for a redraw, and cursor moves repaint
 * only the read-outs. Export and printing start from a copy of m_shown, render the cursors into it
 * and add a caption or a legend.
 */
#include "zozer/ui/DataViewPicture.h"
#include "common/ui/SurfaceColours.h"
#include "zozer/ui/Colours.h"
#include "zozer/ui/DataView.h"
#include "zozer/ui/DvShapes.h"
#include "common/LineWalk.h"
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

namespace zozer {

namespace {

// TColor keeps red in the low byte, green in the next and blue in the third; alpha is dropped.
// Example: qRgb(0x10, 0x20, 0x30) gives 0x302010.
TColor FromRgb(QRgb rgb)
{
    return TColor(qRed(rgb)) | (TColor(qGreen(rgb)) << 8) | (TColor(qBlue(rgb)) << 16);
}


// Every text on the picture is both measured and drawn with this font, so TextRect and TextOut
// agree on a text's box.
QFont PlotFont(int pointSize, bool bold = false)
{
    QFont f;
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

// A text with its top left corner at (x, y), on an opaque box. The box ends
// with the text's last sign: the blanks that follow a read-out wiped a longer
// earlier one off a picture drawn over itself, and every picture here starts
// empty, where they would only hide what lies beside the text (a mark's
// label).
void TextOut(QPainter& p, const TPlotText& t)
{
    const QFont f = PlotFont(t.PointSize, t.Bold);
    p.setFont(f);
    // Measured against the painter's device, so the box matches what drawText renders there
    // (screen picture, exported image or printer).
    const QFontMetrics fm(f, p.device());
    p.fillRect(TDataViewPicture::TextRect(t, p.device()), ToQColor(t.Back));
    p.setPen(ToQColor(t.Colour));
    // drawText places the baseline, so the ascent is added to put the text's top at t.Y.
    p.drawText(t.X, t.Y + fm.ascent(), t.Text);
}

// The caption's lines: the description's words, or the legend's parts
// joined by ", " (a line that another follows ends with ","), each line at
// most `width` wide where a word or a part allows it; a word wider than
// that is broken between letters.
QStringList WrapCaption(const QStringList& tokens, const QString& joint, const QFontMetrics& fm, int width,
                        bool breakWords)
{
    QStringList lines;
    // `end` is the joint without its blanks: "," for ", " and empty for " ". fits() measures a
    // line with it, so a line still fits after its closing comma is added.
    const QString end = joint.trimmed();
    QString line;
    auto fits = [&](const QString& text) { return fm.horizontalAdvance(text + end) <= width; };
    for (QString token : tokens) {
        // The token joins the current line if line, joint, token and the closing sign all fit; a
        // line's first token is taken whatever its width.
        if (!line.isEmpty() && fits(line + joint + token)) {
            line += joint + token;
            continue;
        }
        // Only a line that another follows gets `end`; the last line is pushed bare.
        if (!line.isEmpty())
            lines << line + end;
        line.clear();
        // A word too wide for any line: as many letters as fit on each.
        while (breakWords && token.size() > 1 && !fits(token)) {
            qsizetype n = 1;
            while (n + 1 < token.size() && fits(token.left(n + 1)))
                ++n;
            lines << token.left(n);
            token = token.mid(n);
        }
        line = token;
    }
    lines << line;
    return lines;
}

// Cosmetic, so it stays one pixel wide under any painter transform; the pattern is one pixel on,
// one pixel off.
QPen DottedPen(TColor c)
{
    QPen pen(ToQColor(c), 1);
    pen.setCosmetic(true);
    pen.setDashPattern({1.0, 1.0});
    return pen;
}

// Same one-pixel cosmetic pen, without a dash pattern.
QPen SolidPen(TColor c)
{
    QPen pen(ToQColor(c), 1);
    pen.setCosmetic(true);
    return pen;
}

// Writes a trace's strokes straight into a 32-bit picture: one pixel wide
// lines from point to point, the last point left for the next line (as a
// pen moving along a polyline draws), a dotted line every other pixel with
// its pattern running on from line to line. The strokes of a dense trace
// are vertical or one column wide and take the fast paths.
class TStrokeWriter {
public:
    // The picture must be a 32-bit format that is not null; the stride is counted in 32-bit words.
    // The colour is turned from TColor order into opaque 0xAARRGGBB. Example: TColor 0x0000FF
    // becomes 0xFFFF0000.
    TStrokeWriter(QImage& picture, TColor colour)
        : m_bits(reinterpret_cast<uint32_t*>(picture.bits()))
        , m_stride(picture.bytesPerLine() / 4)
        , m_width(picture.width())
        , m_height(picture.height())
        , m_colour(0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu))
    {
    }

    void Line(int x0, int y0, int x1, int y1, bool dotted)
    {
        // Example: y0 = 10, y1 = 14 fills rows 10 to 13. Equal ends draw nothing, so the next
        // stroke starting there draws that pixel.
        if (!dotted && x0 == x1) {
            // Straight down or up, the end left out.
            if (y1 > y0)
                Span(x0, y0, y1 - 1);
            else if (y1 < y0)
                Span(x0, y1 + 1, y0);
            return;
        }
        // Example: y0 = 10, y1 = 15 gives n = 5 and h1 = 3; rows 10 to 12 go in column x0 and rows
        // 13 to 14 in x1, and row 15 is left for the next stroke.
        if (!dotted && std::abs(x1 - x0) == 1) {
            // One column over: the first half of the rise in the first
            // column, the rest in the second.
            const int n = std::abs(y1 - y0);
            // No rise: only the start pixel is drawn.
            if (n == 0) {
                Span(x0, y0, y0);
                return;
            }
            const int s = y1 > y0 ? 1 : -1;
            const int h1 = (n + 1) / 2;
            const int a = y0, b = y0 + s * (h1 - 1);
            Span(x0, std::min(a, b), std::max(a, b));
            if (n > h1) {
                const int c = y0 + s * h1, d = y0 + s * (n - 1);
                Span(x1, std::min(c, d), std::max(c, d));
            }
            return;
        }
        // Dotted lines and all other slopes are drawn pixel by pixel through Plot, which applies
        // the dot phase and the clipping.
        velstra::WalkLine<false>(x0, y0, x1, y1, [&](int x, int y) { Plot(x, y, dotted); });
    }

private:
    // Pixels (x, from) to (x, to), both included, clipped to the picture.
    void Span(int x, int from, int to)
    {
        // The unsigned compare rejects a negative x and an x at or past the width in one test.
        if (unsigned(x) >= unsigned(m_width))
            return;
        from = std::max(from, 0);
        // After clamping, a span lying wholly above or below the picture has from > to, and the
        // loop does not run.
        to = std::min(to, m_height - 1);
        uint32_t* p = m_bits + qsizetype(from) * m_stride + x;
        for (int y = from; y <= to; ++y, p += m_stride)
            *p = m_colour;
    }
    void Plot(int x, int y, bool dotted)
    {
        // m_phase counts every dotted pixel this writer handles, so the gaps keep their rhythm
        // across the strokes of one trace.
        if (dotted && (m_phase++ & 1))
            return;
        // The same unsigned test clips x and y against the picture.
        if (unsigned(x) < unsigned(m_width) && unsigned(y) < unsigned(m_height))
            m_bits[qsizetype(y) * m_stride + x] = m_colour;
    }

    uint32_t* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    uint32_t m_colour;
    // Starts at zero for each writer, which means once per PaintColumns call.
    unsigned m_phase = 0;
};

} // namespace

TDataViewPicture::TDataViewPicture(TfrmDataView& view, TZozerParam* live, TZozerParam* log, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_live(live)
    , m_log(log)
{
    setObjectName(QStringLiteral("img"));
    // paintEvent covers the whole widget itself, so Qt does not need to clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(60, 40);
    // The shapes are made once here; the rest of the class uses them without null checks.
    MakeShapes();
}

TDataViewPicture::~TDataViewPicture() = default;

// Mouse events go to the window, which handles the zoom rectangle.
void TDataViewPicture::mousePressEvent(QMouseEvent* e)
{
    m_view.imgMouseDown(e);
}

void TDataViewPicture::mouseMoveEvent(QMouseEvent* e)
{
    m_view.imgMouseMove(e);
}

void TDataViewPicture::mouseReleaseEvent(QMouseEvent* e)
{
    m_view.imgMouseUp(e);
}

void TDataViewPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Without a live set the background is black. This fill covers any part that m_shown does not
    // reach, for example after a resize and before the next Redraw.
    const TColor back = m_live ? m_live->ColBack : kBlack;
    p.fillRect(rect(), ToQColor(back));
    if (!m_shown.isNull())
        p.drawImage(0, 0, m_shown);
}

void TDataViewPicture::MakeShapes()
{
    // Each shape keeps its tag and reports moves through OnMoved. The member pointer routes a move
    // to this picture's handler with the shape's tag, so one handler can tell trigger level (0)
    // from trigger position (1), and time cursors (0, 1) from volt cursors (2, 3).
    auto make = [&](int kind, int tag, void (TDataViewPicture::*handler)(int, int), const char* name) {
        auto* s = new TdvShapes(this, tag);
        s->setObjectName(QString::fromLatin1(name));
        s->SetKind(kind);
        s->Owner = &m_view;
        s->OnMoved = [this, handler](QObject*, int position, int t) { (this->*handler)(position, t); };
        return s;
    };
    m_trigLevel = make(ShapeTriggerLevel, 0, &TDataViewPicture::OnTriggerMarkerMoved, "shTrigLevel");
    m_trigPos = make(ShapeTriggerPos, 1, &TDataViewPicture::OnTriggerMarkerMoved, "shTrigPos");
    // Made from the highest index down. Qt stacks later siblings above earlier ones, so
    // lower-numbered zero markers lie on top where markers overlap.
    for (int i = ZeroMarkerCount - 1; i >= 0; --i) {
        m_zero[size_t(i)] = make(ShapeZeroMarker, i, &TDataViewPicture::OnZeroMarkerMoved, "shZero");
        m_zero[size_t(i)]->setObjectName(QStringLiteral("shZero%1").arg(i));
        // Every offset starts at zero, which places each zero marker at the row of value 0.
        ZeroOffsets[size_t(i)] = 0.0;
    }
    m_t1 = make(ShapeTimeCursor, 0, &TDataViewPicture::OnCursorMoved, "shT1");
    m_t2 = make(ShapeTimeCursor, 1, &TDataViewPicture::OnCursorMoved, "shT2");
    m_u1 = make(ShapeVoltCursor, 2, &TDataViewPicture::OnCursorMoved, "shU1");
    m_u2 = make(ShapeVoltCursor, 3, &TDataViewPicture::OnCursorMoved, "shU2");
}

// The live set is preferred while it is online, then the log set while it is not offline; null
// when both are offline. Labels, read-outs, captions and print legends all read from this set.
TZozerParam* TDataViewPicture::CurrentSet() const
{
    if (m_live && m_live->State.load() != StateOffline)
        return m_live;
    if (m_log && m_log->State.load() != StateOffline)
        return m_log;
    return nullptr;
}

// The live assignment always counts; the log assignment counts only while the log set is not
// offline. The same index c is used for both arrays.
bool TDataViewPicture::Assigned(int c) const
{
    const bool logOpen = m_log && m_log->State.load() != StateOffline;
    return m_view.LiveAssign[size_t(c)] == m_view.ViewNumber ||
           (logOpen && m_view.LogAssign[size_t(c)] == m_view.ViewNumber);
}

void TDataViewPicture::UpdateGeometry()
{
    m_geom.HGrid = m_view.HGrid;
    // The picture fills the image, which is the shapes' parent.
    UpdatePlotGeometry(m_geom, m_picture.width(), m_picture.height(), PlotMargin, PlotMargin);
    // The column tables follow the plot width; sized here, not per frame.
    m_columns.Fit(m_geom.Width);
}

// Both conversions use the geometry from the last UpdateGeometry and the view's current zoom, so a
// zoom change takes effect here only after the next redraw.
double TDataViewPicture::ValueToPixel(double value, double low, double high) const
{
    return zozer::ValueToPixel(m_geom, m_view.Zoom, value, low, high);
}

double TDataViewPicture::PixelToValue(double pixel, double low, double high) const
{
    return zozer::PixelToValue(m_geom, m_view.Zoom, pixel, low, high);
}

void TDataViewPicture::ClearPicture()
{
    if (m_picture.isNull())
        return;
    const QColor back = ToQColor(m_live ? m_live->ColBack : kBlack);
    // During Redraw a QPainter is open on m_picture, so the fill goes through that painter;
    // outside a redraw the image is filled directly.
    if (m_canvas)
        m_canvas->fillRect(m_picture.rect(), back);
    else
        m_picture.fill(back);
}

// Returns true only after traces have been drawn and shown; false for a null size or while no
// channel choice is made.
bool TDataViewPicture::Redraw()
{
    const QSize size = this->size();
    // On a size change the shown picture is dropped as well, so paintEvent shows only the
    // background until the next swap.
    if (m_picture.size() != size) {
        m_picture = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
        m_shown = QImage();
        m_shownMarks.clear();
    }
    if (m_picture.isNull())
        return false;
    if (!m_view.ChoiceMade) {
        // Until the channels are chosen the view shows its background only.
        ClearPicture();
        std::swap(m_picture, m_shown);
        m_shownMarks.clear();
        // The swap can leave m_picture null (the shown picture may just have been dropped), so the
        // next drawing surface is made here.
        if (m_picture.isNull())
            m_picture = QImage(size, QImage::Format_RGB32);
        update();
        return false;
    }
    // While the live set is online the acquisition thread rewrites it
    // (settings and rings) under the sample lock: the whole picture is then
    // read under that lock. A view of log channels alone never waits for it.
    std::unique_lock<std::mutex> liveLock(SPmutex, std::defer_lock);
    if (m_live && m_live->State.load() != StateOffline)
        liveLock.lock();
    // True for as long as the picture is being built.
    m_drawing = true;
    UpdateGeometry();
    // Order matters: the geometry comes first, and the markers are placed before the traces are
    // drawn, because DrawTrace reads each zero marker's position, which PlaceMarkers sets from
    // ZeroOffsets.
    PlaceMarkers();

    const int32_t liveState = m_live ? m_live->State.load() : StateOffline;
    const int32_t logState = m_log ? m_log->State.load() : StateOffline;
    {
        QPainter p(&m_picture);
        // m_canvas is valid only inside this block; DrawGrid and DrawTrace return early when it is
        // null.
        m_canvas = &p;
        ClearPicture();
        m_marks.clear();
        // The grid and labels appear only while some set holds data; otherwise the picture stays
        // background.
        if (logState == StateLogOpen || liveState != StateOffline) {
            DrawGrid();
            DrawScaleLabels(p);
        }
        // Log traces first, so that live traces lie on top.
        if (logState == StateLogOpen)
            for (int c = 0; c < ChannelMax; ++c)
                if (m_log->Ch[size_t(c)].On && m_view.LogAssign[size_t(c)] == m_view.ViewNumber)
                    DrawTrace(LogChannelBase + c);
        if (liveState != StateOffline) {
            // The live channel count is capped at ChannelMax, so a larger count cannot run past
            // the channel arrays.
            const int count = int(std::min<uint32_t>(m_live->ChannelCount, ChannelMax));
            for (int c = 0; c < count; ++c)
                if (m_live->Ch[size_t(c)].On && m_view.LiveAssign[size_t(c)] == m_view.ViewNumber)
                    DrawTrace(c);
        }
        // The read-outs are drawn last so their boxes lie over the traces.
        DrawReadouts(p);
        m_canvas = nullptr;
    }
    // The lock is released before the swap; showing the picture needs no live data.
    if (liveLock.owns_lock())
        liveLock.unlock();
    // The finished picture is shown in one step; the old one is drawn over
    // next time.
    if (m_shown.size() != m_picture.size())
        m_shown = QImage(m_picture.size(), QImage::Format_RGB32);
    std::swap(m_picture, m_shown);
    // The mark labels follow their picture, so m_shownMarks always matches m_shown.
    std::swap(m_marks, m_shownMarks);
    m_drawing = false;
    m_geom.Changed = false;
    update();
    return true;
}

void TDataViewPicture::PlaceMarkers()
{
    const int32_t liveState = m_live ? m_live->State.load() : StateOffline;
    const int32_t logState = m_log ? m_log->State.load() : StateOffline;
    for (TdvShapes* s : {m_trigLevel, m_trigPos, m_t1, m_t2, m_u1, m_u2})
        s->SetGeometry(m_geom);

    const int tc = m_live ? m_live->TrigChannel : -1;
    // The trigger markers show only for an online live set outside roll mode whose trigger channel
    // is a valid index assigned to this view.
    const bool trigger = m_live && liveState != StateOffline && !m_live->RollMode && tc >= 0 && tc < ChannelMax &&
                         m_view.LiveAssign[size_t(tc)] == m_view.ViewNumber;
    if (trigger) {
        const TColor colour = m_live->Gui[size_t(tc)].Color;
        m_trigLevel->SetColour(colour);
        m_trigPos->SetColour(colour);
        m_trigLevel->setEnabled(true);
        m_trigPos->setEnabled(true);
        const TPlotZoom& zoom = m_view.Zoom;
        // Level 1024 maps to 0 (top), 0 maps to 1 (bottom) and 512 to 0.5; in half-grid mode the
        // fraction is multiplied by 1.5, so 512 gives 0.75. OnTriggerMarkerMoved reverses this.
        double p = 1.0 - m_live->TrigLevel / 1024.0;
        if (!m_view.HGrid)
            p *= 1.5;
        // With both axes zoomed, the level is mapped into the zoomed window and cannot be dragged.
        // Example: VerFactor 2 and VerStart 0.25 give o = 0, so 0.25 maps to 0 and 0.5 stays at
        // 0.5.
        if (zoom.State == ZoomBoth) {
            const double v = zoom.VerFactor;
            const double o = 0.5 / v + zoom.VerStart - 0.5;
            p = (p - o - 0.5) * v + 0.5;
            m_trigLevel->setEnabled(false);
        }
        m_trigLevel->SetPosition(p);
        // The pre-trigger as a fraction of the screen, 0 when SamplesPerScreen is 0. Example: 250
        // of 1000 gives 0.25; a horizontal zoom with HorStart 0.25 and HorFactor 2 moves it to 0.
        double q = m_live->SamplesPerScreen ? double(m_live->Pretrigger) / m_live->SamplesPerScreen : 0.0;
        if (zoom.Horizontal()) {
            q = (q - zoom.HorStart) * zoom.HorFactor;
            m_trigPos->setEnabled(false);
        }
        m_trigPos->SetPosition(q);
        m_trigLevel->show();
        m_trigPos->show();
    } else {
        m_trigLevel->hide();
        m_trigPos->hide();
    }

    // Without a live set both cursor pairs are money green.
    const TColor vertical = m_live ? m_live->ColCursV : kMoneyGreen;
    const TColor horizontal = m_live ? m_live->ColCursH : kMoneyGreen;
    m_t1->SetColour(vertical);
    m_t2->SetColour(vertical);
    m_u1->SetColour(horizontal);
    m_u2->SetColour(horizontal);
    m_t1->setVisible(TimeCursorsOn);
    m_t2->setVisible(TimeCursorsOn);
    m_u1->setVisible(VoltCursorsOn);
    m_u2->setVisible(VoltCursorsOn);

    // Markers below ChannelMax belong to the live channels; those at or above it belong to log
    // channel i - ChannelMax. Each shows only while its channel is on and its set is active.
    for (int i = 0; i < ZeroMarkerCount; ++i) {
        TdvShapes* z = m_zero[size_t(i)];
        z->SetGeometry(m_geom);
        bool visible = false;
        if (i < ChannelMax) {
            if (m_live) {
                z->SetColour(m_live->Gui[size_t(i)].Color);
                visible = m_live->Ch[size_t(i)].On && liveState != StateOffline;
            }
        } else if (m_log) {
            z->SetColour(m_log->Gui[size_t(i - ChannelMax)].Color);
            visible = m_log->Ch[size_t(i - ChannelMax)].On && (logState & StateLogOpen);
        }
        z->setVisible(visible);
        z->Layout();
        // The offset goes through ValueToPixel and is divided by the plot height to give the
        // marker's fraction; a zero height skips this to avoid dividing by zero. OnZeroMarkerMoved
        // applies the inverse.
        if (m_geom.Height > 0)
            z->SetPosition(ValueToPixel(ZeroOffsets[size_t(i)], -0.5, 0.5) / m_geom.Height);
    }
}

void TDataViewPicture::DrawGrid()
{
    if (!GridOn || !m_canvas)
        return;
    const TColor grid = m_live ? m_live->ColGrid : 0xC0C0C0;
    const TColor back = m_live ? m_live->ColBack : kBlack;
    const QPen solid = SolidPen(grid);
    const QPen dotted = DottedPen(grid);
    // Minor lines take a colour derived from both the grid and the background colours.
    const QPen minor = DottedPen(MinorGridColour(grid, back));
    // m_gridLines is a member that is refilled each time, so the vector is reused from frame to
    // frame.
    GridLines(m_geom, m_view.Zoom, m_gridLines);
    QPainter& p = *m_canvas;
    // save/restore limits the clip to the grid; the labels and traces that follow are not clipped
    // by it.
    p.save();
    // The full-scale bottom line lies on the scale of plot height + 2.
    p.setClipRect(QRect(m_geom.Left, m_geom.Top, m_geom.Width + 1, m_geom.Height + 3));
    for (const TGridLine& l : m_gridLines) {
        p.setPen(l.Solid ? solid : l.Minor ? minor : dotted);
        p.drawLine(l.X1, l.Y1, l.X2, l.Y2);
    }
    p.restore();
}

void TDataViewPicture::DrawTrace(int channel)
{
    if (!m_canvas)
        return;
    // Log channels are numbered LogChannelBase + c; anything outside either range is ignored.
    const bool log = channel >= LogChannelBase;
    const int c = log ? channel - LogChannelBase : channel;
    if (c < 0 || c >= ChannelMax)
        return;
    TZozerParam* set = log ? m_log : m_live;
    if (!set)
        return;
    TTraceSource src;
    // While the live set is online, a log trace is stretched by the ratio of the time bases, never
    // below 1. Example: log at 10 ms/div and live at 2 ms/div gives 5; a faster log gives 1.
    if (log && m_live && m_live->State.load() != StateOffline && m_live->SecPerDiv > 0.0f)
        src.Scale = std::max(double(set->SecPerDiv) / m_live->SecPerDiv, 1.0);
    const TdvShapes* zero = m_zero[size_t(log ? ChannelMax + c : c)];
    // The pixel distance between the dragged zero marker and the row where value 0 falls; the
    // trace is shifted by it.
    src.ZeroShift = int(zero->GetPosition() * m_geom.Height - ValueToPixel(0.0, -1.0, 1.0));
    // Roll mode applies only to live traces.
    src.Roll = !log && set->RollMode;
    auto reduce = [&] {
        SetTraceRing(src, set->Samples[size_t(c)]);
        return ReduceTrace(m_geom, m_view.Zoom, src, Averaging != 0, m_columns);
    };
    // The log set changes only on this thread; the live set is read under the
    // sample lock, which Redraw holds.
    const bool drawn = reduce();
    // Nothing is painted when the reduction yields no columns.
    if (drawn)
        PaintColumns(*m_canvas, *set, c);
}

void TDataViewPicture::PaintColumns(QPainter& p, const TZozerParam& set, int c)
{
    const TTraceColumns& t = m_columns;
    // The strokes go straight into the picture; the painter adds the marks.
    TStrokeWriter pen(m_picture, set.Gui[size_t(c)].Color);
    // x runs as a double by Step and is cut to an integer for each column, so fractional steps
    // spread evenly across the plot.
    double x = t.X0 + m_geom.Left + 1;
    int ax = int(x), ay = t.Bottom[0];
    int marks = 0;
    for (int32_t k = 0; k < t.Count; ++k) {
        const int32_t top = t.Top[size_t(k)], bottom = t.Bottom[size_t(k)];
        const uint16_t flags = t.Flags[size_t(k)];
        // A flat stretch at the limits of the input or of the plot is
        // dotted, everything else solid.
        const bool solid =
            k != 0 && ((flags & ColumnInRange) || top != bottom || t.Top[size_t(k - 1)] != bottom);
        const int xi = int(x);
        // From the previous column's top down or up to this column's bottom, then the column
        // itself; the next column starts from this top.
        pen.Line(ax, ay, xi, bottom, !solid);
        pen.Line(xi, bottom, xi, top, !solid);
        ax = xi;
        ay = top;
        if (flags & ColumnMarks)
            ++marks;
        x += t.Step;
    }
    if (marks == 0)
        return;
    // Labels are written in a second pass, after all strokes, so no stroke crosses them. A mark
    // equal to MarkM2 reads "M2"; any other mark bits read "M1".
    x = t.X0 + m_geom.Left + 1;
    for (int32_t k = 0; k < t.Count; ++k, x += t.Step) {
        const uint16_t m = t.Flags[size_t(k)] & ColumnMarks;
        if (!m)
            continue;
        TPlotText text;
        text.Text = m == MarkM2 ? QStringLiteral("M2") : QStringLiteral("M1");
        text.Colour = m == MarkM2 ? set.ColMark1 : set.ColMark0;
        text.Back = set.ColBack;
        text.PointSize = 10;
        text.Bold = true;
        text.X = int(x);
        text.Y = m_geom.Top + 15;
        TextOut(p, text);
        // Collected for the caption placement; Redraw swaps these into m_shownMarks.
        m_marks.push_back(text);
    }
}

std::vector<TPlotText> TDataViewPicture::ScaleLabels() const
{
    std::vector<TPlotText> out;
    const TZozerParam* q = CurrentSet();
    if (!q)
        return out;
    const int32_t liveState = m_live ? m_live->State.load() : StateOffline;
    const int32_t logState = m_log ? m_log->State.load() : StateOffline;
    // The shown screen's edges in time.
    const TPlotZoom& zoom = m_view.Zoom;
    // Ten divisions centred on zero: at 1 ms/div the edges are -5 ms and 5 ms. With HorStart 0.25
    // and HorFactor 2, e = 10 ms × -0.25 = -2.5 ms and right = -2.5 + 10/2 = 2.5 ms.
    double right = double(q->SecPerDiv) * 5.0;
    double left = -right;
    if (zoom.Horizontal() && zoom.HorFactor > 0.0f) {
        const double e = 2.0 * right * (zoom.HorStart - 0.5);
        left = e;
        right = e + 2.0 * right / zoom.HorFactor;
    }
    const QFont font = PlotFont(8);
    const QFontMetrics fm(font);
    auto timeLabel = [&](double t, int x, int y, bool alignRight, TColor back) {
        TPlotText l;
        l.Text = QStringLiteral(" ") + TZozerParam::FormatSI(t, 1) + QStringLiteral("s ");
        // A right-aligned label ignores x; its right edge sits 2 pixels inside the plot.
        l.X = alignRight ? m_geom.Left + m_geom.Width - fm.horizontalAdvance(l.Text) - 2 : x;
        l.Y = y;
        l.Colour = kMoneyGreen;
        l.Back = back;
        l.Value = t;
        out.push_back(l);
    };
    // Live times are red; log times are blue, divided by the log's TimeFactor (1 when that is not
    // positive), and placed one text height further from the middle.
    if (liveState != StateOffline) {
        timeLabel(left, m_geom.Left + 2, m_geom.Middle - 10, false, kRed);
        timeLabel(right, 0, m_geom.Middle + 30, true, kRed);
    }
    if (logState != StateOffline) {
        const double factor = m_log->TimeFactor > 0.0f ? m_log->TimeFactor : 1.0;
        const int th = fm.height();
        timeLabel(left / factor, m_geom.Left + 2, m_geom.Middle - th - 10, false, kBlue);
        timeLabel(right / factor, 0, m_geom.Middle + th + 30, true, kBlue);
    }
    // Channel scale labels are drawn only on a plot taller than 200 pixels.
    if (m_geom.Height <= 200)
        return out;
    const int x = m_geom.Width / 2 + m_geom.Left + 2;
    int r = 2;
    for (int c = 0; c < ChannelMax; ++c) {
        if (!q->Ch[size_t(c)].On || !Assigned(c))
            continue;
        // Rows 0 and Height are converted with the range R down to -R, giving the values at the
        // plot's top and bottom edges.
        const double R = double(q->Ch[size_t(c)].RangeValue) * 3.0;
        double top = PixelToValue(0.0, R, -R);
        double bottom = PixelToValue(m_geom.Height, R, -R);
        QString unit = QStringLiteral("V");
        int decimals = 1;
        // With a probe, both values, the unit and a second decimal come from the probe.
        if (q->Probe[size_t(c)].Enabled) {
            top = q->ApplyProbe(c, float(top));
            bottom = q->ApplyProbe(c, float(bottom));
            unit = q->Probe[size_t(c)].Unit;
            decimals = 2;
        }
        TPlotText l;
        // Black on the channel's colour, white where black would not read
        // (the blue, the dark green).
        l.Back = q->Gui[size_t(c)].Color;
        l.Colour = FromRgb(velstra::ReadableTextOn(ToQColor(l.Back)).rgb());
        l.X = x;
        l.Text = ScaleLabelText(top, decimals, unit);
        l.Value = top;
        l.Y = m_geom.Top + r;
        out.push_back(l);
        l.Text = ScaleLabelText(bottom, decimals, unit);
        l.Value = bottom;
        l.Y = m_geom.Top + m_geom.Height - r - 13;
        out.push_back(l);
        // Each further channel's pair moves 13 pixels inward from the top and bottom edges.
        r += 13;
    }
    return out;
}

void TDataViewPicture::DrawScaleLabels(QPainter& canvas)
{
    // Recomputed on each call; PictureCaption calls ScaleLabels itself to find the space these
    // labels take.
    for (const TPlotText& t : ScaleLabels())
        TextOut(canvas, t);
}

std::vector<TPlotText> TDataViewPicture::Readouts() const
{
    std::vector<TPlotText> out;
    const TZozerParam* q = CurrentSet();
    if (!q)
        return out;
    // A smaller point size when the plot is under 250 pixels high.
    const int size = m_geom.Height < 250 ? 7 : 8;
    int y = 20;
    if (TimeCursorsOn) {
        // The whole screen's time, divided by the horizontal zoom and the set's TimeFactor. Cursor
        // fractions times this give the times; at 1 ms/div, 1/3 and 2/3 give about 3.33 ms and
        // 6.67 ms.
        double T = double(q->SecPerDiv) * 10.0;
        if (m_view.Zoom.Horizontal() && m_view.Zoom.HorFactor > 0.0f)
            T /= m_view.Zoom.HorFactor;
        if (q->TimeFactor > 0.0f)
            T /= q->TimeFactor;
        TPlotText l;
        l.Text = TimeReadoutText(m_t1->GetPosition() * T, m_t2->GetPosition() * T);
        l.X = 25;
        l.Y = y;
        l.Colour = q->ColCursV;
        l.Back = q->ColBack;
        l.PointSize = size;
        out.push_back(l);
        y += 12;
    }
    // One line per assigned channel, 12 pixels apart, below the time line when there is one.
    if (VoltCursorsOn) {
        // The log set's channels count only while it holds a log.
        const bool logOpen = m_log && m_log->State.load() != StateOffline;
        for (int c = 0; c < ChannelMax; ++c) {
            // A channel counts when it is on in the current set or in an open log set.
            const bool on = q->Ch[size_t(c)].On || (logOpen && m_log->Ch[size_t(c)].On);
            if (!on || !Assigned(c))
                continue;
            const double R = double(q->Ch[size_t(c)].RangeValue) * 3.0;
            // Each cursor's fraction of the height is turned into a value on the same R to -R
            // scale as the scale labels.
            double u1 = PixelToValue(m_u1->GetPosition() * m_geom.Height, R, -R);
            double u2 = PixelToValue(m_u2->GetPosition() * m_geom.Height, R, -R);
            // Every channel its own unit.
            QString unit = QStringLiteral("V");
            if (q->Probe[size_t(c)].Enabled) {
                u1 = q->ApplyProbe(c, float(u1));
                u2 = q->ApplyProbe(c, float(u2));
                unit = q->Probe[size_t(c)].Unit;
            }
            TPlotText l;
            l.Text = VoltReadoutText(c, u1, u2, unit);
            l.X = 25;
            l.Y = y;
            l.Colour = q->Gui[size_t(c)].Color;
            l.Back = q->ColBack;
            l.PointSize = size;
            out.push_back(l);
            y += 12;
        }
    }
    return out;
}

void TDataViewPicture::DrawReadouts(QPainter& canvas)
{
    for (const TPlotText& t : Readouts())
        TextOut(canvas, t);
}

void TDataViewPicture::CopyShapeToPicture(QImage& picture, const TdvShapes* cursor) const
{
    // isVisibleTo(this) skips hidden cursors even when the picture widget itself is not on screen.
    if (!cursor || !cursor->isVisibleTo(this) || picture.isNull())
        return;
    QPainter p(&picture);
    // The cursor widget paints itself into the image at its own position; render is non-const,
    // hence the cast.
    const_cast<TdvShapes*>(cursor)->render(&p, cursor->pos(), QRegion(), QWidget::DrawChildren);
}

QRect TDataViewPicture::TextRect(const TPlotText& t, const QPaintDevice* device)
{
    const QFontMetrics fm(PlotFont(t.PointSize, t.Bold), device);
    // Trailing blanks are left out of the width, matching the box TextOut fills. Example: " 1.0ms
    // " gets a box covering " 1.0ms".
    qsizetype shown = t.Text.size();
    while (shown > 0 && t.Text.at(shown - 1) == QLatin1Char(' '))
        --shown;
    return QRect(t.X, t.Y, fm.horizontalAdvance(t.Text.left(shown)), fm.height());
}

TDataViewPicture::TCaption TDataViewPicture::PictureCaption(const QImage& picture) const
{
    TCaption out;
    if (picture.isNull())
        return out;
    const TZozerParam* q = CurrentSet();
    if (!q)
        return out;
    // The corner pixel is taken as the background; caption text uses its inverse, so black gives
    // white.
    const TColor b = FromRgb(picture.pixel(0, 0));
    // The legend: the timebase, then each listed channel's range.
    double spd = q->SecPerDiv;
    if (m_view.Zoom.Horizontal() && m_view.Zoom.HorFactor > 0.0f)
        spd /= m_view.Zoom.HorFactor;
    QStringList legend{QStringLiteral("TimeBase: ") + TZozerParam::FormatSI(spd, 1) + QStringLiteral("s/d")};
    for (int c = 0; c < ChannelMax; ++c) {
        if (!q->Ch[size_t(c)].On || !Assigned(c))
            continue;
        const bool probe = q->Probe[size_t(c)].Enabled;
        const double value = probe ? q->ApplyProbeGain(c, q->Ch[size_t(c)].RangeValue) : q->Ch[size_t(c)].RangeValue;
        legend << QStringLiteral("CH%1: ").arg(c + 1) + TZozerParam::FormatSI(value, probe ? 2 : 1) +
                      (probe ? q->Probe[size_t(c)].Unit : QStringLiteral("V")) + QStringLiteral("/d");
    }
    const QString comma = QStringLiteral(", ");
    const QString& description = q->Description;
    const QStringList words = description.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    constexpr int kLeft = 23, kGap = 4;
    const QFontMetrics fm(PlotFont(10), &picture);
    // 16 pixels from line to line, as always, unless the font is taller.
    const int step = std::max(16, fm.height());
    auto line = [&](const QString& text, int y) {
        TPlotText t;
        t.PointSize = 10;
        t.Colour = ~b & 0xFFFFFF;
        t.Back = b;
        t.X = kLeft;
        t.Y = y;
        t.Text = text;
        return t;
    };
    // The description's lines and then the legend's, the last at `lastY`.
    auto stack = [&](const QStringList& descriptionLines, const QStringList& legendLines, int lastY) {
        std::vector<TPlotText> lines;
        // The last line lands on lastY and earlier lines stack upward; an empty text still takes
        // its row. Example: two description lines and one legend line start at lastY - 32.
        int y = lastY - step * int(descriptionLines.size() + legendLines.size() - 1);
        for (const QStringList* part : {&descriptionLines, &legendLines})
            for (const QString& text : *part) {
                if (!text.isEmpty())
                    lines.push_back(line(text, y));
                y += step;
            }
        return lines;
    };

    // What the caption must leave readable: the scale labels, the
    // read-outs and the marks' labels already in the picture.
    std::vector<QRect> taken;
    // Every text already in the picture is marked as taken, including the mark labels of the shown
    // picture.
    for (const std::vector<TPlotText>& texts : {ScaleLabels(), Readouts(), MarkLabels()})
        for (const TPlotText& t : texts)
            taken.push_back(TextRect(t, &picture));
    // A layout fits when every line lies wholly inside the picture and touches no taken box.
    auto fits = [&](const std::vector<TPlotText>& lines) {
        for (const TPlotText& t : lines) {
            const QRect r = TextRect(t, &picture);
            if (!picture.rect().contains(r))
                return false;
            for (const QRect& o : taken)
                if (r.intersects(o))
                    return false;
        }
        return true;
    };

    // As the window has always written it: the description, and the legend
    // on one line 16 pixels lower.
    const int lastY = picture.height() - 50 + 16;
    const QStringList whole = description.trimmed().isEmpty() ? QStringList() : QStringList{description};
    out.Lines = stack(whole, {legend.join(comma)}, lastY);
    if (fits(out.Lines))
        return out;

    // Wrapped to end before the picture's right edge, or before a label or
    // read-out right of the caption's start: the widest first.
    std::vector<int> widths{picture.width() - kGap - kLeft};
    for (const QRect& o : taken)
        if (o.left() > kLeft)
            widths.push_back(o.left() - kGap - kLeft);
    std::sort(widths.begin(), widths.end(), std::greater<>());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    while (!widths.empty() && widths.back() <= 0)
        widths.pop_back();
    struct TWrapped {
        int Width;
        QStringList Description, Legend;
    };
    std::vector<TWrapped> wrapped;
    qsizetype most = 0;
    for (int width : widths) {
        // Description words may be broken within a word; legend parts never are. `most` keeps the
        // longest description for the cut-down tries.
        TWrapped w{width, words.isEmpty() ? QStringList() : WrapCaption(words, QStringLiteral(" "), fm, width, true),
                   WrapCaption(legend, comma, fm, width, false)};
        most = std::max(most, w.Description.size());
        wrapped.push_back(std::move(w));
    }
    for (const TWrapped& w : wrapped) {
        out.Lines = stack(w.Description, w.Legend, lastY);
        if (fits(out.Lines))
            return out;
    }
    // The description gives way first: cut short with an ellipsis, to as
    // many lines as there is room for.
    for (qsizetype kept = most - 1; kept >= 1; --kept)
        for (const TWrapped& w : wrapped) {
            if (w.Description.size() <= kept)
                continue;
            QStringList shown = w.Description.mid(0, kept);
            QString cut = fm.elidedText(w.Description.mid(kept - 1).join(QLatin1Char(' ')), Qt::ElideRight, w.Width);
            // Not an ellipsis alone, and none after a blank.
            if (cut.size() > 2 && cut.at(cut.size() - 2) == QLatin1Char(' '))
                cut.remove(cut.size() - 2, 1);
            if (cut.size() < 2)
                continue;
            shown.back() = cut;
            out.Lines = stack(shown, w.Legend, lastY);
            if (fits(out.Lines))
                return out;
        }

    // No room in the picture: a band below it holds the whole caption, each
    // value whole on its line (a part wider than the band alone is broken).
    const int width = std::max(1, picture.width() - kGap - kLeft);
    const QStringList descriptionLines =
        words.isEmpty() ? QStringList() : WrapCaption(words, QStringLiteral(" "), fm, width, true);
    const QStringList legendLines = WrapCaption(legend, comma, fm, width, true);
    out.Lines.clear();
    int y = picture.height() + kGap;
    for (const QStringList* part : {&descriptionLines, &legendLines})
        for (const QString& text : *part) {
            out.Lines.push_back(line(text, y));
            y += step;
        }
    // From the picture's bottom to the last line's bottom plus a gap. Example: height 300, three
    // lines, step 16, font height 16: y ends at 352, so Band = 352 - 16 + 16 + 4 - 300 = 56.
    out.Band = y - step + fm.height() + kGap - picture.height();
    return out;
}

TDataViewPicture::TCaption TDataViewPicture::DrawPictureCaption(QImage& picture) const
{
    const TCaption caption = PictureCaption(picture);
    if (caption.Lines.empty())
        return caption;
    // The band below takes the corner pixel's colour; the picture above it
    // stays as it is.
    if (caption.Band > 0) {
        const QColor back = QColor::fromRgb(picture.pixel(0, 0));
        const int h = picture.height();
        picture = picture.copy(0, 0, picture.width(), h + caption.Band);
        QPainter p(&picture);
        p.fillRect(QRect(0, h, picture.width(), caption.Band), back);
    }
    QPainter p(&picture);
    for (const TPlotText& t : caption.Lines)
        TextOut(p, t);
    // Returned so that the caller knows the band height and the lines drawn.
    return caption;
}

QImage TDataViewPicture::ExportPicture(TCaption* caption) const
{
    QImage picture = m_shown.copy();
    // Only the four cursor shapes are rendered into the export; the trigger and zero markers stay
    // out.
    for (const TdvShapes* s : {m_u1, m_u2, m_t1, m_t2})
        CopyShapeToPicture(picture, s);
    const TCaption c = DrawPictureCaption(picture);
    if (caption)
        *caption = c;
    return picture;
}

void TDataViewPicture::DrawPrintPage(QPainter& page, int W, int H, const QImage* shown) const
{
    const TZozerParam* q = CurrentSet();
    // A given picture is used in place of the shown one; RGB32 makes each scan line a row of QRgb
    // values.
    QImage picture = (shown ? *shown : m_shown).copy().convertToFormat(QImage::Format_RGB32);
    if (!picture.isNull()) {
        // The screen's background prints white.
        const QRgb back = picture.pixel(0, 0);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                if (line[x] == back)
                    line[x] = qRgb(0xFF, 0xFF, 0xFF);
        }
        for (const TdvShapes* s : {m_u1, m_u2, m_t1, m_t2})
            CopyShapeToPicture(picture, s);
        QPainter lp(&picture);
        const_cast<TDataViewPicture*>(this)->DrawScaleLabels(lp);
    }
    int y = 20;
    const QFont title = PlotFont(20, true);
    page.setFont(title);
    page.setPen(Qt::black);
    const QFontMetrics tm(title, page.device());
    const QString description = q ? q->Description : QString();
    // The description is centred as a 20-point bold title; without a set it is empty.
    page.drawText((W - tm.horizontalAdvance(description)) / 2, y + tm.ascent(), description);
    y += tm.height() + 20;
    if (!picture.isNull() && H > 40 && W > 20) {
        // a is the shape of the free area, r the picture's. A wider picture takes the full width,
        // otherwise the full height. Example: W = 1020, H = 840 gives a = 1.25; an 800 × 400
        // picture (r = 2) spans from x 10 to 1010 and down to y 520.
        const double a = double(W - 20) / double(H - 40);
        const double r = double(picture.width()) / picture.height();
        QRect target;
        if (r > a)
            target = QRect(QPoint(10, y), QPoint(W - 10, int((W - 20) / r + 20)));
        else
            target = QRect(QPoint(10, y), QPoint(int(r * (H - 40) + 10), H - 20));
        page.drawImage(target, picture);
        y += target.bottom() - target.top() + 20;
    }
    // Without a current set the page ends after the picture.
    if (!q)
        return;
    const QFont small = PlotFont(8);
    page.setFont(small);
    const QFontMetrics sm(small, page.device());
    double spd = q->SecPerDiv;
    if (m_view.Zoom.Horizontal() && m_view.Zoom.HorFactor > 0.0f)
        spd /= m_view.Zoom.HorFactor;
    page.drawText(10, y + sm.ascent(), QStringLiteral("Timebase: ") + TZozerParam::FormatSI(spd, 1) + QStringLiteral("s/div"));
    y += sm.height();
    for (int c = 0; c < ChannelMax; ++c) {
        if (!q->Ch[size_t(c)].On || !Assigned(c))
            continue;
        const bool probe = q->Probe[size_t(c)].Enabled;
        const double value = probe ? q->ApplyProbeGain(c, q->Ch[size_t(c)].RangeValue) : q->Ch[size_t(c)].RangeValue;
        QString line = QStringLiteral("CH%1: ").arg(c + 1) + TZozerParam::FormatSI(value, probe ? 2 : 1) +
                       (probe ? q->Probe[size_t(c)].Unit : QStringLiteral("V")) + QStringLiteral("/div");
        const QString caption = q->Gui[size_t(c)].Caption;
        // A channel's caption is appended unless it is empty or "---".
        if (!caption.isEmpty() && caption != QStringLiteral("---"))
            line += QStringLiteral(" (") + caption + QLatin1Char(')');
        page.drawText(10, y + sm.ascent(), line);
        y += sm.height();
    }
}

void TDataViewPicture::ShowTimeCursors(bool on)
{
    // The pair always restarts at 1/3 and 2/3, whether it is being shown or hidden.
    TimeCursorsOn = on;
    m_t1->setVisible(on);
    m_t2->setVisible(on);
    m_t1->SetPosition(1.0 / 3.0);
    m_t2->SetPosition(2.0 / 3.0);
    m_t1->Layout();
    m_t2->Layout();
    // Repaints the read-outs on the shown picture without a full redraw.
    OnCursorMoved(0, 0);
}

void TDataViewPicture::ShowVoltCursors(bool on)
{
    VoltCursorsOn = on;
    m_u1->setVisible(on);
    m_u2->setVisible(on);
    m_u1->SetPosition(1.0 / 3.0);
    m_u2->SetPosition(2.0 / 3.0);
    m_u1->Layout();
    m_u2->Layout();
    OnCursorMoved(0, 2);
}

void TDataViewPicture::OnTriggerMarkerMoved(int, int tag)
{
    if (!m_live)
        return;
    {
        // Under the sample lock, so the acquisition thread never reads a half-written setting.
        std::lock_guard<std::mutex> lock(SPmutex);
        if (tag == 0) {
            double p = m_trigLevel->GetPosition();
            // Inverse of PlaceMarkers: half-grid scales by 2/3, so 0.75 becomes 0.5 and gives
            // level 512; at full grid 0.25 gives 768. The result is clamped to 0..1024.
            if (!m_view.HGrid)
                p = p * 2.0 / 3.0;
            m_live->TrigLevel = std::clamp(int(1024.0 - p * 1024.0), 0, 1024);
        } else {
            // The position's fraction of the screen in samples: 0.25 of 1000 gives 250.
            m_live->Pretrigger = int(m_live->SamplesPerScreen * m_trigPos->GetPosition());
        }
    }
    // Set after the lock is released.
    m_live->SendSettings = 1;
}

void TDataViewPicture::OnZeroMarkerMoved(int, int tag)
{
    if (tag < 0 || tag >= ZeroMarkerCount)
        return;
    // Inverse of the mapping in PlaceMarkers; the offset is kept so that the next PlaceMarkers
    // puts the marker back at the same value.
    ZeroOffsets[size_t(tag)] = PixelToValue(m_zero[size_t(tag)]->GetPosition() * m_geom.Height, -0.5, 0.5);
    // The redraw runs later, when the window's request word is handled.
    m_view.Requests |= ViewRedrawRequest;
}

void TDataViewPicture::OnCursorMoved(int, int)
{
    // The read-outs alone, on the shown picture.
    if (m_shown.isNull())
        return;
    {
        QPainter p(&m_shown);
        DrawReadouts(p);
    }
    update();
}

// Scales every zero marker's fraction. Example: 0.4 × 1.5 = 0.6. ZeroOffsets are left as they are.
void TDataViewPicture::ScaleZeroMarkers(double factor)
{
    for (TdvShapes* z : m_zero)
        z->SetPosition(z->GetPosition() * factor);
}

} // namespace zozer
