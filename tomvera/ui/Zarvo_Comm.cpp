/*
 * Runs the device download dialog as the view of a TDeviceDownload machine. Its buttons start
 * listing or downloading, and a timer calls Tick every kTickMs until the machine is idle or
 * waiting for the user. The machine reports back through the view methods at the end: status,
 * progress, boxes, overwrite questions, the received list and the end of an operation. Every
 * button handler returns at once while the machine is busy. m_listUsable, m_selectState and the
 * model's checked rows decide which controls are enabled; SetRunning locks them during an
 * operation and restores them from that state afterwards.
 */
#include "tomvera/ui/Zarvo_Comm.h"
#include "tomvera/FileList.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Overwrite_GUI.h"
#include "common/ui/DialogSeam.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tomvera {

namespace {

// Device type for which SetCaptions leaves Label2 empty and hidden.
constexpr int kEditionDevice = 263;

// The two tick glyphs of the select-all button, showing the state of the
// lines: 0 an empty box (the select state: nothing selected yet), 1 a ticked
// box (the clear state: every line selected).
QIcon TickGlyph(int index)
{
    // Drawn at run time: a grey 12-pixel box on a transparent 16-by-16 ground, with a green tick
    // added only for index 1.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 12, 12));
    if (index == 1) {
        p.setPen(QPen(QColor(0x10, 0x80, 0x10), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12.5, 4)}));
    }
    return QIcon(pm);
}

QString WithSlash(const QString& folder)
{
    // Appends a slash unless the folder is empty or already ends in one: "a/b" becomes "a/b/", and
    // "" stays "".
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

TForm3::TForm3(QWidget* parent, DownloadSetup setup) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Copied before setup is moved into the machine.
    m_suiteFolder = setup.suiteFolder;
    // The dialog itself is the machine's view, so the machine calls back into the methods below.
    m_machine = std::make_unique<TDeviceDownload>(static_cast<IDownloadView&>(*this), std::move(setup));
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrDownload"));
    // Not started here; the list and download buttons start it.
    m_timer->setInterval(TDeviceDownload::kTickMs);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });

    lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    cbType = new QComboBox(this);
    cbType->setObjectName(QStringLiteral("cbType"));
    // The item index is the folder choice passed to the machine and compared with DevFolderZozer
    // in LocalFolder.
    cbType->addItems({QStringLiteral("Archive"), QStringLiteral("Zozer"), QStringLiteral("EOBD")});
    cbType->setMinimumWidth(120);
    lblFolder->setBuddy(cbType);
    BitBtn1_Check = new QPushButton(this);
    BitBtn1_Check->setObjectName(QStringLiteral("BitBtn1_Check"));
    BitBtn1_Check->setAutoDefault(false);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    m_model = new DeviceFileModel(this);
    CheckListBox1 = new QListView(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setModel(m_model);
    CheckListBox1->setMinimumSize(460, 220);
    CheckListBox1->setUniformItemSizes(true);
    BitBtn1_SelAll = new QPushButton(this);
    BitBtn1_SelAll->setObjectName(QStringLiteral("BitBtn1_SelAll"));
    BitBtn1_SelAll->setAutoDefault(false);
    CheckBox1_Del = new QCheckBox(this);
    CheckBox1_Del->setObjectName(QStringLiteral("CheckBox1_Del"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    BitBtn2_Up = new QPushButton(this);
    BitBtn2_Up->setObjectName(QStringLiteral("BitBtn2_Up"));
    BitBtn2_Up->setDefault(true);
    BitBtn3_Close = new QPushButton(this);
    BitBtn3_Close->setObjectName(QStringLiteral("BitBtn3_Close"));
    BitBtn3_Close->setAutoDefault(false);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto* top = new QHBoxLayout;
    top->addWidget(lblFolder);
    top->addWidget(cbType);
    top->addSpacing(12);
    top->addWidget(BitBtn1_Check);
    top->addStretch(1);

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(CheckBox1_Del);
    listRow->addStretch(1);
    listRow->addWidget(BitBtn1_SelAll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2_Up);
    buttons->addWidget(BitBtn3_Close);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 10, 10, 4);
    body->addLayout(top);
    body->addSpacing(6);
    body->addWidget(Label1);
    body->addWidget(CheckListBox1, 1);
    body->addLayout(listRow);
    body->addWidget(ProgressBar1);
    body->addWidget(Label2);
    body->addSpacing(4);
    body->addLayout(buttons);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addLayout(body, 1);
    main->addWidget(StatusBar1);
    setMinimumSize(600, 440);
    resize(600, 480);

    // activated fires only on a user's choice, so SetFolderChoice does not clear the list.
    connect(cbType, &QComboBox::activated, this, [this] { cbTypeChange(); });
    connect(BitBtn1_Check, &QPushButton::clicked, this, [this] { BitBtn1_CheckClick(); });
    connect(BitBtn2_Up, &QPushButton::clicked, this, [this] { BitBtn2_UpClick(); });
    connect(BitBtn1_SelAll, &QPushButton::clicked, this, [this] { bb2_SelAllClick(); });
    connect(BitBtn3_Close, &QPushButton::clicked, this, [this] { BitBtn3_CloseClick(); });
    // Any check change in the model re-evaluates whether a download can start.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { CheckListBox1Click(); });
    SetCaptions();
}

TForm3::~TForm3()
{
    // The timer is stopped and an open overwrite dialog deleted before the machine is released,
    // because Tick and the overwrite callback both use the machine.
    m_timer->stop();
    if (m_overwrite)
        delete m_overwrite.data();
    m_machine.reset();
}

void TForm3::SetSuiteFolder(const QString& folder)
{
    m_suiteFolder = WithSlash(folder);
    m_machine->SetSuiteFolder(m_suiteFolder);
}

void TForm3::SetLocalFolders(const QString& archiveFolder, const QString& zozerFolder)
{
    m_archiveFolder = archiveFolder;
    m_zozerFolder = zozerFolder;
}

void TForm3::SetFolderChoice(int index)
{
    // Out-of-range indices are clamped: 5 picks EOBD, and -1 picks Archive.
    cbType->setCurrentIndex(std::clamp(index, 0, 2));
}

QString TForm3::LocalFolder() const
{
    // Every choice but the Zozer one, EOBD included, uses the archive folder.
    return cbType->currentIndex() == DevFolderZozer ? m_zozerFolder : m_archiveFolder;
}

void TForm3::SetCaptions()
{
    setWindowTitle(GetLangText(51));
    lblFolder->setText(GetLangText(40));
    BitBtn1_Check->setText(GetLangText(138));
    BitBtn2_Up->setText(GetLangText(139));
    BitBtn3_Close->setText(GetLangText(140));
    // Room for the whole caption in either language.
    for (QPushButton* b : {BitBtn1_Check, BitBtn2_Up, BitBtn3_Close})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QString(b->text()).remove(QLatin1Char('&'))) + 32);
    CheckBox1_Del->setText(GetLangText(42));
    Label1->setText(GetLangText(43));
    Label2->setText(m_deviceType == kEditionDevice ? QString() : GetLangText(44));
    Label2->setVisible(!Label2->text().isEmpty());
    ShowSelAllState();
}

void TForm3::ShowSelAllState()
{
    // Select state shows the empty box (glyph 0) with text 136; clear state shows the ticked box
    // (1) with text 137. The glyph index is also kept as the imageIndex property.
    const int glyph = m_selectState ? 0 : 1;
    BitBtn1_SelAll->setText(GetLangText(m_selectState ? 136 : 137));
    BitBtn1_SelAll->setIcon(TickGlyph(glyph));
    BitBtn1_SelAll->setProperty("imageIndex", glyph);
}

// ---- handlers ----

void TForm3::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TForm3::FormShow()
{
    // Each show starts with zero progress, an empty list and deletion unchecked. It keeps the
    // machine's running state, so a dialog reopened during an operation stays locked.
    ProgressBar1->setValue(0);
    ResetList();
    CheckBox1_Del->setChecked(false);
    StatusBar1->clearMessage();
    SetCaptions();
    SetRunning(m_machine->Busy());
}

void TForm3::ResetList()
{
    m_model->Clear();
    // Until a list arrives, neither the list nor its two buttons can be used.
    m_listUsable = false;
    CheckListBox1->setEnabled(false);
    BitBtn2_Up->setEnabled(false);
    BitBtn1_SelAll->setEnabled(false);
    // A list filled anew has nothing checked: the toggle's first click checks.
    m_selectState = true;
    ShowSelAllState();
}

void TForm3::cbTypeChange()
{
    ProgressBar1->setValue(0);
    ResetList();
    CheckBox1_Del->setChecked(false);
    StatusBar1->clearMessage();
}

void TForm3::BitBtn1_CheckClick()
{
    // Ignored while busy, so only one operation runs at a time.
    if (m_machine->Busy())
        return;
    SetRunning(true);
    m_timer->start();
    m_machine->StartList(cbType->currentIndex());
}

void TForm3::BitBtn2_UpClick()
{
    if (m_machine->Busy())
        return;
    std::vector<DeviceFileEntry> files;
    // The checked entries are copied out of the model, so the machine gets its own list.
    for (int row : m_model->CheckedRows())
        files.push_back(m_model->Files()[row]);
    SetRunning(true);
    m_timer->start();
    // The folder choice, local folder and delete flag are taken at the moment of the click.
    m_machine->StartDownload(cbType->currentIndex(), LocalFolder(),
                             ViewsOfFolder(LocalFolder(), m_archiveFolder, m_zozerFolder), std::move(files),
                             CheckBox1_Del->isChecked());
}

void TForm3::bb2_SelAllClick()
{
    if (m_machine->Busy())
        return;
    // In select state all rows get checked, in clear state all get unchecked, and then the state
    // flips. The first click on a fresh list checks every row and shows the ticked glyph.
    m_model->SetAllChecked(m_selectState);
    m_selectState = !m_selectState;
    ShowSelAllState();
    // Re-evaluates the download button at once.
    CheckListBox1Click();
}

void TForm3::CheckListBox1Click()
{
    if (m_machine->Busy())
        return;
    // Download needs a received, non-empty list and at least one checked row.
    BitBtn2_Up->setEnabled(m_listUsable && m_model->CheckedCount() > 0);
}

void TForm3::BitBtn3_CloseClick()
{
    if (m_machine->Busy())
        return;
    ResetList();
    QDialog::done(QDialog::Rejected);
}

void TForm3::FormClose()
{
    m_model->Clear();
    m_listUsable = false;
    BitBtn2_Up->setEnabled(false);
}

// Escape goes through the close button's handler, so it too is refused while busy.
void TForm3::reject()
{
    BitBtn3_CloseClick();
}

void TForm3::closeEvent(QCloseEvent* event)
{
    // The close box is ignored while an operation runs.
    if (m_machine->Busy()) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

// ---- the running operation ----

void TForm3::SetRunning(bool running)
{
    // These four stay locked for the whole run. Afterwards the list controls follow m_listUsable
    // and the checked rows again.
    for (QWidget* w : std::initializer_list<QWidget*>{cbType, BitBtn1_Check, CheckBox1_Del, BitBtn3_Close})
        w->setEnabled(!running);
    if (running) {
        CheckListBox1->setEnabled(false);
        BitBtn2_Up->setEnabled(false);
        BitBtn1_SelAll->setEnabled(false);
    } else {
        CheckListBox1->setEnabled(m_listUsable);
        BitBtn1_SelAll->setEnabled(m_listUsable);
        BitBtn2_Up->setEnabled(m_listUsable && m_model->CheckedCount() > 0);
    }
}

void TForm3::Tick()
{
    m_machine->Tick();
    // Stops when the machine is idle or waits for an answer; ResumeTimer restarts it after the
    // answer.
    if (!m_machine->Busy() || m_machine->WaitingForUser())
        m_timer->stop();
}

void TForm3::ResumeTimer()
{
    // Restarts only if an operation is still running and not waiting again.
    if (m_machine->Busy() && !m_machine->WaitingForUser())
        m_timer->start();
}

void TForm3::SetStatus(const QString& text)
{
    StatusBar1->showMessage(text);
}

void TForm3::SetProgress(int percent)
{
    ProgressBar1->setValue(percent);
}

void TForm3::ShowBox(const QString& text, const QString& caption, bool error)
{
    // Stopped so no Tick runs while the box is open. The box's callback, bound to this dialog,
    // lets the machine continue.
    m_timer->stop();
    velstra::TMessageBoxSpec spec;
    spec.text = text;
    spec.caption = caption;
    spec.icon = error ? QMessageBox::Critical : QMessageBox::Information;
    spec.objectName = QStringLiteral("boxDownload");
    velstra::ShowMessageBox(this, spec, [this](int) {
        m_machine->Continue();
        ResumeTimer();
    }, this);
}

void TForm3::AskOverwrite(const QDateTime& when, const QString& name)
{
    m_timer->stop();
    auto* dlg = new TfrmOverwrite(this, when, name);
    m_overwrite = dlg;
    // The chosen name is read before the dialog is scheduled for deletion; the machine gets it
    // together with whether the dialog was accepted.
    velstra::ShowDialog(dlg, [this, dlg](int result) {
        const QString chosen = dlg->FileName();
        dlg->deleteLater();
        m_machine->AnswerOverwrite(result == QDialog::Accepted, chosen);
        ResumeTimer();
    }, this);
}

void TForm3::ListCleared()
{
    ResetList();
}

void TForm3::ListReceived(std::vector<DeviceFileEntry> files)
{
    // An empty list shows the model's empty text and stays unusable.
    if (files.empty()) {
        m_model->SetEmptyText(GetLangText(41));
        m_listUsable = false;
    } else {
        m_model->SetFiles(std::move(files));
        m_listUsable = true;
    }
}

void TForm3::OperationEnded(bool closeDialog)
{
    m_timer->stop();
    SetRunning(false);
    // Closing goes through the close handler, which does nothing while the machine still reports
    // busy.
    if (closeDialog)
        BitBtn3_CloseClick();
}

} // namespace tomvera
