/*
 * Builds and runs one oscilloscope view window inside an MDI area: a toolbar across the top, the
 * trace picture below it, scroll bars that appear only while zoomed, and a centred channel-choice
 * panel for detail views that have no channels yet. Most user actions only change view state
 * (Zoom, HGrid, the picture's switches) and set bits in Requests. Another pass then reads those
 * bits and calls Redraw, which syncs the toolbar and clears the redraw bit once the picture
 * reports a redraw. The constructor must create the picture before BuildForm, because BuildForm
 * reparents it into the body and CancelZoom and SyncToolbar then read its fields. The file also
 * exports the picture to a PNG or BMP file chosen in a save dialog, and prints it through a set-up
 * dialog and a print preview.
 */
#include "zozer/ui/DataView.h"
#include "common/SharedSettings.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/WindowMarks.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "zozer/Lang.h"
#include "zozer/ui/Colours.h"
#include "zozer/ui/ExportDialogs.h"
#include "zozer/ui/PrintPreview.h"
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zozer {

namespace {

// The title bar's icon: a trace on a dark screen.
QIcon TraceIcon()
{
    QPixmap pm(16, 16);
    pm.fill(QColor(0x20, 0x20, 0x20));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0x00), 1.5));
    // Six points: a flat line, a rise to the top, a fall to the bottom, then flat again.
    const QPointF wave[] = {{1, 8}, {4, 8}, {6, 3}, {9, 13}, {11, 8}, {15, 8}};
    p.drawPolyline(wave, 6);
    return QIcon(pm);
}

// PlaceBody gives the toolbar panel exactly this many pixels at the top of the body and puts the
// picture directly below it.
constexpr int kToolbarHeight = 27;
// How much of the desktop shows through a floating detail view.
constexpr qreal kFloatingOpacity = 0.8;
// Zoom factors of the track bar's steps of 10; the last bounds the search.
constexpr float kZoomSteps[] = {1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f, 1000000.0f};
// Caps on zoom from a dragged rectangle: a 5-pixel-wide rectangle over a 500-pixel plot would ask
// for 100x, and imgMouseUp cuts that to 50x.
constexpr float kMaxHorFactor = 50.0f;
constexpr float kMaxVerFactor = 10.0f;

// The toolbar's pictures, dark on the button face.
enum class Glyph { Transparent, Align, HalfGrid, TimeCursors, VoltCursors, Export, Average, Grid, ZoomCancel };

// Draws each glyph twice, at device pixel ratios 1 and 2, into one icon, so the toolbar stays
// sharp on high-density screens; the coordinates below are in logical 18x18 units at both ratios.
QIcon GlyphIcon(Glyph g)
{
    constexpr int kSize = 18;
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(int(kSize * dpr), int(kSize * dpr)));
        // With the ratio set, the painter works in logical units, so a 36x36 pixmap is still drawn
        // as 18x18.
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink(0x20, 0x20, 0x20);
        QPen pen(ink, 1.3);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (g) {
        case Glyph::Transparent: {
            p.setBrush(QColor(0x40, 0x70, 0xD0, 90));
            p.drawRect(QRectF(2.5, 2.5, 9, 9));
            QPen dashed(ink, 1.1, Qt::DashLine);
            p.setPen(dashed);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(6.5, 6.5, 9, 9));
            break;
        }
        case Glyph::Align:
            p.drawRect(QRectF(2.5, 2.5, 13, 13));
            p.setBrush(QColor(0x40, 0x70, 0xD0));
            p.drawRect(QRectF(2.5, 2.5, 7, 6));
            p.drawLine(QPointF(15, 15), QPointF(10.5, 10.5));
            p.drawLine(QPointF(10.5, 10.5), QPointF(10.5, 13.5));
            p.drawLine(QPointF(10.5, 10.5), QPointF(13.5, 10.5));
            break;
        case Glyph::HalfGrid:
            p.drawRect(QRectF(2.5, 2.5, 13, 13));
            p.drawLine(QPointF(2.5, 9), QPointF(15.5, 9));
            p.setPen(QPen(ink, 1.0, Qt::DotLine));
            p.drawLine(QPointF(9, 2.5), QPointF(9, 15.5));
            p.drawLine(QPointF(2.5, 5.7), QPointF(15.5, 5.7));
            p.drawLine(QPointF(2.5, 12.3), QPointF(15.5, 12.3));
            p.setPen(QPen(QColor(0xD0, 0x30, 0x30), 1.5));
            p.drawLine(QPointF(3, 12), QPointF(15, 6));
            break;
        case Glyph::TimeCursors:
            p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 1.6));
            p.drawLine(QPointF(5.5, 2), QPointF(5.5, 16));
            p.drawLine(QPointF(12.5, 2), QPointF(12.5, 16));
            p.setPen(QPen(ink, 1.1));
            p.drawLine(QPointF(6.5, 9), QPointF(11.5, 9));
            break;
        case Glyph::VoltCursors:
            p.setPen(QPen(QColor(0x30, 0x60, 0xC0), 1.6));
            p.drawLine(QPointF(2, 5.5), QPointF(16, 5.5));
            p.drawLine(QPointF(2, 12.5), QPointF(16, 12.5));
            p.setPen(QPen(ink, 1.1));
            p.drawLine(QPointF(9, 6.5), QPointF(9, 11.5));
            break;
        case Glyph::Export:
            p.setBrush(QColor(0xE8, 0xF0, 0xFF));
            p.drawRect(QRectF(1.5, 3.5, 12, 10));
            p.setBrush(QColor(0x40, 0x90, 0x40));
            p.drawPolygon(QPolygonF({{2.5, 12.5}, {6, 7}, {9, 11}, {11, 9}, {12.5, 12.5}}));
            p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 1.6));
            p.drawLine(QPointF(11, 16), QPointF(16.5, 16));
            p.drawLine(QPointF(16.5, 16), QPointF(16.5, 10.5));
            break;
        // The grey zigzag repeats every three columns: x%3==0 gives y=4, x%3==1 gives y=13 and
        // x%3==2 gives y=8. For example, x=3 goes to 4 and x=4 to 13. The green line at y=9 stands
        // for their mean.
        case Glyph::Average: {
            QPainterPath wave;
            wave.moveTo(2, 9);
            for (int x = 2; x <= 16; ++x)
                wave.lineTo(x, 9 + ((x % 3 == 0) ? -5 : (x % 3 == 1) ? 4 : -1));
            p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.0));
            p.drawPath(wave);
            p.setPen(QPen(QColor(0x20, 0x80, 0x20), 1.8));
            p.drawLine(QPointF(2, 9), QPointF(16, 9));
            break;
        }
        case Glyph::Grid:
            p.drawRect(QRectF(2.5, 2.5, 13, 13));
            // The lines at 6.8 and 11.2 cut the 13-unit square at about a third and two thirds
            // (2.5+13/3 and 2.5+26/3).
            for (double v : {6.8, 11.2}) {
                p.drawLine(QPointF(v, 2.5), QPointF(v, 15.5));
                p.drawLine(QPointF(2.5, v), QPointF(15.5, v));
            }
            break;
        case Glyph::ZoomCancel:
            p.setPen(QPen(ink, 1.5));
            p.drawEllipse(QPointF(7.5, 7.5), 5, 5);
            p.drawLine(QPointF(11, 11), QPointF(16, 16));
            p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 1.6));
            p.drawLine(QPointF(5.5, 5.5), QPointF(9.5, 9.5));
            p.drawLine(QPointF(9.5, 5.5), QPointF(5.5, 9.5));
            break;
        }
        // The painter must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// The zoom rectangle: a grey backward-diagonal hatch in a white frame.
class TZoomShape : public QWidget {
public:
    // Transparent to the mouse, so presses, moves and releases under the rectangle still reach the
    // picture beneath it. It stays hidden until imgMouseDown starts a drag.
    explicit TZoomShape(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("shZoom"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        velstra::MarkLiesOver(this);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QBrush(QColor(0x80, 0x80, 0x80), Qt::BDiagPattern));
        p.setPen(QPen(Qt::white, 1));
        // Shrunk by one pixel so the right and bottom edges of the frame fall inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

// The window's client area: toolbar on top, the image, the scroll bars at
// the right and the bottom, the channel choice centred over it all.
class TDataViewBody : public QWidget {
public:
    explicit TDataViewBody(TfrmDataView* view) : QWidget(view), m_view(view)
    {
        setObjectName(QStringLiteral("pnlBody"));
        setAutoFillBackground(true);
    }

protected:
    // The body has no layout manager: every resize must call PlaceBody, or the toolbar, picture
    // and scroll bars keep their old geometry.
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        m_view->PlaceBody();
    }

private:
    TfrmDataView* m_view;
};

TfrmDataView::TfrmDataView(int tag, TZozerParam* live, TZozerParam* log, QWidget* parent)
    : QMdiSubWindow(parent)
    , m_tag(tag)
    , m_live(live)
{
    // Tag 100 marks the main view; other views are named after their tag. The same test also
    // decides below which buttons are disabled and whether the channel choice is shown.
    setObjectName(tag == 100 ? QStringLiteral("frmMainView") : QStringLiteral("frmDataView%1").arg(tag));
    // A detail view opens over the main view, a little lower, for the user
    // to move where it suits; the layouts place them side by side.
    if (tag != 100)
        velstra::MarkLiesOver(this);
    // Created before BuildForm, which moves it into the body and reads its fields.
    m_img = new TDataViewPicture(*this, live, log, this);
    setWindowIcon(TraceIcon());
    // Closing never deletes the window here; closeEvent only raises ViewCloseRequest, and the
    // window goes away elsewhere.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The main view shows every channel that is not given to a detail view.
    ChoiceMade = tag == 100;
    // The toolbar, scroll bars and channel choice round the image.
    BuildForm();
    // A window never smaller than its toolbar and a readable picture; a
    // new one four times that.
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(4 * MinimumWidth, 4 * MinimumHeight);
}

TfrmDataView::~TfrmDataView() = default;

// Counts the pass and refreshes the toolbar and channel panel. ViewRedrawRequest is cleared only
// when the picture reports that it redrew, so a redraw that did not happen stays pending for the
// next pass.
void TfrmDataView::Redraw()
{
    ++m_redraws;
    RedrawWindow();
    if (m_img->Redraw())
        Requests &= ~ViewRedrawRequest;
}

// Bit c of each mask gives channel c+1 to this view by writing ViewNumber into the assign arrays.
// For example, liveMask 0b101 takes live channels 1 and 3. Clear bits leave their entries as they
// were, so nothing is handed back here. The shift fits only up to 32 channels.
void TfrmDataView::ChooseChannels(uint32_t liveMask, uint32_t logMask)
{
    ChoiceMade = true;
    for (int c = 0; c < ChannelMax; ++c) {
        if (liveMask & (1u << c))
            LiveAssign[size_t(c)] = ViewNumber;
        if (logMask & (1u << c))
            LogAssign[size_t(c)] = ViewNumber;
    }
    SelectionChanged = true;
    if (liveMask == 0 && logMask == 0)
        Requests |= ViewCloseRequest;
}

void TfrmDataView::ShowTimeCursors(bool on)
{
    m_img->ShowTimeCursors(on);
}

void TfrmDataView::ShowVoltCursors(bool on)
{
    m_img->ShowVoltCursors(on);
}

// The marker and cursor calls only pass the position and the marker's tag on to the picture.
void TfrmDataView::OnTriggerMarkerMoved(int position, int tag)
{
    m_img->OnTriggerMarkerMoved(position, tag);
}

void TfrmDataView::OnZeroMarkerMoved(int position, int tag)
{
    m_img->OnZeroMarkerMoved(position, tag);
}

void TfrmDataView::OnCursorMoved(int position, int tag)
{
    m_img->OnCursorMoved(position, tag);
}

void TfrmDataView::closeEvent(QCloseEvent* event)
{
    // The refresh thread frees the view and gives its channels back.
    event->ignore();
    Requests |= ViewCloseRequest;
}

// A resize only asks for a redraw; the picture is repainted on the next Redraw pass, not here.
void TfrmDataView::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    Requests |= ViewRedrawRequest;
}

// ---- the window's controls --------------------------------------------------

void TfrmDataView::BuildForm()
{
    // The body becomes the subwindow's widget at the end of BuildForm; the picture is reparented
    // into it so that PlaceBody can position it.
    m_body = new TDataViewBody(this);
    m_img->setParent(m_body);
    m_img->show();

    Panel1 = new QWidget(m_body);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    // Each tool button is 23x23 with an 18x18 icon and takes no focus. Its click calls the given
    // member through a pointer-to-member. A checkable button has already changed state when
    // clicked fires, so its handler reads isChecked.
    auto button = [&](const char* name, Glyph glyph, bool checkable, void (TfrmDataView::*handler)()) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(GlyphIcon(glyph));
        b->setIconSize(QSize(18, 18));
        b->setFixedSize(23, 23);
        b->setCheckable(checkable);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        bar->addWidget(b);
        return b;
    };
    btnTransparent = button("btnTransparent", Glyph::Transparent, true, &TfrmDataView::btnTransparentClick);
    btnAlign = button("btnAlign", Glyph::Align, false, &TfrmDataView::btnAlignClick);
    bar->addSpacing(4);
    btnHalfGrid = button("btnHalfGrid", Glyph::HalfGrid, true, &TfrmDataView::btnHalfGridClick);
    btnHorCursor = button("btnHorCursor", Glyph::TimeCursors, true, &TfrmDataView::btnHorCursorClick);
    btnVerCursor = button("btnVerCursor", Glyph::VoltCursors, true, &TfrmDataView::btnVerCursorClick);
    bar->addSpacing(4);
    // Made with the Export glyph for uniform setup; its icon is replaced just below by the printer
    // picture at both pixel ratios.
    btnPrint = button("btnPrint", Glyph::Export, false, &TfrmDataView::btnPrintClick);
    {
        QIcon printer;
        printer.addPixmap(PrinterPicture(18, 1.0));
        printer.addPixmap(PrinterPicture(18, 2.0));
        btnPrint->setIcon(printer);
    }
    btnExportBMP = button("btnExportBMP", Glyph::Export, false, &TfrmDataView::btnExportBMPClick);
    bar->addSpacing(4);
    btnAverage = button("btnAverage", Glyph::Average, true, &TfrmDataView::btnAverageClick);
    btnGridOFF = button("btnGridOFF", Glyph::Grid, true, &TfrmDataView::btnGridOFFClick);
    bar->addSpacing(8);
    tbZoom = new QSlider(Qt::Horizontal, Panel1);
    tbZoom->setObjectName(QStringLiteral("tbZoom"));
    // Positions 0, 10, ... 50 index kZoomSteps 0 to 5; tbZoomChange snaps the values in between.
    tbZoom->setRange(0, 50);
    tbZoom->setPageStep(10);
    tbZoom->setSingleStep(1);
    tbZoom->setTickInterval(10);
    tbZoom->setTickPosition(QSlider::TicksBelow);
    tbZoom->setFocusPolicy(Qt::NoFocus);
    tbZoom->setFixedWidth(130);
    connect(tbZoom, &QSlider::valueChanged, this, [this] { tbZoomChange(); });
    bar->addWidget(tbZoom);
    lblZoomWin = new QLabel(QStringLiteral("1x"), Panel1);
    lblZoomWin->setObjectName(QStringLiteral("lblZoomWin"));
    // Room for the widest text, "%5.1fx / %5.1fx".
    lblZoomWin->setMinimumWidth(lblZoomWin->fontMetrics().horizontalAdvance(QStringLiteral(" 50.0x /  10.0x ")));
    bar->addWidget(lblZoomWin);
    btnZoomWinCancel = button("btnZoomWinCancel", Glyph::ZoomCancel, false, &TfrmDataView::btnZoomWinCancelClick);
    bar->addStretch(1);

    sbHor = new QScrollBar(Qt::Horizontal, m_body);
    sbHor->setObjectName(QStringLiteral("sbHor"));
    // Both bars work in percent of the whole trace; ApplyZoom sets their page and range for the
    // current zoom.
    sbHor->setRange(0, 100);
    sbHor->setPageStep(50);
    sbHor->setCursor(Qt::SizeHorCursor);
    sbHor->hide();
    connect(sbHor, &QScrollBar::valueChanged, this, [this] { sbHorChange(); });
    sbVer = new QScrollBar(Qt::Vertical, m_body);
    sbVer->setObjectName(QStringLiteral("sbVer"));
    sbVer->setRange(0, 100);
    sbVer->setPageStep(0);
    sbVer->hide();
    connect(sbVer, &QScrollBar::valueChanged, this, [this] { sbVerChange(); });

    // A child of the picture, so its geometry uses the same coordinates as the mouse events and
    // PlotGeometry.
    shZoom = new TZoomShape(m_img);

    pnChanSelect = new QFrame(m_body);
    pnChanSelect->setObjectName(QStringLiteral("pnChanSelect"));
    velstra::MarkLiesOver(pnChanSelect);
    pnChanSelect->setFrameShape(QFrame::Panel);
    pnChanSelect->setFrameShadow(QFrame::Raised);
    pnChanSelect->setAutoFillBackground(true);
    {
        QPalette pal = pnChanSelect->palette();
        pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
        pal.setColor(QPalette::WindowText, Qt::black);
        pnChanSelect->setPalette(pal);
    }
    auto* choice = new QVBoxLayout(pnChanSelect);
    choice->setContentsMargins(12, 10, 12, 10);
    choice->setSpacing(6);
    // Four boxes to a row: channel c sits at row c/4, column c%4. For example, CH6 (c=5) is at row
    // 1, column 1.
    auto boxes = [&](std::array<QCheckBox*, ChannelMax>& row, const char* prefix) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(4);
        for (int c = 0; c < ChannelMax; ++c) {
            auto* b = new QCheckBox(QStringLiteral("CH%1").arg(c + 1), pnChanSelect);
            b->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(c + 1));
            grid->addWidget(b, c / 4, c % 4);
            row[size_t(c)] = b;
        }
        return grid;
    };
    Label1 = new QLabel(pnChanSelect);
    Label1->setObjectName(QStringLiteral("Label1"));
    choice->addWidget(Label1);
    choice->addLayout(boxes(cbCH, "cbCH"));
    choice->addSpacing(4);
    Label2 = new QLabel(pnChanSelect);
    Label2->setObjectName(QStringLiteral("Label2"));
    choice->addWidget(Label2);
    choice->addLayout(boxes(cbL, "cbL"));
    choice->addSpacing(4);
    Button1 = new QPushButton(pnChanSelect);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setMinimumWidth(90);
    choice->addWidget(Button1, 0, Qt::AlignHCenter);
    // Only the live boxes are connected: ticking a live box ticks the matching log box too, while
    // a log box can still be changed on its own.
    for (int c = 0; c < ChannelMax; ++c)
        connect(cbCH[size_t(c)], &QCheckBox::toggled, this, [this, c] { cbCHxClick(c + 1); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    pnChanSelect->hide();

    setWidget(m_body);

    // The main view can neither float nor be aligned.
    if (m_tag == 100) {
        btnTransparent->setEnabled(false);
        btnAlign->setEnabled(false);
    }
    // Must come after the widgets exist, because SetTexts and CancelZoom both end in PlaceBody.
    SetTexts();
    // The state a new window starts in.
    CancelZoom();
    m_img->TimeCursorsOn = false;
    m_img->VoltCursorsOn = false;
    btnZoomWinCancel->hide();
    HGrid = true;
    m_img->Averaging = 0;
    // Clears the redraw request that CancelZoom has just set, so a new window starts with no
    // pending requests.
    Requests = 0;
    SyncToolbar();
    RedrawWindow();
}

// Texts come from the language table by number. The panel is resized to its new text and PlaceBody
// re-centres it.
void TfrmDataView::SetTexts()
{
    btnHorCursor->setToolTip(GetLangText(97));
    btnTransparent->setToolTip(GetLangText(94));
    btnAlign->setToolTip(GetLangText(95));
    btnVerCursor->setToolTip(GetLangText(98));
    btnHalfGrid->setToolTip(GetLangText(96));
    lblZoomWin->setToolTip(GetLangText(104));
    btnZoomWinCancel->setToolTip(GetLangText(103));
    btnPrint->setToolTip(GetLangText(99));
    btnExportBMP->setToolTip(GetLangText(100));
    btnAverage->setToolTip(GetLangText(101));
    btnGridOFF->setToolTip(GetLangText(102));
    pnChanSelect->setToolTip(GetLangText(92));
    Button1->setText(GetLangText(45));
    Button1->setToolTip(GetLangText(93));
    Label1->setText(GetLangText(43));
    Label2->setText(GetLangText(44));
    pnChanSelect->adjustSize();
    PlaceBody();
}

// The preview is created on the first accepted print.
TfrmPrint* TfrmDataView::PrintPreview() const
{
    return m_preview;
}

// The dialog is created on the first export.
QFileDialog* TfrmDataView::SaveDialog() const
{
    return m_saveDialog;
}

// Returns early if BuildForm has not made the widgets yet. Example: a 400x300 body with both bars
// 16 pixels thick puts the picture at y=27, 384 wide and 300-27-16=257 high, sbVer at x=384 and
// sbHor at y=284.
void TfrmDataView::PlaceBody()
{
    if (!m_body || !Panel1)
        return;
    const int w = m_body->width();
    const int h = m_body->height();
    Panel1->setGeometry(0, 0, w, kToolbarHeight);
    // isVisibleTo(m_body) follows the bar's own shown or hidden state, even while the window
    // itself is not yet on screen.
    const int sv = sbVer->isVisibleTo(m_body) ? sbVer->sizeHint().width() : 0;
    const int sh = sbHor->isVisibleTo(m_body) ? sbHor->sizeHint().height() : 0;
    const int ih = std::max(0, h - kToolbarHeight - sh);
    m_img->setGeometry(0, kToolbarHeight, std::max(0, w - sv), ih);
    sbVer->setGeometry(w - sv, kToolbarHeight, sv, ih);
    sbHor->setGeometry(0, h - sh, std::max(0, w - sv), sh);
    const QSize p = pnChanSelect->sizeHint();
    // Centred in the body; the offsets go negative when the panel is larger than the body.
    pnChanSelect->setGeometry((w - p.width()) / 2, (h - p.height()) / 2, p.width(), p.height());
}

void TfrmDataView::SyncToolbar()
{
    // The switches show the state, whoever set it (layouts, Zozer.ini).
    const QSignalBlocker a(btnHalfGrid), b(btnGridOFF), c(btnAverage), d(btnHorCursor), e(btnVerCursor),
        f(btnTransparent);
    // Two switches are inverted: btnHalfGrid is down when HGrid is false, and btnGridOFF is down
    // when the grid is off.
    btnHalfGrid->setChecked(!HGrid);
    btnGridOFF->setChecked(!m_img->GridOn);
    btnAverage->setChecked(m_img->Averaging != 0);
    btnHorCursor->setChecked(m_img->TimeCursorsOn);
    btnVerCursor->setChecked(m_img->VoltCursorsOn);
    btnTransparent->setChecked(Floating);
}

void TfrmDataView::RedrawWindow()
{
    if (!m_body)
        return;
    SyncToolbar();
    // Only a detail view that has not chosen channels shows the panel; it is raised above the
    // picture and re-centred on every pass.
    const bool choosing = !ChoiceMade && m_tag != 100;
    if (choosing) {
        if (!pnChanSelect->isVisibleTo(m_body)) {
            pnChanSelect->show();
            pnChanSelect->raise();
        }
        const QSize p = pnChanSelect->sizeHint();
        pnChanSelect->setGeometry((m_body->width() - p.width()) / 2, (m_body->height() - p.height()) / 2, p.width(),
                                  p.height());
    } else if (pnChanSelect->isVisibleTo(m_body)) {
        pnChanSelect->hide();
    }
    if (!m_live)
        return;
    // The toolbar and the window in the screen's background colour; the
    // zoom text in black or white, whichever reads on it.
    const TColor back = m_live->ColBack;
    const QColor colour = ToQColor(back);
    QPalette pal = Panel1->palette();
    // Redraw runs on every pass, so the palettes are replaced only when the colour has really
    // changed.
    if (pal.color(QPalette::Window) != colour) {
        pal.setColor(QPalette::Window, colour);
        Panel1->setPalette(pal);
        QPalette body = m_body->palette();
        body.setColor(QPalette::Window, colour);
        m_body->setPalette(body);
    }
    // The mean of the three bytes picks the text colour. For kSkyBlue (R 166, G 202, B 240) the
    // mean is 202, so the text is black.
    const int mean = (int(back & 0xFF) + int((back >> 8) & 0xFF) + int((back >> 16) & 0xFF)) / 3;
    const QColor text = mean >= 128 ? Qt::black : Qt::white;
    QPalette lp = lblZoomWin->palette();
    if (lp.color(QPalette::WindowText) != text) {
        lp.setColor(QPalette::WindowText, text);
        lblZoomWin->setPalette(lp);
    }
}

// ---- channel choice -------------------------------------------------------

void TfrmDataView::Button1Click()
{
    // Bit c stands for box CHc+1. If nothing is ticked, both masks are zero and ChooseChannels
    // asks for the view to close.
    uint32_t live = 0, log = 0;
    for (int c = 0; c < ChannelMax; ++c) {
        if (cbCH[size_t(c)]->isChecked())
            live |= 1u << c;
        if (cbL[size_t(c)]->isChecked())
            log |= 1u << c;
    }
    ChooseChannels(live, log);
    pnChanSelect->hide();
    Requests |= ViewRedrawRequest;
}

void TfrmDataView::cbCHxClick(int n)
{
    // n is 1-based; any other value is ignored.
    if (n < 1 || n > ChannelMax)
        return;
    cbL[size_t(n - 1)]->setChecked(cbCH[size_t(n - 1)]->isChecked());
}

// ---- switches --------------------------------------------------------------

void TfrmDataView::btnHorCursorClick()
{
    m_img->ShowTimeCursors(btnHorCursor->isChecked());
}

void TfrmDataView::btnVerCursorClick()
{
    m_img->ShowVoltCursors(btnVerCursor->isChecked());
}

void TfrmDataView::btnHalfGridClick()
{
    // A checked button means the half grid is in use, so HGrid is false.
    HGrid = !btnHalfGrid->isChecked();
    // The zero markers keep their values on the new scale.
    m_img->ScaleZeroMarkers(HGrid ? 2.0 / 3.0 : 1.5);
    Requests |= ViewRedrawRequest;
}

void TfrmDataView::btnGridOFFClick()
{
    m_img->GridOn = !btnGridOFF->isChecked();
    Requests |= ViewRedrawRequest;
}

void TfrmDataView::btnAverageClick()
{
    // The picture is given 3 when the button is down and 0 when it is up.
    m_img->Averaging = btnAverage->isChecked() ? 3 : 0;
    Requests |= ViewRedrawRequest;
}

void TfrmDataView::btnAlignClick()
{
    // Only raises the request; the alignment itself is done wherever Requests is read.
    Requests |= ViewAlignRequest;
}

// Floating lifts a detail view out of its MDI area into a top-level, partly see-through window.
// Unchecking puts it back into the same area with its old MDI flags. The size is taken first
// because reparenting can change it.
void TfrmDataView::btnTransparentClick()
{
    if (m_tag == 100)
        return;
    const QSize size = this->size();
    if (btnTransparent->isChecked()) {
        if (Floating)
            return;
        QMdiArea* area = mdiArea();
        // A view that is not in an area cannot float; the button is set back up.
        if (!area) {
            btnTransparent->setChecked(false);
            return;
        }
        // Over the desktop at the same place on the screen.
        const QPoint screen = area->viewport()->mapToGlobal(pos());
        m_homeArea = area;
        m_mdiFlags = windowFlags();
        area->removeSubWindow(this);
        // Reparenting hides the widget; that is why it is shown again below.
        setParent(nullptr, Qt::Window);
        // The see-through part is the window manager's: where it has no
        // opacity the window stays as it is.
        setWindowOpacity(kFloatingOpacity);
        Floating = true;
        resize(size);
        move(screen);
        show();
    } else {
        if (!Floating)
            return;
        QMdiArea* area = m_homeArea;
        // The current screen position is mapped back into the viewport so the view lands where it
        // floated. Without a home area, pos() is used as it stands.
        const QPoint place = area ? area->viewport()->mapFromGlobal(pos()) : pos();
        hide();
        setWindowOpacity(1.0);
        Floating = false;
        if (area)
            area->addSubWindow(this, m_mdiFlags);
        resize(size);
        move(place);
        show();
    }
    Requests |= ViewRedrawRequest;
}

// ---- zoom -------------------------------------------------------------------

void TfrmDataView::ApplyZoom()
{
    // The vertical factor is shown only for a zoom in both directions.
    if (Zoom.State == ZoomBoth)
        lblZoomWin->setText(QString::asprintf("%5.1fx / %5.1fx", double(Zoom.HorFactor), double(Zoom.VerFactor)));
    else
        lblZoomWin->setText(QString::asprintf("%5.1fx", double(Zoom.HorFactor)));
    lblZoomWin->show();
    {
        // The guard stops tbZoomChange from treating the setValue below as a user's choice.
        m_zoomGuard = true;
        const float f = Zoom.HorFactor;
        // The slider value is interpolated between the two steps around the factor, times 10. For
        // example, 3.5x lies between 2 (i=1) and 5: ((3.5-2)/3 + 1) * 10 = 15. 50x gives
        // ((50-20)/30 + 4) * 10 = 50.
        for (int i = 0; i < 6; ++i)
            if (f <= kZoomSteps[i + 1]) {
                tbZoom->setValue(int(((f - kZoomSteps[i]) / (kZoomSteps[i + 1] - kZoomSteps[i]) + float(i)) * 10.0f));
                break;
            }
        m_zoomGuard = false;
    }
    // A scroll bar's page is the shown part; its position runs over the rest.
    auto scroll = [](QScrollBar* sb, float factor, float start) {
        const QSignalBlocker block(sb);
        // Example: factor 4 gives a page of 25 and a range of 0 to 75, and HorStart 0.375 sets the
        // value 37. The blocker keeps sbHorChange or sbVerChange from writing the start back.
        const int page = factor > 0.0f ? int(100.0f / factor) : 100;
        sb->setPageStep(page);
        sb->setRange(0, std::max(0, 100 - page));
        sb->setValue(int(start * 100.0f));
        sb->show();
    };
    btnZoomWinCancel->show();
    scroll(sbHor, Zoom.HorFactor, Zoom.HorStart);
    if (Zoom.State == ZoomBoth)
        scroll(sbVer, Zoom.VerFactor, Zoom.VerStart);
    else
        sbVer->hide();
    // The scroll bars may have appeared or gone, so the picture's area is recomputed.
    PlaceBody();
    Requests |= ViewRedrawRequest;
}

void TfrmDataView::CancelZoom()
{
    // Without the guard, setValue(0) would reach tbZoomChange, which would call CancelZoom again.
    m_zoomGuard = true;
    tbZoom->setValue(0);
    m_zoomGuard = false;
    Zoom.State = ZoomNone;
    btnZoomWinCancel->hide();
    lblZoomWin->hide();
    sbHor->hide();
    sbVer->hide();
    if (shZoom)
        shZoom->hide();
    PlaceBody();
    Requests |= ViewRedrawRequest;
}

void TfrmDataView::btnZoomWinCancelClick()
{
    CancelZoom();
}

void TfrmDataView::tbZoomChange()
{
    if (m_zoomGuard)
        return;
    const int position = tbZoom->value();
    // Rounds to the nearest step of 10: 14 becomes 10 and 15 becomes 20.
    const int snapped = (position + 5) / 10 * 10;
    if (snapped != position) {
        // Raises the change again with the step's value.
        tbZoom->setValue(snapped);
        return;
    }
    if (position == 0) {
        CancelZoom();
        return;
    }
    // Positions 10 to 50 give 2, 5, 10, 20 and 50 times.
    Zoom.HorFactor = kZoomSteps[position / 10];
    Zoom.VerFactor = 1.0f;
    ZoomWidthRatio = 1.0f / Zoom.HorFactor;
    ZoomHeightRatio = 1.0f;
    // The middle of the screen stays in the middle.
    Zoom.HorStart = (1.0f - ZoomWidthRatio) * 0.5f;
    Zoom.VerStart = 0.0f;
    Zoom.State = ZoomHorizontal;
    ApplyZoom();
}

void TfrmDataView::sbHorChange()
{
    // The bar's 0-100 value becomes a 0-1 fraction of the trace.
    Zoom.HorStart = float(sbHor->value()) * 0.01f;
    Requests |= ViewRedrawRequest;
}

void TfrmDataView::sbVerChange()
{
    Zoom.VerStart = float(sbVer->value()) * 0.01f;
    Requests |= ViewRedrawRequest;
}

namespace {

// Both edges count as inside.
bool InPlot(const PlotGeometry& g, QPoint p)
{
    return p.x() >= g.Left && p.x() <= g.Left + g.Width && p.y() >= g.Top && p.y() <= g.Top + g.Height;
}

} // namespace

void TfrmDataView::imgMouseDown(QMouseEvent* e)
{
    const PlotGeometry& geom = m_img->Geometry();
    const QPoint at = e->position().toPoint();
    // The state decides what a press does: during a drag, any press drops it; while zoomed,
    // presses are ignored until the zoom is cancelled; with no zoom, a left press inside the plot
    // starts a rectangle.
    if (Zoom.State == ZoomDragging) {
        // Any press cancels the rectangle.
        shZoom->hide();
        Zoom.State = ZoomNone;
        return;
    }
    if (Zoom.State != ZoomNone)
        return;
    if (e->button() == Qt::RightButton) {
        shZoom->hide();
        return;
    }
    if (e->button() != Qt::LeftButton || !InPlot(geom, at))
        return;
    ZoomStart = at;
    QRect r(at, QSize(1, 1));
    // Without Ctrl the zoom is horizontal: the rectangle takes the full height.
    if (!(e->modifiers() & Qt::ControlModifier))
        r = QRect(at.x(), geom.Top, 1, geom.Height);
    shZoom->setGeometry(r);
    shZoom->show();
    shZoom->raise();
    Zoom.State = ZoomDragging;
}

void TfrmDataView::imgMouseMove(QMouseEvent* e)
{
    const PlotGeometry& geom = m_img->Geometry();
    const QPoint at = e->position().toPoint();
    // Moves are followed only during a drag with the left button held inside the plot; outside it,
    // the rectangle keeps its last size.
    if (Zoom.State != ZoomDragging || !(e->buttons() & Qt::LeftButton) || !InPlot(geom, at))
        return;
    // Normalised with min and abs so the drag works in any direction; the +1 counts both end
    // pixels.
    QRect r(std::min(at.x(), ZoomStart.x()), std::min(at.y(), ZoomStart.y()), std::abs(at.x() - ZoomStart.x()) + 1,
            std::abs(at.y() - ZoomStart.y()) + 1);
    if (!(e->modifiers() & Qt::ControlModifier)) {
        r.setTop(geom.Top);
        r.setHeight(geom.Height);
    }
    shZoom->setGeometry(r);
}

void TfrmDataView::imgMouseUp(QMouseEvent* e)
{
    const PlotGeometry& geom = m_img->Geometry();
    if (Zoom.State != ZoomDragging)
        return;
    const QPoint at = e->position().toPoint();
    shZoom->hide();
    // A release on the start's column or row, or a plot with no width or height, ends the drag
    // with no zoom.
    if (at.x() == ZoomStart.x() || at.y() == ZoomStart.y() || geom.Width <= 0 || geom.Height <= 0) {
        Zoom.State = ZoomNone;
        return;
    }
    const int x = std::min(at.x(), ZoomStart.x());
    const int y = std::min(at.y(), ZoomStart.y());
    // The ratios come from the rectangle as last set by a move; without Ctrl its height is the
    // plot's, so ZoomHeightRatio is 1. Example: a 100-pixel-wide rectangle starting 200 pixels
    // into a 500-pixel plot gives ratio 0.2, HorStart 0.4 and 5x.
    const QRect r = shZoom->geometry();
    ZoomWidthRatio = float(r.width()) / float(geom.Width);
    ZoomHeightRatio = float(r.height()) / float(geom.Height);
    Zoom.HorStart = float(x - geom.Left) / float(geom.Width);
    Zoom.VerStart = float(y - geom.Top) / float(geom.Height);
    Zoom.HorFactor = std::min(1.0f / ZoomWidthRatio, kMaxHorFactor);
    Zoom.VerFactor = std::min(1.0f / ZoomHeightRatio, kMaxVerFactor);
    // Whether Ctrl is held at release, not at the press, decides between a zoom in both directions
    // and a horizontal one.
    Zoom.State = (e->modifiers() & Qt::ControlModifier) ? ZoomBoth : ZoomHorizontal;
    ApplyZoom();
}

// ---- picture export -------------------------------------------------------

bool TfrmDataView::EncodePicture(const QImage& picture, const QString& file, QByteArray* bytes, QString* error)
{
    // Only a name ending in ".png" exactly is a PNG file.
    const bool png = file.endsWith(QStringLiteral(".png"), Qt::CaseSensitive);
    // The picture is converted to 24-bit RGB, which drops any alpha, and encoded into bytes. Any
    // other name, ".PNG" included, gets BMP.
    bytes->clear();
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.convertToFormat(QImage::Format_RGB888).save(&buffer, png ? "PNG" : "BMP")) {
        *error = QStringLiteral("%1: the picture cannot be encoded").arg(file);
        return false;
    }
    return true;
}

int TfrmDataView::StorePicture(const QByteArray& bytes, const QString& file,
                               const std::optional<platform::FileStamp>& replace, QString* error)
{
    // Written whole to a temporary name and renamed as agreed: a short write
    // (a full disc, a size limit) leaves the old file as it was, a file
    // another program put under the name meanwhile is not replaced, and the
    // reason names the file in the system's words.
    int err = 0;
    // Returns 0 when the file is written, EEXIST when the name was taken, and otherwise the system
    // error, or EIO if none was reported.
    switch (platform::StoreAgreed(file, bytes, replace, nullptr, &err)) {
    case platform::NewFile::Created:
        return 0;
    case platform::NewFile::Taken:
        return EEXIST;
    case platform::NewFile::Failed:
        break;
    }
    if (error)
        *error = QStringLiteral("%1: %2").arg(file, platform::SystemReasonForLog(err));
    return err ? err : EIO;
}

// Agrees to replace whatever is at the name now, then encodes and stores. The result is true only
// if both steps succeed.
bool TfrmDataView::SavePicture(const QImage& picture, const QString& file, QString* error)
{
    QByteArray bytes;
    return EncodePicture(picture, file, &bytes, error) &&
           StorePicture(bytes, file, platform::AgreeToReplace(file), error) == 0;
}

void TfrmDataView::btnExportBMPClick()
{
    // The dialog is made once and kept, so the folder and name from the last export are offered
    // again; the filters, suffix and option are set on every call.
    if (!m_saveDialog) {
        m_saveDialog = new QFileDialog(this);
        m_saveDialog->setObjectName(QStringLiteral("SaveDialog1"));
        m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
        m_saveDialog->setFileMode(QFileDialog::AnyFile);
        // Pictures go where the archive lists the oscilloscope's files.
        const QString folder =
            SuiteFolder.isEmpty()
                ? QString()
                : velstra::TSharedSettings(velstra::SettingsReader::Zozer, SuiteFolder).DataFolder(velstra::BelvaneIni::ZozerFolder);
        m_saveDialog->setDirectory(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                                                    : folder);
        // The proposed name in the program's language.
        m_saveDialog->selectFile(LangPick("Picture", "Obrazek"));
    }
    m_saveDialog->setNameFilters(FileDialogFilters(GetLangText(5)));
    // A name typed without a suffix gets ".png", so it is saved as PNG.
    m_saveDialog->setDefaultSuffix(QStringLiteral("png"));
    // An existing file is asked about once the dialog has closed.
    m_saveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    // The callbacks run after the dialog has closed, by which time the view or the dialog may be
    // gone; the guarded pointers are checked before use.
    QPointer<TfrmDataView> self(this);
    QPointer<QFileDialog> dialog(m_saveDialog);
    // Shows the reason in an error box and calls closed once the box is dismissed.
    auto failed = [self](const QString& reason, std::function<void()> closed) {
        if (self)
            velstra::ShowMessageBox(self,
                                    {GetLangText(8) + QStringLiteral("\n\n") + UserReason(reason), GetLangText(2),
                                     QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton,
                                     QStringLiteral("ExportPictureError")},
                                    [closed = std::move(closed)](int) { closed(); }, self);
    };
    ChooseAgreedName(
        this, m_saveDialog, ExportReplaceBox(),
        [self, dialog, failed](const QString& file, const std::optional<platform::FileStamp>& replace) {
            if (!self)
                return;
            // The picture is taken when the name is chosen; if it is null, nothing is written and
            // no error is shown.
            const QImage picture = self->m_img->ExportPicture();
            if (picture.isNull())
                return;
            // The picture is encoded once, for the name the dialog gives (a
            // later name of another kind gets its own encoding).
            TakeChosenName(
                self, dialog, file, replace,
                [picture](const QString& f, const std::optional<platform::FileStamp>& r, QString* error) {
                    QByteArray bytes;
                    if (!EncodePicture(picture, f, &bytes, error))
                        return EINVAL;
                    return StorePicture(bytes, f, r, error);
                },
                [] {}, failed);
        },
        {}, failed);
}

// ---- printing -----------------------------------------------------------------

void TfrmDataView::btnPrintClick()
{
    // The picture as it is now; the set-up dialog may take a while.
    const QImage shown = m_img->Shown().copy();
    // The printer is created once and kept, so its settings carry over to the next print.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // An assigned PrintDialog replaces the standard print dialog.
    const velstra::PrintDialogFn ask = PrintDialog ? PrintDialog : velstra::PrintDialogFn(velstra::ShowPrintDialog);
    QPointer<TfrmDataView> self(this);
    ask(this, *m_printer, [self, shown](bool accepted) {
        if (self && accepted)
            self->PrintAccepted(shown);
    });
}

void TfrmDataView::PrintAccepted(const QImage& shown)
{
    // The preview is created once and is window-modal; a second print while it is still open is
    // ignored.
    if (!m_preview) {
        m_preview = new TfrmPrint(this);
        m_preview->setWindowModality(Qt::WindowModal);
    }
    if (m_preview->isVisible())
        return;
    m_preview->StartPages(m_printer.get());
    m_preview->SetTitle(PrintJobTitle(SuiteFolder));
    // If there is no canvas, the pages are started and finished without a drawing.
    if (QPainter* canvas = m_preview->Canvas())
        m_img->DrawPrintPage(*canvas, m_preview->PageWidth(), m_preview->PageHeight(), &shown);
    m_preview->FinishPages();
    velstra::ShowDialog(m_preview);
}

} // namespace zozer
