/*
 * A modal dialog that chooses the probe for one channel from the probe file, or adds a new probe
 * to that file, on two stacked pages. The select page lists the file's probes; picking one fills
 * the create page's edits and shows its formula. OK copies the chosen probe into the Probe slot of
 * m_params for m_channel and accepts. Cancel, or OK with nothing chosen, clears that slot's
 * Enabled and rejects. The create page saves a probe built from its edits, reloads the list and
 * returns to the select page. Without m_params, OK and Cancel only reject.
 */
#include "zozer/ui/ProbePanel.h"
#include "platform/debuglog.h"
#include "zozer/Lang.h"
#include "zozer/Probes.h"
#include "common/ui/StoredText.h"
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace zozer {

namespace {

// The formula y = (A x + B) / C drawn as a fraction, at the screen's pixel
// ratio so it stays sharp when the display is scaled.
QPixmap FormulaPicture(const QFont& font, qreal dpr)
{
    QFont f = font;
    // The formula is drawn in a font 1.25 times the dialog's size.
    f.setPointSizeF(f.pointSizeF() * 1.25);
    const QFontMetrics fm(f);
    const QString left = QStringLiteral("y = ");
    const QString top = QStringLiteral("A \u00B7 x + B");
    const QString bottom = QStringLiteral("C");
    // The fraction bar is the numerator's width plus 8 pixels; the picture is two lines high plus
    // 8.
    const int fracWidth = fm.horizontalAdvance(top) + 8;
    const int width = fm.horizontalAdvance(left) + fracWidth + 4;
    const int height = 2 * fm.height() + 8;
    // The size is in logical pixels times the ratio; for example, 100x40 at ratio 2 is 200x80
    // device pixels.
    QPixmap pm(QSize(width, height) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(f);
    p.setPen(Qt::black);
    // The numerator ends 2 pixels above the bar at mid, and the denominator starts 2 pixels below
    // it.
    const int mid = height / 2;
    p.drawText(QRect(0, 0, fm.horizontalAdvance(left), height), Qt::AlignVCenter | Qt::AlignLeft, left);
    const int x0 = fm.horizontalAdvance(left);
    p.drawText(QRect(x0, 0, fracWidth, mid - 2), Qt::AlignHCenter | Qt::AlignBottom, top);
    p.drawLine(QPointF(x0, mid), QPointF(x0 + fracWidth, mid));
    p.drawText(QRect(x0, mid + 2, fracWidth, height - mid - 2), Qt::AlignHCenter | Qt::AlignTop, bottom);
    return pm;
}

QLineEdit* NamedEdit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QPushButton* NamedButton(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TProbePanel::TProbePanel(const QString& probeFile, QWidget* parent)
    : QDialog(parent)
    , m_probeFile(probeFile)
{
    setObjectName(QStringLiteral("ProbePanel"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setMinimumSize(376, 157);

    // Page 0 is the select page and page 1 the create page, in the order they are added below.
    m_pages = new QStackedLayout(this);

    // The select page.
    tpSelect = new QWidget(this);
    tpSelect->setObjectName(QStringLiteral("tpSelect"));
    Label1 = new QLabel(tpSelect);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbSelectProbe = new QComboBox(tpSelect);
    cbSelectProbe->setObjectName(QStringLiteral("cbSelectProbe"));
    cbSelectProbe->setMinimumContentsLength(18);
    Label1->setBuddy(cbSelectProbe);
    Label2 = new QLabel(tpSelect);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("- - -"), tpSelect);
    Label3->setObjectName(QStringLiteral("Label3"));
    // The unit comes from probe.ini: never markup.
    Label3->setTextFormat(Qt::PlainText);
    // The unit can be selected and copied but not edited.
    Label3->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btNew = NamedButton("btNew", tpSelect);
    btCancel = NamedButton("btCancel", tpSelect);
    btOK = NamedButton("btOK", tpSelect);
    {
        auto* v = new QVBoxLayout(tpSelect);
        v->addWidget(Label1);
        v->addWidget(cbSelectProbe);
        auto* formula = new QHBoxLayout;
        formula->addWidget(Label2);
        formula->addWidget(Label3, 1);
        v->addLayout(formula);
        v->addStretch(1);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(btNew);
        buttons->addStretch(1);
        buttons->addWidget(btCancel);
        buttons->addWidget(btOK);
        v->addLayout(buttons);
    }

    // The create page.
    tpCreate = new QWidget(this);
    tpCreate->setObjectName(QStringLiteral("tpCreate"));
    Image1 = new QLabel(tpCreate);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The formula picture is drawn once, at the pixel ratio the dialog has here.
    Image1->setPixmap(FormulaPicture(font(), devicePixelRatioF()));
    Image1->setAlignment(Qt::AlignCenter);
    leA = NamedEdit("leA", tpCreate);
    leB = NamedEdit("leB", tpCreate);
    leC = NamedEdit("leC", tpCreate);
    leName = NamedEdit("leName", tpCreate);
    leUnit = NamedEdit("leUnit", tpCreate);
    leNameLabel = new QLabel(tpCreate);
    leNameLabel->setObjectName(QStringLiteral("leNameLabel"));
    leNameLabel->setBuddy(leName);
    leUnitLabel = new QLabel(tpCreate);
    leUnitLabel->setObjectName(QStringLiteral("leUnitLabel"));
    leUnitLabel->setBuddy(leUnit);
    btCancelCreate = NamedButton("btCancelCreate", tpCreate);
    btCreate = NamedButton("btCreate", tpCreate);
    {
        auto* g = new QGridLayout(tpCreate);
        g->addWidget(Image1, 0, 0, 3, 1);
        const char* names[3] = {"A", "B", "C"};
        QLineEdit* coeffs[3] = {leA, leB, leC};
        // The coefficient labels are named leALabel, leBLabel and leCLabel, each a buddy of its
        // edit.
        for (int i = 0; i < 3; ++i) {
            auto* l = new QLabel(QString::fromLatin1(names[i]), tpCreate);
            l->setObjectName(QStringLiteral("le%1Label").arg(QString::fromLatin1(names[i])));
            l->setBuddy(coeffs[i]);
            g->addWidget(l, i, 1, Qt::AlignRight);
            g->addWidget(coeffs[i], i, 2);
        }
        g->addWidget(leNameLabel, 3, 0, Qt::AlignRight);
        g->addWidget(leName, 3, 1, 1, 2);
        g->addWidget(leUnitLabel, 4, 0, Qt::AlignRight);
        g->addWidget(leUnit, 4, 1, 1, 2);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(btCancelCreate);
        buttons->addWidget(btCreate);
        g->addLayout(buttons, 5, 0, 1, 3);
        // Only the edit column takes extra width when the dialog grows.
        g->setColumnStretch(2, 1);
    }

    m_pages->addWidget(tpSelect);
    m_pages->addWidget(tpCreate);

    connect(cbSelectProbe, &QComboBox::currentIndexChanged, this, [this] { cbSelectProbeChange(); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(btNew, &QPushButton::clicked, this, [this] { btNewClick(); });
    connect(btCreate, &QPushButton::clicked, this, [this] { btCreateClick(); });
    connect(btCancelCreate, &QPushButton::clicked, this, [this] { btCancelCreateClick(); });
    connect(leName, &QLineEdit::textChanged, this, [this] { UpdateCreateEnabled(); });

    // The texts and the list are in place before the first showing.
    FormShow();
    FillProbeList();
}

void TProbePanel::SetChannel(int channel)
{
    // A channel past the end becomes ChannelMax - 1 and a negative one 0, so btOKClick always
    // indexes a valid Probe slot.
    m_channel = std::clamp(channel, 0, ChannelMax - 1);
}

void TProbePanel::LoadProbes()
{
    m_probes = LoadProbeList(m_probeFile);
}

void TProbePanel::FillProbeList()
{
    {
        // Blocking stops clear() from calling cbSelectProbeChange against the old list.
        const QSignalBlocker block(cbSelectProbe);
        cbSelectProbe->clear();
    }
    Label3->clear();
    LoadProbes();
    const QSignalBlocker block(cbSelectProbe);
    for (const TCh_Probe& p : m_probes) {
        // The list stops at the first disabled entry, so combo indices match m_probes indices;
        // entries after it are never offered.
        if (!p.Enabled)
            break;
        cbSelectProbe->addItem(p.Name);
    }
    // Nothing is chosen after a refill; the blocker keeps the change handler from running.
    cbSelectProbe->setCurrentIndex(-1);
}

bool TProbePanel::SaveProbe(const TCh_Probe& probe)
{
    QString error;
    // A failed save is only logged; btCreateClick reloads the list either way.
    if (SaveProbeEntry(m_probeFile, probe, &error))
        return true;
    platform::DebugLog(QStringLiteral("Zozer: probe \"%1\" not saved in %2: %3").arg(probe.Name, m_probeFile, error));
    return false;
}

void TProbePanel::showEvent(QShowEvent* event)
{
    // Every showing returns to the select page and applies the current language's texts again.
    FormShow();
    QDialog::showEvent(event);
}

void TProbePanel::FormShow()
{
    ShowPage(false);
    leNameLabel->setText(GetLangText(46));
    leUnitLabel->setText(GetLangText(47));
    btCreate->setText(GetLangText(26));
    btCancelCreate->setText(GetLangText(27));
    Label1->setText(GetLangText(48));
    Label2->setText(GetLangText(49));
    btCancel->setText(GetLangText(29));
    btNew->setText(GetLangText(28));
    btOK->setText(GetLangText(30));
    setWindowTitle(GetLangText(55));
}

void TProbePanel::ShowPage(bool create)
{
    m_pages->setCurrentWidget(create ? tpCreate : tpSelect);
    // The default button follows the page, so Enter means OK on one page and Create on the other.
    btOK->setDefault(!create);
    btCreate->setDefault(create);
    UpdateCreateEnabled();
}

void TProbePanel::UpdateCreateEnabled()
{
    btCreate->setEnabled(ProbeNameAllowed(leName->text()));
}

void TProbePanel::cbSelectProbeChange()
{
    const int i = cbSelectProbe->currentIndex();
    // Index -1, the state after a refill, clears the formula and leaves the edits as they were.
    if (i < 0 || i >= int(m_probes.size())) {
        Label3->clear();
        return;
    }
    const TCh_Probe& p = m_probes[size_t(i)];
    m_numbersShown = true;
    // The numbers show with two decimals; one the user leaves as shown is
    // taken at its own value by a probe made from these edits.
    m_shownNumbers = {{{ProbeNumberText(p.A), p.A}, {ProbeNumberText(p.B), p.B}, {ProbeNumberText(p.C), p.C}}};
    leA->setText(m_shownNumbers[0].first);
    leB->setText(m_shownNumbers[1].first);
    leC->setText(m_shownNumbers[2].first);
    velstra::SetStoredText(leUnit, p.Unit);
    velstra::SetStoredText(leName, p.Name);
    Label3->setText(ProbeFormulaText(p));
}

void TProbePanel::btOKClick()
{
    const int i = cbSelectProbe->currentIndex();
    // With no parameter set, nothing is changed.
    if (!m_params) {
        reject();
        return;
    }
    TCh_Probe& target = m_params->Probe[size_t(m_channel)];
    // OK with nothing chosen turns the channel's probe off, as Cancel does.
    if (i < 0 || i >= int(m_probes.size())) {
        target.Enabled = 0;
        reject();
        return;
    }
    const TCh_Probe& p = m_probes[size_t(i)];
    // Each field is copied, and Enabled is set; the target's Style keeps its value.
    target.Name = p.Name;
    target.Unit = p.Unit;
    target.A = p.A;
    target.B = p.B;
    target.C = p.C;
    target.Enabled = 1;
    accept();
}

void TProbePanel::btCancelClick()
{
    if (m_params)
        m_params->Probe[size_t(m_channel)].Enabled = 0;
    reject();
}

void TProbePanel::btNewClick()
{
    ShowPage(true);
    // The name is preset to language text 0 and selected, so typing replaces it; the other edits
    // keep what the last selection put there.
    leName->setText(GetLangText(0));
    leName->setFocus();
    leName->selectAll();
}

void TProbePanel::btCreateClick()
{
    // The name is checked again before saving; a refused name only refreshes the Create button.
    if (!ProbeNameAllowed(leName->text())) {
        UpdateCreateEnabled();
        return;
    }
    auto number = [this](const QLineEdit* edit, size_t i) {
        const auto& [shown, value] = m_shownNumbers[i];
        // An edit still holding exactly its shown text gives the stored value; for example, a
        // value of 1.23456 shown as "1.23" and left unchanged stays 1.23456, while any edit is
        // parsed by PointNumber.
        return m_numbersShown && edit->text() == shown ? value : PointNumber(edit->text());
    };
    TCh_Probe p;
    p.Enabled = 1;
    p.Name = velstra::TextToStore(leName);
    p.Unit = velstra::TextToStore(leUnit);
    p.A = number(leA, 0);
    p.B = number(leB, 1);
    p.C = number(leC, 2);
    p.Style = 0;
    SaveProbe(p);
    // The list is reloaded from the file and nothing is chosen, whether or not the save succeeded.
    FillProbeList();
    ShowPage(false);
}

void TProbePanel::btCancelCreateClick()
{
    ShowPage(false);
}

} // namespace zozer
