#pragma once
// The print preview window over a page store: shows one page at a time
// scaled into its panel with a shadow, pages through the job with the
// buttons and keys, and prints it. The texts are the program's own
// (PreviewTexts); a program derives its preview from this window.
#include "common/ui/PrintPages.h"
#include <QDialog>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <functional>

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace velstra {

// Where the page picture and its shadow go in a panel of that size: the
// page keeps its proportions and fills the panel's width or height less 5
// pixels, centred the other way; the shadow sits 5 pixels right of and
// below the picture. Empty rectangles when the page or the panel has no
// area.
struct PreviewGeometry {
    QRect picture;
    QRect shadow;
    bool operator==(const PreviewGeometry&) const = default;
};
PreviewGeometry ComputePreviewGeometry(int pageWidth, int pageHeight, int panelWidth, int panelHeight);

// "%d" placeholders filled in order with the numbers given.
QString FormatCounts(const QString& format, std::initializer_list<int> numbers);

struct PreviewTexts {
    QString caption;        // the window and the question box
    QString print, cancel;  // button captions
    QString hintFirst, hintPrev, hintNext, hintLast;
    QString printing;       // beside the printer picture while printing
    QString pageOf;         // "%d" page number, "%d" page count
    QString manyPages;      // "%d" page count: asked above kAskAbovePages
};

class TPrintPreview : public QDialog {
    Q_OBJECT
public:
    // Printing more pages than this asks first.
    static constexpr int kAskAbovePages = 20;

    explicit TPrintPreview(QWidget* parent = nullptr);
    ~TPrintPreview() override;

    // ---- the job (see TPrintPages) ----
    TPrintPages& Pages() { return m_pages; }
    void StartPages(QPrinter* printer, bool externalPages) { m_pages.StartPages(printer, externalPages); }
    void AddPage(const QPicture* page = nullptr) { m_pages.AddPage(page); }
    void OpenPage() { m_pages.OpenPage(); }
    QPainter* Canvas() const { return m_pages.Canvas(); }
    void FinishPages() { m_pages.FinishPages(); }
    void PrintPages() { m_pages.PrintPages(); }
    int PageCount() const { return m_pages.PageCount(); }
    int PageWidth() const { return m_pages.PageWidth(); }
    int PageHeight() const { return m_pages.PageHeight(); }
    void SetTitle(const QString& title) { m_pages.Title = title; }
    QString Title() const { return m_pages.Title; }

    int CurrentPage() const { return m_currentPage; }
    // The picture shown while printing.
    void SetPrintingPicture(const QPixmap& picture);
    // Runs a handler of the window; an exception it throws must go no
    // further. Without one, an error box owned by the window shows it.
    std::function<void(const std::function<void()>&)> Guard;
    // The page is drawn into the picture from (2, 2) to (width - inset,
    // height - inset).
    int FarInset = 2;

    // ---- handlers ----
    void btnFirstClick();
    void btnPrevClick();
    void btnNextClick();
    void btnLastClick();
    void btnPrintClick();
    void btnCancelClick();
    void pnlPreviewResize();

    // The pixmap of the shown page as drawn last.
    const QPixmap& ShownPicture() const { return m_shown; }

    void done(int result) override;
    // The size the window opens with.
    QSize sizeHint() const override { return {520, 391}; }

protected:
    virtual PreviewTexts Texts() const = 0;
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void StartPrinting();
    void ShowPrintingMarks(bool printing);
    void PlaceMarks();
    void RunGuarded(const std::function<void()>& handler);

    TPrintPages m_pages;
    int m_currentPage = 0;
    QPixmap m_shown;
    QMessageBox* m_question = nullptr;

    QWidget* pnlPreview = nullptr;
    QLabel* imgPreview = nullptr;
    QWidget* pnlShadow = nullptr;
    QLabel* imgPrinting = nullptr;
    QLabel* lblPrinting = nullptr;
    QLabel* lblPage = nullptr;
    QToolButton* btnFirst = nullptr;
    QToolButton* btnPrev = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnLast = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace velstra
