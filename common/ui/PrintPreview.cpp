/*
 * Shows a page store one page at a time and prints it. Every handler, whether it comes from a
 * button, a key, a resize or a show, goes through RunGuarded, so an exception ends up in an error
 * box or in Guard. pnlPreviewResize is the single redraw: it clamps the current page, places the
 * picture and shadow, renders the page into a pixmap and sets the page label and the button
 * states. The navigation handlers only move m_currentPage and then call it. Printing shows the
 * printing marks and runs the job on a later turn of the event loop; done closes any open question
 * and lets go of the pages.
 */
#include "common/ui/PrintPreview.h"
#include "common/ui/WindowMarks.h"
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace velstra {

PreviewGeometry ComputePreviewGeometry(int pageWidth, int pageHeight, int panelWidth, int panelHeight)
{
    PreviewGeometry g;
    // The 5 pixels are kept free for the shadow's offset.
    const int areaW = panelWidth - 5;
    const int areaH = panelHeight - 5;
    if (pageWidth <= 0 || pageHeight <= 0 || areaW <= 0 || areaH <= 0)
        return g;
    const float pageAspect = static_cast<float>(pageWidth) / static_cast<float>(pageHeight);
    const float areaAspect = static_cast<float>(areaW) / static_cast<float>(areaH);
    int w, h, left, top;
    // A 2000 × 3000 page in a 405 × 305 panel: the area is 400 × 300 and the page is the narrower
    // (0.67 < 1.33), so h = 300, w = 200, left = (405 − 200 − 5) / 2 = 100 and top = 0. The
    // picture is (100, 0, 200, 300) and the shadow is (105, 5, 200, 300).
    if (pageAspect > areaAspect) {
        w = areaW;
        h = static_cast<int>(static_cast<float>(areaW) / pageAspect);
        left = 0;
        top = (panelHeight - h - 5) / 2;
    } else {
        h = areaH;
        w = static_cast<int>(pageAspect * static_cast<float>(areaH));
        left = (panelWidth - w - 5) / 2;
        top = 0;
    }
    // A very flat or very tall page can round to zero width or height, and it also gets empty
    // rectangles.
    if (w <= 0 || h <= 0)
        return g;
    g.picture = QRect(left, top, w, h);
    g.shadow = g.picture.translated(5, 5);
    return g;
}

QString FormatCounts(const QString& format, std::initializer_list<int> numbers)
{
    QString out;
    auto next = numbers.begin();
    for (int i = 0; i < format.size(); ++i) {
        // ("Page %d of %d", {3, 7}) gives "Page 3 of 7"; a "%d" beyond the numbers given stays as
        // it is, and numbers left over are dropped.
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('d')
            && next != numbers.end()) {
            out += QString::number(*next++);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

namespace {

// The page panel: tells the window about every change of its size.
class TPreviewPanel : public QWidget {
public:
    explicit TPreviewPanel(QWidget* parent) : QWidget(parent) {}
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The layout resizes the panel whenever the window changes size, so this is where the page
        // is drawn again at the new size.
        if (OnResize)
            OnResize();
    }
};

QToolButton* NavButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(false);
    b->setMinimumSize(32, 28);
    return b;
}

} // namespace

TPrintPreview::TPrintPreview(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrint"));
    // The window, frame and caption included, is at least 480 x 400.
    setMinimumSize(464, 361);
    // Starts at the size that sizeHint reports.
    resize(520, 391);

    auto* panel = new TPreviewPanel(this);
    pnlPreview = panel;
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    pnlShadow = new QWidget(pnlPreview);
    pnlShadow->setObjectName(QStringLiteral("pnlShadow"));
    // The page's shadow lies under the page, offset a little.
    MarkLiesOver(pnlShadow);
    pnlShadow->setAutoFillBackground(true);
    QPalette shadow = pnlShadow->palette();
    // The shadow fills its rectangle with the palette's dark colour.
    shadow.setColor(QPalette::Window, shadow.color(QPalette::Dark));
    pnlShadow->setPalette(shadow);
    imgPreview = new QLabel(pnlPreview);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPrinting = new QLabel(pnlPreview);
    imgPrinting->setObjectName(QStringLiteral("imgPrinting"));
    imgPrinting->hide();
    lblPrinting = new QLabel(pnlPreview);
    lblPrinting->setObjectName(QStringLiteral("lblPrinting"));
    lblPrinting->hide();

    btnFirst = NavButton(this, "btnFirst", QStyle::SP_MediaSkipBackward);
    btnPrev = NavButton(this, "btnPrev", QStyle::SP_MediaSeekBackward);
    btnNext = NavButton(this, "btnNext", QStyle::SP_MediaSeekForward);
    btnLast = NavButton(this, "btnLast", QStyle::SP_MediaSkipForward);
    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    lblPage->setAlignment(Qt::AlignCenter);
    btnPrint = new QPushButton(this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    // Print is the default button, so Enter prints; Cancel does not become the default when it
    // takes focus.
    btnPrint->setDefault(true);
    btnPrint->setAutoDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(btnFirst);
    row->addWidget(btnPrev);
    row->addWidget(lblPage, 1);
    row->addWidget(btnNext);
    row->addWidget(btnLast);
    row->addSpacing(12);
    row->addWidget(btnPrint);
    row->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    main->setSpacing(6);
    main->addWidget(pnlPreview, 1);
    main->addLayout(row);

    panel->OnResize = [this] { RunGuarded([this] { pnlPreviewResize(); }); };
    connect(btnFirst, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnFirstClick(); }); });
    connect(btnPrev, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnPrevClick(); }); });
    connect(btnNext, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnNextClick(); }); });
    connect(btnLast, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnLastClick(); }); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnPrintClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
}

TPrintPreview::~TPrintPreview() = default;

void TPrintPreview::SetPrintingPicture(const QPixmap& picture)
{
    imgPrinting->setPixmap(picture);
    imgPrinting->adjustSize();
}

void TPrintPreview::RunGuarded(const std::function<void()>& handler)
{
    // With Guard set, the window shows no box of its own.
    if (Guard) {
        Guard(handler);
        return;
    }
    try {
        handler();
    } catch (const std::exception& e) {
        // The box is window-modal over the preview, frees itself on close, and open() returns at
        // once.
        auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), QString::fromLocal8Bit(e.what()),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void TPrintPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each show sets the texts again and goes back to the first page.
    RunGuarded([this] { FormShow(); });
}

void TPrintPreview::FormShow()
{
    const PreviewTexts t = Texts();
    setWindowTitle(t.caption);
    btnPrint->setText(t.print);
    btnCancel->setText(t.cancel);
    btnFirst->setToolTip(t.hintFirst);
    btnPrev->setToolTip(t.hintPrev);
    btnNext->setToolTip(t.hintNext);
    btnLast->setToolTip(t.hintLast);
    lblPrinting->setText(t.printing);
    lblPrinting->adjustSize();
    ShowPrintingMarks(false);
    m_currentPage = 0;
    pnlPreviewResize();
}

void TPrintPreview::ShowPrintingMarks(bool printing)
{
    imgPreview->setVisible(!printing);
    pnlShadow->setVisible(!printing);
    imgPrinting->setVisible(printing);
    lblPrinting->setVisible(printing);
    for (QWidget* w : std::initializer_list<QWidget*>{btnFirst, btnPrev, btnNext, btnLast, btnPrint, btnCancel})
        w->setEnabled(!printing);
    if (printing)
        PlaceMarks();
}

void TPrintPreview::PlaceMarks()
{
    const int pw = pnlPreview->width();
    const int ph = pnlPreview->height();
    const QSize pic = imgPrinting->sizeHint();
    const QSize text = lblPrinting->sizeHint();
    // The picture's lower edge sits on the panel's middle, and the text starts one text height
    // below it.
    imgPrinting->setGeometry((pw - pic.width()) / 2, ph / 2 - pic.height(), pic.width(), pic.height());
    lblPrinting->setGeometry((pw - text.width()) / 2, ph / 2 + text.height(), text.width(), text.height());
}

void TPrintPreview::pnlPreviewResize()
{
    const int count = m_pages.PageCount();
    // Clamped for the case where pages went away since the last draw: with 3 pages a current index
    // of 5 becomes 2, and with none it becomes 0.
    if (m_currentPage >= count)
        m_currentPage = count > 0 ? count - 1 : 0;
    const PreviewGeometry g =
        ComputePreviewGeometry(m_pages.PageWidth(), m_pages.PageHeight(), pnlPreview->width(), pnlPreview->height());
    if (g.picture.isEmpty()) {
        m_shown = QPixmap();
        imgPreview->clear();
        imgPreview->setGeometry(QRect());
        pnlShadow->setGeometry(QRect());
    } else {
        // The pixmap has the screen's device pixels: at a ratio of 2, a 200 × 300 picture is drawn
        // on 400 × 600, so the page stays sharp.
        const qreal ratio = devicePixelRatioF();
        const int w = g.picture.width();
        const int h = g.picture.height();
        QPixmap pm(QSize(qRound(w * ratio), qRound(h * ratio)));
        pm.setDevicePixelRatio(ratio);
        pm.fill(Qt::white);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (const QPicture* page = m_pages.Page(m_currentPage)) {
            // With w = 200, h = 300 and FarInset 2, a 2000 × 3000 page scales by 196/2000 and
            // 296/3000 and spans (2, 2) to (198, 298) inside the frame.
            const qreal innerW = w - 2 - FarInset;
            const qreal innerH = h - 2 - FarInset;
            if (innerW > 0 && innerH > 0) {
                p.save();
                p.translate(2, 2);
                p.scale(innerW / m_pages.PageWidth(), innerH / m_pages.PageHeight());
                p.drawPicture(0, 0, *page);
                p.restore();
            }
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        // A pen of width zero draws a cosmetic one-pixel line; with antialiasing off, the frame
        // stays crisp.
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0, 0, w - 1, h - 1));
        p.end();
        m_shown = pm;
        imgPreview->setGeometry(g.picture);
        imgPreview->setPixmap(pm);
        pnlShadow->setGeometry(g.shadow);
    }
    // Kept below the picture in stacking order, so the picture covers the part they share.
    pnlShadow->lower();
    const PreviewTexts t = Texts();
    lblPage->setText(count > 0 ? FormatCounts(t.pageOf, {m_currentPage + 1, count}) : QString());
    // While the printer picture shows, ShowPrintingMarks keeps every button disabled. Otherwise
    // each button is enabled only when it can act: Next and Last are off on the last page, and
    // Print is off with no pages.
    if (!imgPrinting->isVisible()) {
        btnFirst->setEnabled(m_currentPage > 0);
        btnPrev->setEnabled(m_currentPage > 0);
        btnNext->setEnabled(m_currentPage < count - 1);
        btnLast->setEnabled(m_currentPage < count - 1);
        btnPrint->setEnabled(count > 0);
    }
    // The marks follow the panel's size even while hidden, so they are in place when printing
    // shows them.
    PlaceMarks();
}

void TPrintPreview::btnFirstClick()
{
    m_currentPage = 0;
    pnlPreviewResize();
}

void TPrintPreview::btnPrevClick()
{
    if (m_currentPage > 0)
        --m_currentPage;
    pnlPreviewResize();
}

void TPrintPreview::btnNextClick()
{
    // On the last page, or with no pages, the index stays where it is and only the redraw happens.
    if (m_currentPage < m_pages.PageCount() - 1)
        ++m_currentPage;
    pnlPreviewResize();
}

void TPrintPreview::btnLastClick()
{
    m_currentPage = m_pages.PageCount() > 0 ? m_pages.PageCount() - 1 : 0;
    pnlPreviewResize();
}

void TPrintPreview::keyReleaseEvent(QKeyEvent* event)
{
    // Navigation keys do nothing while printing or while the many-pages question is open.
    if (imgPrinting->isVisible() || m_question) {
        QDialog::keyReleaseEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
        RunGuarded([this] { btnPrevClick(); });
        break;
    case Qt::Key_PageDown:
        RunGuarded([this] { btnNextClick(); });
        break;
    case Qt::Key_End:
        RunGuarded([this] { btnLastClick(); });
        break;
    case Qt::Key_Home:
        RunGuarded([this] { btnFirstClick(); });
        break;
    default:
        QDialog::keyReleaseEvent(event);
        return;
    }
    // Only the four navigation keys are accepted here; all other keys go on to QDialog.
    event->accept();
}

void TPrintPreview::btnPrintClick()
{
    // A click while the question is open is ignored, so a second box never opens.
    if (m_pages.PageCount() == 0 || m_question)
        return;
    // Up to 20 pages print at once; 21 or more ask first.
    if (m_pages.PageCount() <= kAskAbovePages) {
        StartPrinting();
        return;
    }
    const PreviewTexts t = Texts();
    m_question = new QMessageBox(QMessageBox::Question, t.caption, FormatCounts(t.manyPages, {m_pages.PageCount()}),
                                 QMessageBox::Ok | QMessageBox::Cancel, this);
    m_question->setObjectName(QStringLiteral("msgManyPages"));
    m_question->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_question, &QMessageBox::finished, this, [this](int result) {
        // Cleared first, on Ok and Cancel alike, so the window no longer sees a question as open.
        m_question = nullptr;
        if (result == QMessageBox::Ok)
            RunGuarded([this] { StartPrinting(); });
    });
    m_question->open();
}

void TPrintPreview::StartPrinting()
{
    ShowPrintingMarks(true);
    // The marks paint before the job starts: it runs from the event loop.
    QTimer::singleShot(0, this, [this] {
        // printed becomes true only when PrintPages returns. If it throws, Guard or the error box
        // takes the exception, and the preview comes back with its buttons set again.
        bool printed = false;
        RunGuarded([&] {
            m_pages.PrintPages();
            printed = true;
        });
        if (printed) {
            // accept() ends in done, which lets go of the pages.
            accept();
        } else {
            ShowPrintingMarks(false);
            pnlPreviewResize();
        }
    });
}

void TPrintPreview::btnCancelClick()
{
    reject();
}

void TPrintPreview::done(int result)
{
    if (m_question) {
        QMessageBox* q = m_question;
        m_question = nullptr;
        // Disconnected before closing, so the box's finished no longer reaches the window and
        // cannot start printing; the box frees itself on close.
        q->disconnect(this);
        q->close();
    }
    // Own pages are freed; external pages are only forgotten, their owner
    // frees them once the window has closed.
    m_pages.Clear();
    QDialog::done(result);
}

} // namespace velstra
