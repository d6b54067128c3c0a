// The check of what a user sees on a shown window: whole texts, controls
// clear of each other, windows on the screen, readable colours and Qt's own
// texts in the program's language.
#include "common/ui/SurfaceColours.h"
#include "common/ui/WindowMarks.h"
#include "testsupport/testsupport_ui.h"
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace testsupport {

namespace {

// ---- names and texts in the messages ----

QString Quoted(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    if (text.size() > 90)
        text = text.left(60) + QStringLiteral("...") + text.right(25);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "QLabel "lblName"", or for a control without a name the nearest named
// control around it: "QLabel in QMessageBox "MessageDialog"".
QString Name(const QWidget* w)
{
    QString s = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) {
        s += QStringLiteral(" \"") + w->objectName() + QLatin1Char('"');
        // Qt's own parts are told by the control they belong to.
        if (w->objectName().startsWith(QLatin1String("qt_")) && w->parentWidget())
            for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
                if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
                    return s + QStringLiteral(" in ") + Name(p);
        return s;
    }
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty())
            return s + QStringLiteral(" in ") + Name(p);
    return s + QStringLiteral(" (unnamed)");
}

QString RectText(const QRect& r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString ShownText(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return s;
}

// ---- where a control draws its text ----

// One text a control shows: where the whole text is drawn and where it may
// be drawn without being cut, in the coordinates of `widget`.
struct Spot {
    QWidget* widget = nullptr;   // draws the text
    QWidget* owner = nullptr;    // named in the messages (the header, not its viewport)
    QString part;                // "tab 2", "column 1"; empty for the control's own text
    QString text;
    QRect drawn;
    QRect room;
    QRect clip;                  // what the painter shows (the control, the tab, the section)
    bool plain = true;           // plain text: its ink is known from the font
    QFont font;
    bool clippedByParents = true;   // false where the control scrolls (header sections)
    bool mayElide = false;
    bool fitsBySizeHint = false;    // Qt's own size hint says the control is large enough
    bool scrolls = false;           // a field the user scrolls: only its colours are checked
    bool alignedByStyle = false;    // a style sheet may align the text anywhere in its room
};

bool FitsSizeHint(const QWidget* w)
{
    const QSize hint = w->sizeHint();
    return hint.isValid() && w->width() >= hint.width() && w->height() >= hint.height();
}

QSize WithIcon(QSize text, const QIcon& icon, const QSize& iconSize)
{
    if (icon.isNull())
        return text;
    return QSize(text.width() + iconSize.width() + 4, std::max(text.height(), iconSize.height()));
}

void LabelSpot(QLabel* l, std::vector<Spot>& out)
{
    const QString text = l->text();
    if (text.trimmed().isEmpty() || !l->pixmap().isNull() || l->movie())
        return;
    const int m = l->margin();
    QRect room = l->contentsRect().adjusted(m, m, -m, -m);
    const Qt::Alignment align = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
    if (l->indent() > 0) {
        if (align & Qt::AlignLeft)
            room.setLeft(room.left() + l->indent());
        if (align & Qt::AlignRight)
            room.setRight(room.right() - l->indent());
        if (align & Qt::AlignTop)
            room.setTop(room.top() + l->indent());
        if (align & Qt::AlignBottom)
            room.setBottom(room.bottom() - l->indent());
    }
    const bool rich = l->textFormat() == Qt::RichText || l->textFormat() == Qt::MarkdownText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QSize need;
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        if (l->textFormat() == Qt::MarkdownText)
            doc.setMarkdown(text);
        else
            doc.setHtml(text);
        if (l->wordWrap()) {
            doc.setTextWidth(room.width());
            need = QSize(int(std::ceil(doc.idealWidth())), int(std::ceil(doc.size().height())));
        } else {
            need = doc.size().toSize();
        }
    } else {
        const QFontMetrics fm(l->font());
        int flags = Qt::TextExpandTabs;
        if (l->buddy())
            flags |= Qt::TextShowMnemonic;
        if (l->wordWrap())
            need = fm.boundingRect(QRect(0, 0, std::max(1, room.width()), 100000), flags | Qt::TextWordWrap, text).size();
        else
            need = fm.size(flags, text);
    }
    Spot s;
    s.widget = s.owner = l;
    s.text = text;
    s.room = room;
    s.clip = l->rect();
    s.plain = !rich;
    s.drawn = QStyle::alignedRect(l->layoutDirection(), l->alignment(), need, room);
    s.font = l->font();
    s.fitsBySizeHint = !l->wordWrap() && FitsSizeHint(l);
    out.push_back(s);
}

void ButtonSpot(QAbstractButton* b, std::vector<Spot>& out)
{
    const QString text = b->text();
    if (text.trimmed().isEmpty())
        return;
    QStyle* style = b->style();
    const QFontMetrics fm(b->font());
    const QSize textSize = fm.size(Qt::TextShowMnemonic, text);
    Spot s;
    s.widget = s.owner = b;
    s.text = text;
    s.clip = b->rect();
    s.font = b->font();
    s.fitsBySizeHint = FitsSizeHint(b);
    if (auto* push = qobject_cast<QPushButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = text;
        opt.icon = push->icon();
        opt.iconSize = push->iconSize();
        if (push->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (push->menu())
            opt.features |= QStyleOptionButton::HasMenu;
        if (push->autoDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
        s.room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
        if (push->menu())
            s.room.setRight(s.room.right() - style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, push));
        s.drawn = QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, WithIcon(textSize, push->icon(), push->iconSize()), s.room);
        s.alignedByStyle = !push->styleSheet().isEmpty() || push->style()->inherits("QStyleSheetStyle");
    } else if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
        s.room = style->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
        s.drawn = QStyle::alignedRect(b->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                                      WithIcon(textSize, b->icon(), b->iconSize()), s.room);
    } else if (auto* tool = qobject_cast<QToolButton*>(b)) {
        Qt::ToolButtonStyle ts = tool->toolButtonStyle();
        if (ts == Qt::ToolButtonFollowStyle)
            ts = Qt::ToolButtonStyle(style->styleHint(QStyle::SH_ToolButtonStyle, nullptr, tool));
        const bool iconShown = !tool->icon().isNull() && ts != Qt::ToolButtonTextOnly;
        if (tool->arrowType() != Qt::NoArrow || (iconShown && ts == Qt::ToolButtonIconOnly))
            return;
        QSize need = textSize;
        if (iconShown && ts == Qt::ToolButtonTextBesideIcon)
            need = WithIcon(textSize, tool->icon(), tool->iconSize());
        else if (iconShown && ts == Qt::ToolButtonTextUnderIcon)
            need = QSize(std::max(textSize.width(), tool->iconSize().width()), textSize.height() + tool->iconSize().height());
        const int fw = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool);
        s.room = tool->rect().adjusted(fw, fw, -fw, -fw);
        if (tool->menu() && tool->popupMode() == QToolButton::MenuButtonPopup)
            s.room.setRight(s.room.right() - style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool));
        s.drawn = QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, need, s.room);
    } else {
        return;   // a button of the program's own drawing
    }
    out.push_back(s);
}

QRect GroupTitleRect(QGroupBox* g)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame;
    if (!g->title().isEmpty())
        opt.subControls |= QStyle::SC_GroupBoxLabel;
    if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (g->isFlat())
        opt.features |= QStyleOptionFrame::Flat;
    return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
}

void GroupSpot(QGroupBox* g, std::vector<Spot>& out)
{
    if (g->title().trimmed().isEmpty())
        return;
    Spot s;
    s.widget = s.owner = g;
    s.text = g->title();
    s.clip = g->rect();
    s.font = g->font();
    const QRect label = GroupTitleRect(g);
    const QSize need = QFontMetrics(g->font()).size(Qt::TextShowMnemonic, g->title());
    s.drawn = QStyle::alignedRect(g->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, need, label);
    s.room = g->rect();
    out.push_back(s);
}

// A read-only field that shows a value as a label would (the user scrolls
// a long one, so only its colours count).
void FieldSpot(QLineEdit* e, std::vector<Spot>& out)
{
    if (!e->isReadOnly() || e->text().trimmed().isEmpty() || e->echoMode() != QLineEdit::Normal)
        return;
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    Spot s;
    s.widget = s.owner = e;
    s.text = e->text();
    s.font = e->font();
    s.clip = e->rect();
    s.room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QSize need = QFontMetrics(e->font()).size(Qt::TextSingleLine, e->text());
    s.drawn = QStyle::alignedRect(e->layoutDirection(), e->alignment(), need, s.room) & s.room;
    s.scrolls = true;
    out.push_back(s);
}

// The part of the tab bar where tabs show: between its scroll buttons.
QRect TabBarShownArea(QTabBar* bar)
{
    QRect area = bar->rect();
    const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast ||
                          bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
    for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (!b->isVisible() || b->arrowType() == Qt::NoArrow)
            continue;
        const QRect g = b->geometry();
        if (vertical) {
            if (g.center().y() < area.center().y())
                area.setTop(std::max(area.top(), g.bottom() + 1));
            else
                area.setBottom(std::min(area.bottom(), g.top() - 1));
        } else {
            if (g.center().x() < area.center().x())
                area.setLeft(std::max(area.left(), g.right() + 1));
            else
                area.setRight(std::min(area.right(), g.left() - 1));
        }
    }
    return area;
}

void TabSpots(QTabBar* bar, std::vector<Spot>& out)
{
    const QRect shown = TabBarShownArea(bar);
    const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast ||
                          bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
    const bool marked = velstra::MayElide(bar) || velstra::MayElide(bar->parentWidget());
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i) || bar->tabText(i).trimmed().isEmpty())
            continue;
        QStyleOptionTab opt;
        opt.initFrom(bar);
        opt.rect = bar->tabRect(i);
        opt.text = bar->tabText(i);
        opt.icon = bar->tabIcon(i);
        opt.iconSize = bar->iconSize();
        opt.shape = bar->shape();
        opt.documentMode = bar->documentMode();
        if (QWidget* left = bar->tabButton(i, QTabBar::LeftSide))
            opt.leftButtonSize = left->size();
        if (QWidget* right = bar->tabButton(i, QTabBar::RightSide))
            opt.rightButtonSize = right->size();
        QSize need = QFontMetrics(bar->font()).size(Qt::TextShowMnemonic, opt.text);
        if (vertical)
            need.transpose();
        Spot s;
        s.widget = s.owner = bar;
        s.part = QStringLiteral("tab %1").arg(i);
        s.text = opt.text;
        s.font = bar->font();
        s.clip = opt.rect & shown;
        s.plain = !vertical;
        s.room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, bar) & shown;
        s.drawn = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, need, s.room.isEmpty() ? opt.rect : s.room);
        if (s.room.isEmpty())
            s.room = QRect(opt.rect.topLeft(), QSize(0, 0));
        s.mayElide = marked;
        out.push_back(s);
    }
}

void HeaderSpots(QHeaderView* h, std::vector<Spot>& out)
{
    QAbstractItemModel* model = h->model();
    if (!model)
        return;
    const bool horizontal = h->orientation() == Qt::Horizontal;
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int logical = 0; logical < h->count(); ++logical) {
        if (h->isSectionHidden(logical) || h->sectionSize(logical) <= 0)
            continue;
        const QString text = model->headerData(logical, h->orientation(), Qt::DisplayRole).toString();
        if (text.trimmed().isEmpty())
            continue;
        QFont font = h->font();
        const QVariant f = model->headerData(logical, h->orientation(), Qt::FontRole);
        if (f.canConvert<QFont>())
            font = f.value<QFont>().resolve(font);
        const int pos = h->sectionViewportPosition(logical);
        const QRect section = horizontal ? QRect(pos, 0, h->sectionSize(logical), h->viewport()->height())
                                         : QRect(0, pos, h->viewport()->width(), h->sectionSize(logical));
        Spot s;
        s.widget = h->viewport();
        s.owner = h;
        s.part = QStringLiteral("section %1").arg(logical);
        s.text = text;
        s.font = font;
        s.room = section.adjusted(margin, 0, -margin, 0);
        s.clip = section;
        if (h->isSortIndicatorShown() && h->sortIndicatorSection() == logical)
            s.room.setRight(s.room.right() - h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) - margin);
        const QSize need = QFontMetrics(font).size(0, text);
        s.drawn = QStyle::alignedRect(h->layoutDirection(), h->defaultAlignment(), need, s.room);
        s.clippedByParents = false;
        s.mayElide = velstra::MayElide(h);
        out.push_back(s);
    }
}

// ---- the window walk ----

bool InWindow(const QWidget* w, const QWidget* window)
{
    return w->isVisible() && !w->isWindow() && w->window() == window;
}

std::vector<QWidget*> ShownControls(QWidget* window)
{
    std::vector<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (InWindow(w, window))
            out.push_back(w);
    return out;
}

std::vector<Spot> TextSpots(const std::vector<QWidget*>& controls)
{
    std::vector<Spot> spots;
    for (QWidget* w : controls) {
        if (auto* l = qobject_cast<QLabel*>(w))
            LabelSpot(l, spots);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            ButtonSpot(b, spots);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            GroupSpot(g, spots);
        else if (auto* t = qobject_cast<QTabBar*>(w))
            TabSpots(t, spots);
        else if (auto* h = qobject_cast<QHeaderView*>(w))
            HeaderSpots(h, spots);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            FieldSpot(e, spots);
    }
    for (Spot& s : spots)
        s.mayElide = s.mayElide || velstra::MayElide(s.owner);
    return spots;
}

// A viewport whose content the user scrolls: what lies beyond it is not cut.
bool ScrollsItsContent(const QWidget* viewport)
{
    auto* area = qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget());
    if (!area || area->viewport() != viewport)
        return false;
    return area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
           area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

// Where the glyphs of a plain text lie: the drawn box less the space above
// the tallest and below the lowest glyph.
QRect Ink(const Spot& s)
{
    const QFontMetrics fm(s.font);
    const QRect tight = fm.tightBoundingRect(s.text.simplified());
    const int above = std::max(0, fm.ascent() + tight.top());
    const int below = std::max(0, fm.descent() - tight.bottom() - 1);
    return s.drawn.adjusted(0, above, 0, -below);
}

// The whole text a control keeps beside the shortened one it shows.
QString FullText(const QWidget* w)
{
    const QString full = w->property("fullText").toString();
    return full.isEmpty() ? w->toolTip() : full;
}

// A text the window shortened itself ("Passenger c…", the whole text kept in
// the control's "fullText" property or its tool tip). A text of the tables
// that ends in an ellipsis ("Graph settings…") is whole.
bool Shortened(const Spot& s)
{
    const int cut = s.text.indexOf(QChar(0x2026));
    if (cut < 0 || !s.part.isEmpty())
        return false;
    const QString full = FullText(s.owner);
    return full.size() > cut && full != s.text && full.startsWith(s.text.left(cut));
}

QString SpotName(const Spot& s)
{
    QString n = Name(s.owner);
    if (!s.part.isEmpty())
        n += QLatin1Char(' ') + s.part;
    return n + QLatin1Char(' ') + Quoted(s.text);
}

void CheckWhole(const Spot& s, std::vector<QString>& faults)
{
    if (s.mayElide || s.scrolls)
        return;
    if (Shortened(s))
        faults.push_back(SpotName(s) + QStringLiteral(": the text is shortened, the whole text is ") +
                         Quoted(FullText(s.owner)));
    const bool wide = s.drawn.width() > s.room.width();
    bool tall = s.drawn.height() > s.room.height();
    if (tall && s.plain) {
        // Only the glyphs count: the leading above them and a descent without
        // descenders may be cut.
        const QRect ink = Ink(s);
        tall = ink.top() < s.clip.top() || ink.bottom() > s.clip.bottom();
    }
    if ((wide || tall) && !s.fitsBySizeHint) {
        faults.push_back(SpotName(s) + QStringLiteral(": cut, the text needs %1x%2 px and has %3x%4")
                                           .arg(s.drawn.width())
                                           .arg(s.drawn.height())
                                           .arg(std::max(0, s.room.width()))
                                           .arg(std::max(0, s.room.height())));
        return;
    }
    if (!s.clippedByParents)
        return;
    // What the control draws of it, followed up through the controls around it.
    QRect r = s.drawn & s.widget->rect();
    const QWidget* c = s.widget;
    while (!c->isWindow() && !r.isEmpty()) {
        const QWidget* p = c->parentWidget();
        r.translate(c->pos());
        if (ScrollsItsContent(p))
            return;
        if (!p->rect().contains(r)) {
            // A control wholly outside (a folded part of a row) is not seen
            // at all, which is not a cut text.
            const QRect inside = r & p->rect();
            if (inside.isEmpty())
                return;
            faults.push_back(SpotName(s) + QStringLiteral(": cut by %1 (%2): the text reaches %3, the control shows %4")
                                               .arg(Name(p), RectText(p->rect()), RectText(r), RectText(inside)));
            return;
        }
        c = p;
    }
}

// Pairs of sibling controls are compared under every container but the
// composite controls of Qt itself, whose parts are placed by Qt.
bool PlacesItsOwnParts(const QWidget* w)
{
    static const char* const kinds[] = {"QComboBox", "QAbstractSpinBox", "QScrollBar", "QTabBar", "QMdiSubWindow",
                                        "QAbstractScrollArea", "QTabWidget", "QLineEdit", "QToolBar", "QCalendarWidget",
                                        "QDockWidget", "QMenuBar", "QStatusBar", "QSplitterHandle", "QDialogButtonBox",
                                        "QWizard", "QToolBox"};
    for (const char* k : kinds)
        if (w->inherits(k))
            return true;
    return false;
}

// Qt's size grip lies in a dialog's corner over whatever is there.
bool LiesOverByNature(const QWidget* w)
{
    return w->inherits("QSizeGrip") || w->inherits("QRubberBand");
}

// The part of its parent a control takes: a line (a frame of the HLine or
// VLine shape) only the band its line is drawn in.
QRect Occupied(const QWidget* w)
{
    QRect g = w->geometry();
    if (auto* f = qobject_cast<const QFrame*>(w)) {
        const int band = std::max(2, f->lineWidth() * 2 + f->midLineWidth());
        if (f->frameShape() == QFrame::HLine)
            return QRect(g.left(), g.top() + (g.height() - band) / 2, g.width(), band);
        if (f->frameShape() == QFrame::VLine)
            return QRect(g.left() + (g.width() - band) / 2, g.top(), band, g.height());
    }
    return g;
}

void CheckOverlaps(const std::vector<QWidget*>& controls, std::vector<QString>& faults)
{
    std::map<QWidget*, std::vector<QWidget*>> byParent;
    for (QWidget* w : controls)
        if (!w->size().isEmpty())
            byParent[w->parentWidget()].push_back(w);
    for (auto& [parent, kids] : byParent) {
        if (PlacesItsOwnParts(parent))
            continue;
        for (size_t i = 0; i < kids.size(); ++i)
            for (size_t j = i + 1; j < kids.size(); ++j) {
                QWidget* a = kids[i];
                QWidget* b = kids[j];
                if (velstra::LiesOver(a) || velstra::LiesOver(b) || LiesOverByNature(a) || LiesOverByNature(b))
                    continue;
                // Frames that share their one-pixel border line are not an overlap.
                const QRect both = Occupied(a) & Occupied(b);
                if (both.width() > 1 && both.height() > 1)
                    faults.push_back(Name(a) + QStringLiteral(" and ") + Name(b) +
                                     QStringLiteral(" overlap by %1 in %2").arg(RectText(both), Name(parent)));
            }
        if (auto* g = qobject_cast<QGroupBox*>(parent); g && !g->title().isEmpty()) {
            const QRect title = GroupTitleRect(g);
            for (QWidget* k : kids) {
                const QRect both = Occupied(k) & title;
                if (!velstra::LiesOver(k) && both.width() > 1 && both.height() > 1)
                    faults.push_back(Name(k) + QStringLiteral(" covers the title ") + Quoted(g->title()) +
                                     QStringLiteral(" of ") + Name(g) + QStringLiteral(" by ") + RectText(both));
            }
        }
    }
}

// Column headers whose texts are set but never shown.
void CheckHiddenHeaders(const std::vector<QWidget*>& controls, std::vector<QString>& faults)
{
    for (QWidget* w : controls) {
        QHeaderView* h = nullptr;
        if (auto* t = qobject_cast<QTableView*>(w))
            h = t->horizontalHeader();
        else if (auto* t = qobject_cast<QTreeView*>(w))
            h = t->header();
        if (!h || !h->isHidden() || !h->model() || velstra::MayElide(h))
            continue;
        QStringList texts;
        for (int i = 0; i < h->count(); ++i) {
            const QString t = h->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
            bool number = false;
            t.toInt(&number);
            if (!t.isEmpty() && !number && !h->isSectionHidden(i))
                texts << Quoted(t);
        }
        if (!texts.isEmpty())
            faults.push_back(Name(w) + QStringLiteral(" hides its column headers ") + texts.join(QStringLiteral(", ")));
    }
}

// ---- on the screen ----

void CheckPlace(QWidget* window, const std::vector<QWidget*>& controls, std::vector<QString>& faults)
{
    if (QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (!area.contains(frame))
            faults.push_back(Name(window) + QStringLiteral(" lies off the screen: its frame is %1, the work area %2")
                                                .arg(RectText(frame), RectText(area)));
    }
    // Windows inside a window (the panels of an MDI area) lie inside it,
    // unless the area scrolls to them.
    for (QWidget* w : controls) {
        auto* area = qobject_cast<QMdiArea*>(w);
        if (!area || ScrollsItsContent(area->viewport()))
            continue;
        const QRect client = area->viewport()->rect();
        for (QMdiSubWindow* sub : area->subWindowList())
            if (sub->isVisible() && !sub->isMinimized() && !client.contains(sub->geometry()))
                faults.push_back(Name(sub) + QStringLiteral(" lies outside ") + Name(area) +
                                 QStringLiteral(": it is %1, the area %2").arg(RectText(sub->geometry()), RectText(client)));
    }
}

// ---- contrast ----

QString ColourText(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// The part of a rectangle of the text's control a user sees, in window
// coordinates.
QRect VisibleInWindow(const Spot& s, const QRect& rect)
{
    QRect r = rect & s.widget->rect();
    const QWidget* c = s.widget;
    while (!c->isWindow() && !r.isEmpty()) {
        r.translate(c->pos());
        c = c->parentWidget();
        r &= c->rect();
    }
    return r;
}

bool LargeText(const QFont& f)
{
    const double points = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 0.75;
    return points >= 18 || (f.weight() >= QFont::Bold && points >= 14);
}

// Whether a control stacked above the text (a sibling of the text's control
// or of a control around it) lies over part of it: what shows there is not
// the text's background.
bool Covered(const Spot& s)
{
    QRect r = s.drawn & s.widget->rect();
    const QWidget* c = s.widget;
    while (!c->isWindow() && !r.isEmpty()) {
        const QWidget* p = c->parentWidget();
        r.translate(c->pos());
        const QObjectList& kids = p->children();
        for (qsizetype i = kids.indexOf(const_cast<QWidget*>(c)) + 1; i > 0 && i < kids.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(kids[i]);
            if (above && above->isVisible() && !above->isWindow() && above->geometry().intersects(r))
                return true;
        }
        r &= p->rect();
        c = p;
    }
    return false;
}

QRect Pixels(const QRect& r, const QImage& shot)
{
    const qreal dpr = shot.devicePixelRatio();
    return QRect(QPoint(int(r.left() * dpr), int(r.top() * dpr)),
                 QPoint(int((r.right() + 1) * dpr) - 1, int((r.bottom() + 1) * dpr) - 1)) &
           shot.rect();
}

// How often each colour shows in the pixels of `r` that lie outside `hole`.
QHash<QRgb, int> Colours(const QImage& shot, const QRect& r, const QRect& hole = QRect())
{
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (!hole.contains(x, y))
                ++counts[line[x] | 0xFF000000u];
    }
    return counts;
}

QRgb Commonest(const QHash<QRgb, int>& counts)
{
    QRgb c = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            c = it.key();
        }
    return c;
}

// Whether a viewport whose content the user scrolls shows only part of the
// text (a row at the list's top or bottom edge): the strip in sight may hold
// the ground above or below the glyphs and none of their ink.
bool PartlyScrolledOut(const Spot& s)
{
    QRect r = s.drawn & s.widget->rect();
    const QWidget* c = s.widget;
    while (!c->isWindow() && !r.isEmpty()) {
        const QWidget* p = c->parentWidget();
        r.translate(c->pos());
        if (ScrollsItsContent(p) && !p->rect().contains(r))
            return true;
        r &= p->rect();
        c = p;
    }
    return false;
}

void CheckContrast(const Spot& s, const QImage& shot, std::vector<QString>& faults)
{
    // Where a style sheet aligns a button's text, the whole room is looked
    // at: the text is somewhere in it, its ground all round.
    const QRect area = s.alignedByStyle ? s.room : s.drawn;
    const QRect visible = VisibleInWindow(s, area);
    // A text partly scrolled out of sight is judged where it shows whole:
    // scrolled into view, or its like in the rows in full view.
    if (visible.isEmpty() || Covered(s) || PartlyScrolledOut(s))
        return;
    const QRect px = Pixels(visible, shot);
    const QHash<QRgb, int> counts = Colours(shot, px);
    if (counts.isEmpty())
        return;
    // The background is what lies round the text, within its control: a
    // short bold text may have more ink than background in its own box.
    const QRect around = Pixels(VisibleInWindow(s, area.adjusted(-4, -2, 4, 2) & s.room), shot);
    QHash<QRgb, int> ring = Colours(shot, around, px);
    const QRgb back = Commonest(ring.isEmpty() || s.alignedByStyle ? counts : ring);
    // The text's colour: the control's own text colour where the picture
    // shows it (small glyphs, a row of dots, may lack a pixel of the full
    // colour: a near one counts), else the ink furthest from the background,
    // as smoothed edges lie between the two. A control whose own colour is
    // its background's draws its text in another (a style sheet's): the ink
    // then tells.
    const bool enabled = s.owner->isEnabled();
    const QRgb own = s.owner->palette().color(enabled ? QPalette::Active : QPalette::Disabled, s.owner->foregroundRole()).rgb();
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 36;
    };
    QRgb ink = back;
    double ratio = 1;
    bool ownShown = false;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() != back && near(it.key(), own))
            ownShown = true;
        const double r = velstra::ContrastRatio(QColor(it.key()), QColor(back));
        if (r > ratio) {
            ratio = r;
            ink = it.key();
        }
    }
    if (ownShown && !near(own, back)) {
        ink = own;
        ratio = velstra::ContrastRatio(QColor(own), QColor(back));
    }
    const double need = !enabled ? kDisabledTextContrast : LargeText(s.font) ? kLargeTextContrast : kTextContrast;
    if (ratio < need)
        faults.push_back(SpotName(s) + QStringLiteral(": %1 text %2 on %3 has a contrast of %4, it needs %5")
                                           .arg(enabled ? QStringLiteral("the") : QStringLiteral("the disabled"))
                                           .arg(ColourText(ink), ColourText(back))
                                           .arg(ratio, 0, 'f', 2)
                                           .arg(need, 0, 'f', 1));
}

// ---- Qt's own texts ----

// Qt's English texts of the standard buttons (the platform theme's).
const char* const kStandardButtonTexts[] = {"OK", "Save", "Save All", "Open", "&Yes", "Yes to &All", "&No",
                                            "N&o to All", "Abort", "Retry", "Ignore", "Close", "Cancel", "Discard",
                                            "Help", "Apply", "Reset", "Restore Defaults"};

// The windows of Qt's own making whose texts come from Qt's catalogue.
const char* const kQtDialogs[] = {"QFileDialog", "QColorDialog", "QFontDialog", "QInputDialog", "QProgressDialog",
                                  "QErrorMessage", "QAbstractPrintDialog", "QPageSetupDialog", "QPrintPreviewDialog",
                                  "QMessageBox"};
const char* const kQtContexts[] = {"QPlatformTheme", "QDialogButtonBox", "QMessageBox", "QFileDialog",
                                   "QFileSystemModel", "QColorDialog", "QFontDialog", "QInputDialog",
                                   "QProgressDialog", "QErrorMessage", "QPrintDialog", "QAbstractPrintDialog",
                                   "QUnixPrintWidget", "QPrintPropertiesWidget", "QPrintSettingsOutput",
                                   "QPrintPropertiesDialog", "QPageSetupWidget", "QPageSetupDialog",
                                   "QPrintPreviewDialog", "QPrintDialogPrivate", "QPrintWidget"};

// Qt's catalogue of one language, loaded once; nullptr when there is none.
const QTranslator* QtCatalogue(const QString& language)
{
    static std::map<QString, std::unique_ptr<QTranslator>> loaded;
    auto it = loaded.find(language);
    if (it == loaded.end()) {
        auto t = std::make_unique<QTranslator>();
        if (!t->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            t.reset();
        it = loaded.emplace(language, std::move(t)).first;
    }
    return it->second.get();
}

bool StandardButton(const QWidget* w)
{
    auto* b = qobject_cast<const QAbstractButton*>(w);
    if (!b)
        return false;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* box = qobject_cast<const QDialogButtonBox*>(p))
            return box->standardButton(const_cast<QAbstractButton*>(b)) != QDialogButtonBox::NoButton;
        if (auto* box = qobject_cast<const QMessageBox*>(p))
            return box->standardButton(const_cast<QAbstractButton*>(b)) != QMessageBox::NoButton;
    }
    return false;
}

bool InQtDialog(const QWidget* w)
{
    for (const char* k : kQtDialogs)
        if (w->window()->inherits(k))
            return true;
    return false;
}

void CheckQtTexts(const std::vector<Spot>& spots, const QString& language, std::vector<QString>& faults)
{
    if (language.isEmpty())
        return;
    const QTranslator* own = language == QLatin1String("en") ? nullptr : QtCatalogue(language);
    if (language != QLatin1String("en") && !own)
        return;   // Qt has no texts in this language
    const QString english = QStringLiteral("en");
    for (const Spot& s : spots) {
        const bool standard = StandardButton(s.owner);
        if (!standard && !InQtDialog(s.owner))
            continue;
        QString found;
        if (own) {
            // An English text of Qt's catalogue that has a text of its own here.
            for (const char* ctx : kQtContexts) {
                const QString t = own->translate(ctx, s.text.toUtf8().constData());
                if (!t.isEmpty() && t != s.text) {
                    found = QStringLiteral("Qt's English ") + Quoted(s.text) + QStringLiteral(" (in ") + language +
                            QStringLiteral(": ") + Quoted(t) + QLatin1Char(')');
                    break;
                }
            }
        }
        if (found.isEmpty() && standard) {
            // A standard button in the other language of the suite.
            const QString other = language == QLatin1String("cs") ? english : QStringLiteral("cs");
            const QTranslator* theirs = other == english ? nullptr : QtCatalogue(other);
            for (const char* source : kStandardButtonTexts) {
                const QString here = own ? own->translate("QPlatformTheme", source) : QString();
                const QString mine = here.isEmpty() ? QString::fromLatin1(source) : here;
                QString there = QString::fromLatin1(source);
                if (theirs) {
                    there = theirs->translate("QPlatformTheme", source);
                    if (there.isEmpty())
                        continue;
                }
                if (ShownText(s.text) == ShownText(there) && ShownText(there) != ShownText(mine)) {
                    found = QStringLiteral("Qt's ") + other + QLatin1Char(' ') + Quoted(s.text);
                    break;
                }
            }
        }
        if (!found.isEmpty())
            faults.push_back(Name(s.owner) + QStringLiteral(" shows ") + found + QStringLiteral(" in a window in ") +
                             language);
    }
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Everything at the size the window has; at its minimum size only where the
// window and its panels lie and whether controls overlap (unless the check
// asks for the texts there too).
std::vector<QString> FaultsAsItIs(QWidget* window, const WindowCheck& check, bool smallest)
{
    std::vector<QString> faults;
    const std::vector<QWidget*> controls = ShownControls(window);
    CheckPlace(window, controls, faults);
    CheckOverlaps(controls, faults);
    if (smallest && !check.textsAtMinimumSize)
        return faults;
    const std::vector<Spot> spots = TextSpots(controls);
    for (const Spot& s : spots)
        CheckWhole(s, faults);
    CheckHiddenHeaders(controls, faults);
    if (check.contrast) {
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const Spot& s : spots)
            CheckContrast(s, shot, faults);
    }
    CheckQtTexts(spots, check.language, faults);
    return faults;
}

} // namespace

QString CheckLanguage(const QString& screenshotLanguage)
{
    const QString code = screenshotLanguage.section(QLatin1Char('_'), 0, 0).toLower();
    static const char* const known[] = {"cs", "en", "de", "it", "pl", "hu", "fr", "es"};
    for (const char* k : known)
        if (code == QLatin1String(k))
            return code;
    return QString();
}

std::vector<std::string> WindowFaults(QWidget* window, const WindowCheck& check)
{
    std::vector<std::string> out;
    if (!window) {
        out.push_back("no window");
        return out;
    }
    window = window->window();
    if (!window->isVisible()) {
        out.push_back(Name(window).toStdString() + " is not shown");
        return out;
    }
    Settle();
    const QString where =
        Name(window) + (check.language.isEmpty() ? QStringLiteral(" ") : QStringLiteral(" (") + check.language + QStringLiteral(") "));
    const std::vector<QString> usual = FaultsAsItIs(window, check, false);
    for (const QString& f : usual)
        out.push_back((where + QStringLiteral("at %1x%2: ").arg(window->width()).arg(window->height()) + f).toStdString());

    QSize smallest = check.minimumSize.isValid() ? check.minimumSize : window->minimumSize();
    if (check.atMinimumSize && !smallest.isEmpty() && smallest != window->size()) {
        const Qt::WindowStates state = window->windowState();
        const QRect geometry = window->geometry();
        if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
            window->setWindowState(state & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        window->resize(smallest);
        Settle();
        const std::set<QString> seen(usual.begin(), usual.end());
        for (const QString& f : FaultsAsItIs(window, check, true))
            if (!seen.count(f))
                out.push_back((where + QStringLiteral("at its minimum size %1x%2: ").arg(window->width()).arg(window->height()) + f)
                                  .toStdString());
        window->setGeometry(geometry);
        if (window->windowState() != state)
            window->setWindowState(state);
        Settle();
    }
    return out;
}

std::vector<std::string> CutTexts(QWidget* control)
{
    std::vector<std::string> out;
    std::vector<Spot> spots = TextSpots({control});
    std::vector<QString> faults;
    for (Spot& s : spots) {
        s.mayElide = false;
        CheckWhole(s, faults);
    }
    for (const QString& f : faults)
        out.push_back(f.toStdString());
    return out;
}

bool CheckWindow(QWidget* window, const WindowCheck& check)
{
    const std::vector<std::string> faults = WindowFaults(window, check);
    for (const std::string& f : faults)
        ADD_FAILURE() << f;
    return faults.empty();
}

bool CheckWindow(QWidget* window, const QString& language)
{
    WindowCheck check;
    check.language = CheckLanguage(language);
    return CheckWindow(window, check);
}

} // namespace testsupport
