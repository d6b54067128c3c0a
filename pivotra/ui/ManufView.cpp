/*
 * Builds the clickable icons of the vehicle-kind and manufacturer pages inside the main window's
 * scroll areas, places them in a grid, and answers questions about an icon from any widget inside
 * it. Each icon is a TMenuIcon named from a prefix and a number, with three children (ground
 * frame, picture label, caption label) that are found again by their "Tag" property, while the
 * icon's own "Tag" holds its value. The delete loops walk "prefix0", "prefix1", ... and stop at
 * the first missing number. Hover and focus swap the ground's style sheet between two looks, and
 * clicks go to the main form's handler for the icon's kind.
 */
#include "pivotra/ui/ManufView.h"
#include "common/ui/WindowMarks.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "pivotra/SelectionLayout.h"
#include "pivotra/SelectionModels.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/MainForm.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <exception>

namespace pivotra {

namespace {

// A null result when no main window is stored or the stored one is not a TfrmMain.
TfrmMain* Main()
{
    return dynamic_cast<TfrmMain*>(MainForm());
}

// The ground's normal look: a thin rounded border over a vertical gradient with both stops
// semi-transparent.
const char* const kBgNormal =
    "QFrame{border:1px solid rgba(0,0,0,90);border-radius:6px;"
    "background:qlineargradient(x1:0,y1:1,x2:0,y2:0,stop:0 rgba(48,48,48,80),stop:1 rgba(255,255,255,80));}";
// The hover and focus look: the same shape with a darker border and more opaque gradient stops.
const char* const kBgHover =
    "QFrame{border:1px solid rgba(0,0,0,140);border-radius:6px;"
    "background:qlineargradient(x1:0,y1:1,x2:0,y2:0,stop:0 rgba(184,134,11,110),stop:1 rgba(255,255,255,90));}";

// An icon: background, picture, caption, and the whole of it as the click area.
class TMenuIcon : public QAbstractButton {
public:
    TMenuIcon(int kind, QWidget* parent) : QAbstractButton(parent)
    {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        // The main window is looked up on each click rather than captured, so a click while none
        // is stored does nothing. Any kind other than ICON_TYPE_CAR goes to the manufacturer
        // handler.
        QObject::connect(this, &QAbstractButton::clicked, this, [this, kind] {
            TfrmMain* main = Main();
            if (!main)
                return;
            if (kind == ICON_TYPE_CAR)
                main->typeCarIconClick(this);
            else
                main->manufIconClick(this);
        });
    }

protected:
    // The children draw the icon; a focused icon shows the hover look.
    void paintEvent(QPaintEvent*) override {}
    void enterEvent(QEnterEvent* e) override
    {
        SetIconBackground(this, true);
        QAbstractButton::enterEvent(e);
    }
    // The hover look stays while the icon still has keyboard focus.
    void leaveEvent(QEvent* e) override
    {
        SetIconBackground(this, hasFocus());
        QAbstractButton::leaveEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        SetIconBackground(this, true);
        QAbstractButton::focusInEvent(e);
    }
    // The hover look stays while the mouse is still over the icon.
    void focusOutEvent(QFocusEvent* e) override
    {
        SetIconBackground(this, underMouse());
        QAbstractButton::focusOutEvent(e);
    }
};

// Walks up from sender itself through its parents, so the icon or any of its children finds the
// icon. Returns null if no TMenuIcon is above it.
QWidget* IconOf(QWidget* sender)
{
    for (QWidget* w = sender; w; w = w->parentWidget())
        if (dynamic_cast<TMenuIcon*>(w))
            return w;
    return nullptr;
}

// Searches only direct children and returns the first match. A child without a Tag reads as 0,
// which matches none of the three child tags.
QWidget* ChildWithTag(QWidget* icon, int tag)
{
    if (!icon)
        return nullptr;
    for (QObject* o : icon->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->property("Tag").toInt() == tag)
            return w;
    return nullptr;
}

// The widget inside the named scroll area, or null when the form, the scroll area or its content
// is missing.
QWidget* ScrollContent(const char* scrollName)
{
    QWidget* form = MainForm();
    auto* scroll = form ? form->findChild<QScrollArea*>(QLatin1String(scrollName)) : nullptr;
    return scroll ? scroll->widget() : nullptr;
}

// Each number below count is looked up by name. A missing number is passed to ArrangeIcons as not
// present, so gaps are tolerated. Only icons that get a position are moved. The content's minimum
// height comes from IconGridHeight so that the scroll area can reach the last row.
void Arrange(const char* scrollName, const char* prefix, int count, int maxColumns)
{
    QWidget* form = MainForm();
    auto* scroll = form ? form->findChild<QScrollArea*>(QLatin1String(scrollName)) : nullptr;
    if (!scroll || !scroll->widget())
        return;
    // Clamping to 0 keeps a negative count from turning into a huge size_t.
    std::vector<QWidget*> icons(static_cast<size_t>(std::max(count, 0)));
    std::vector<bool> present(icons.size());
    for (size_t n = 0; n < icons.size(); ++n) {
        icons[n] = form->findChild<QWidget*>(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(n));
        present[n] = icons[n] != nullptr;
    }
    // The viewport's width leaves out a vertical scroll bar, so the columns fit the visible room.
    const int client = scroll->viewport()->width();
    const auto places = ArrangeIcons(client, count, kIconWidth, kIconHeight, maxColumns, present);
    for (size_t n = 0; n < places.size(); ++n)
        if (places[n] && icons[n])
            icons[n]->move(*places[n]);
    scroll->widget()->setMinimumHeight(IconGridHeight(places, kIconHeight));
}

} // namespace

// Returns null when no main window is stored or parent is null. The object name built below is
// what the arrange and delete loops search for. If a std::exception is thrown, its text is shown
// in an error dialog.
QWidget* CreateMenuIcon(int kind, QWidget* parent, int number, const QString& caption, const QString& picturePath,
                        uint32_t tag)
{
    if (!HasMainForm() || !parent)
        return nullptr;
    TMenuIcon* icon = nullptr;
    try {
        icon = new TMenuIcon(kind, parent);
        icon->setObjectName(QStringLiteral("%1%2")
                                .arg(kind == ICON_TYPE_CAR ? QStringLiteral("typeCarIcon") : QStringLiteral("manufIcon"))
                                .arg(number));
        icon->setFixedSize(kIconWidth, kIconHeight);
        icon->setProperty("Tag", tag);
        icon->setCursor(Qt::PointingHandCursor);
        // The icon starts at the origin until an Arrange call moves it.
        icon->move(0, 0);

        auto* bg = new QFrame(icon);
        // The icon's ground, under its picture and caption.
        velstra::MarkLiesOver(bg);
        // The children let mouse events through, so the whole icon area is the button and enter
        // and leave events belong to the icon.
        bg->setAttribute(Qt::WA_TransparentForMouseEvents);
        bg->setProperty("Tag", kIconTagBackground);
        bg->setGeometry(0, 0, kIconWidth, kIconHeight);
        bg->setStyleSheet(QLatin1String(kBgNormal));

        auto* img = new QLabel(icon);
        img->setAttribute(Qt::WA_TransparentForMouseEvents);
        img->setObjectName(QStringLiteral("img"));
        img->setProperty("Tag", kIconTagPicture);
        img->setGeometry(20, 20, 60, 60);
        img->setAlignment(Qt::AlignCenter);
        // An empty path, a path that is not an existing file, or a file that does not load leaves
        // the picture label empty.
        if (!picturePath.isEmpty() && QFileInfo(picturePath).isFile()) {
            QPixmap pm(picturePath);
            if (!pm.isNull()) {
                // Sharp on a scaled screen: as many pixels as the screen shows.
                const qreal dpr = img->devicePixelRatioF();
                // For example, at ratio 1.5 the picture is scaled to 90×90 device pixels and still
                // fills 60×60 logical pixels. KeepAspectRatio keeps a non-square logo inside that
                // square.
                const int side = qRound(60 * dpr);
                pm = pm.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                pm.setDevicePixelRatio(dpr);
                img->setPixmap(pm);
            }
        }

        auto* lbl = new QLabel(icon);
        lbl->setAttribute(Qt::WA_TransparentForMouseEvents);
        lbl->setObjectName(QStringLiteral("lbl"));
        lbl->setProperty("Tag", kIconTagCaption);
        lbl->setTextFormat(Qt::PlainText);
        lbl->setGeometry(2, 86, kIconWidth - 4, 30);
        lbl->setAlignment(Qt::AlignCenter);
        lbl->setWordWrap(false);
        // The whole caption is kept here because the shown text may be cut. GetIconText reads it
        // back.
        lbl->setProperty("fullText", caption);
        // The caption's room is the icon's width: a longer name ends in an
        // ellipsis, whole in the icon's tip.
        velstra::MarkMayElide(lbl);
        QFont f = lbl->font();
        f.setBold(true);
        lbl->setFont(f);
        // A disabled icon's caption greyed, yet readable on the darker half
        // of the icon's ground (the desktop's light grey is not). The
        // window's style sheet colours its texts, so this one is a rule too.
        lbl->setStyleSheet(QStringLiteral("QLabel:disabled { color: #505050; }"));
        // The label is kIconWidth−4 wide, and eliding at kIconWidth−6 leaves a little spare room.
        lbl->setText(QFontMetrics(f).elidedText(caption, Qt::ElideRight, kIconWidth - 6));
        icon->setToolTip(caption);
        icon->setAccessibleName(caption);
        // A tag of 0 gives a disabled icon.
        icon->setEnabled(tag != 0);
        // A child created under a parent that is already visible stays hidden until it is shown.
        icon->show();
    } catch (const std::exception& e) {
        ShowMessageDialog(QString::fromLocal8Bit(e.what()), QString(), DIALOG_ERROR);
    }
    return icon;
}

// Returns 0 without the vehicle-kind scroll content. Otherwise the old icons are removed and one
// icon is built per entry of kTypeCarRows, numbered from 0. The return value is the fixed count,
// even when an icon could not be built.
int ShowTypeCarIcons(uint32_t groupsPresent, const QString& folder, velstra::CZV_Dict* dict)
{
    QWidget* content = ScrollContent("panelTypeCarScroll");
    if (!content)
        return 0;
    for (int n = 0;; ++n) {
        QWidget* old = MainForm()->findChild<QWidget*>(QStringLiteral("typeCarIcon%1").arg(n));
        if (!old)
            break;
        // Deleted at once, which also frees the icon's children.
        delete old;
    }
    int n = 0;
    for (const TypeCarRow& row : kTypeCarRows) {
        QString caption;
        // NoDictText is used when there is no dictionary, or when GetText reports failure and
        // leaves the caption empty.
        if (!dict || (dict->GetText(1, row.dictId, caption) < 0 && caption.isEmpty()))
            caption = velstra::CZV_Dict::NoDictText(row.dictId);
        const QString picture = folder + QLatin1Char('/') + QStringLiteral("_CarTyp%1.jpg").arg(n);
        // The tag is the kind's mask cut to the groups present. For example, with groupsPresent
        // 0x00C, row 0x006 gives 0x004 (enabled) and row 0x030 gives 0 (disabled).
        CreateMenuIcon(ICON_TYPE_CAR, content, n, caption, picture, row.mask & groupsPresent);
        ++n;
    }
    ArrangeTypeCarIcons(kTypeCarIconCount);
    return kTypeCarIconCount;
}

// Numbers advance only for icons that were built, so a failed item leaves no gap in the names.
// Existing manufacturer icons are not removed here, and the icons are not arranged here;
// ArrangeManufIcons places them.
int ShowManufIcons(const TSelectionListModel& manufacturers, const QString& folder)
{
    QWidget* content = ScrollContent("panelManufScroll");
    if (!content)
        return 0;
    int count = 0;
    for (const TSelectionItem& m : manufacturers.Items()) {
        // A logo that is not one plain file name shows no picture.
        const QString picture =
            m.Picture.isEmpty() ? QString() : folder + QLatin1Char('/') + m.Picture + QStringLiteral(".jpg");
        // The model's Key is the icon's tag, so a Key of 0 gives a disabled icon.
        if (CreateMenuIcon(ICON_MANUF, content, count, m.Text, picture, m.Key))
            ++count;
    }
    return count;
}

void ArrangeManufIcons(int count)
{
    // Passes 0 as the column limit, where the vehicle-kind grid passes kTypeCarMaxColumns.
    Arrange("panelManufScroll", "manufIcon", count, 0);
}

void ArrangeTypeCarIcons(int count)
{
    Arrange("panelTypeCarScroll", "typeCarIcon", count, kTypeCarMaxColumns);
}

void DeleteManufIcons()
{
    QWidget* form = MainForm();
    if (!form)
        return;
    for (int n = 0;; ++n) {
        QWidget* icon = form->findChild<QWidget*>(QStringLiteral("manufIcon%1").arg(n));
        if (!icon)
            break;
        // Deleted later: the click that asked for this may come from an icon.
        icon->hide();
        // Clearing the name at once lets the next number be found by this loop, and keeps later
        // lookups by name from seeing an icon that is waiting for deletion.
        icon->setObjectName(QString());
        icon->deleteLater();
    }
}

// Does nothing when sender is not inside an icon.
void SetIconBackground(QWidget* sender, bool hover)
{
    if (!HasMainForm())
        return;
    if (QWidget* bg = ChildWithTag(IconOf(sender), kIconTagBackground))
        bg->setStyleSheet(QLatin1String(hover ? kBgHover : kBgNormal));
}

// Returns the whole caption, not the elided text on the label.
QString GetIconText(QWidget* sender)
{
    if (!HasMainForm())
        return {};
    QWidget* lbl = ChildWithTag(IconOf(sender), kIconTagCaption);
    return lbl ? lbl->property("fullText").toString() : QString();
}

uint32_t GetIconTag(QWidget* sender)
{
    QWidget* icon = HasMainForm() ? IconOf(sender) : nullptr;
    // A value of 0 both when sender is not inside an icon and for a disabled icon.
    return icon ? icon->property("Tag").toUInt() : 0u;
}

// Returns the picture as it was scaled when the icon was built, with its device pixel ratio, or a
// null pixmap when no picture was set.
QPixmap GetIconBitmap(QWidget* sender)
{
    if (!HasMainForm())
        return {};
    auto* img = qobject_cast<QLabel*>(ChildWithTag(IconOf(sender), kIconTagPicture));
    return img ? img->pixmap() : QPixmap();
}

void ShowHistoryList(const velstra::TDConfiguration& config)
{
    QWidget* form = MainForm();
    if (!form)
        return;
    auto* panel = form->findChild<QWidget*>(QStringLiteral("panelManufHistory"));
    auto* box = form->findChild<QComboBox*>(QStringLiteral("cbHistory"));
    if (!panel || !box)
        return;
    // Hidden first, so the strip stays hidden when there is no history or no rebuild happens.
    panel->hide();
    if (!config.HasHistory())
        return;
    box->clear();
    box->addItems(config.History);
    box->setCurrentIndex(0);
    panel->show();
}

} // namespace pivotra
