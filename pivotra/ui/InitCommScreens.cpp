// The session window's display part: every display record the worker posts
// is shown here and answered in the same record (text, question and
// continue screens, the automatic menu, the parameter screen).
#include "common/Common_utils.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "pivotra/Lang.h"
#include "pivotra/OviraParamModel.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/InitCommView.h"
#include "pivotra/ui/ParamRowList.h"
#include "pivotra/ui/ParamTabs.h"
#include <QLabel>
#include <QLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextEdit>

namespace pivotra {

int TfrmInitComm::DisplayAutomatRecord()
{
    ++DisplayCount;
    // A new screen ends the parameter log: its rows are about to go.
    if (Record->ScreenFlags & SCREEN_FLAG_NEW_SCREEN)
        StopParamLog();
    Record->Result = RESULT_NOTHING_YET;
    switch (Record->ScreenKind) {
    case SCREEN_MESSAGE:
    case SCREEN_QUESTION:
    case SCREEN_NOTICE:
    case SCREEN_CONTINUE:
    case SCREEN_FINAL:
        DisplayTextScreen();
        break;
    case SCREEN_PARAMETERS:
        Display_parameters_grafic();
        break;
    case SCREEN_AUTOMATIC_MENU:
        DisplayAutomatMenu();
        break;
    default:
        Record->Answer = ANSWER_CONFIRMED;
        Record->Result = RESULT_ANSWERED;
        break;
    }
    return 0;
}

void TfrmInitComm::DisplayTextScreen()
{
    te_TA& r = *Record;
    if (r.ScreenFlags & SCREEN_FLAG_NEW_SCREEN) {
        ShowPage(IC_PAGE_DIALOG);
        findChild<QWidget*>(QStringLiteral("btnLog"))->setEnabled(false);
        auto* memo = findChild<QTextEdit*>(QStringLiteral("memoDialog"));
        if (r.ScreenKind != SCREEN_NOTICE) {
            QStringList lines;
            const int n = r.UsedItems();
            for (int i = 0; i < n; ++i) {
                const te_TA_item& it = r.Items[static_cast<size_t>(i)];
                if (it.Code == 0)
                    break;
                if (it.Code == ITEM_TEXT_LINE)
                    lines << ModuleText(it.NameId).replace(QLatin1Char('~'), QLatin1Char('\n'));
            }
            memo->setPlainText(lines.join(QLatin1Char('\n')));
            QTextCursor c(memo->document());
            c.select(QTextCursor::Document);
            QTextBlockFormat centred;
            centred.setAlignment(Qt::AlignHCenter);
            c.mergeBlockFormat(centred);
        }
        const TextScreenButtons b = TextScreenLayout(r.ScreenKind);
        auto* back = findChild<QPushButton*>(QStringLiteral("btnDialogBack"));
        auto* ok = findChild<QPushButton*>(QStringLiteral("btnDialogOK"));
        back->setVisible(b.backVisible);
        if (b.backText)
            back->setText(GetLangText(b.backText));
        ok->setVisible(b.okVisible);
        if (b.okDictText) {
            QString t;
            if (r.UsedItems() > 0 && r.Items[0].NameId != 0 && Config && Config->Dict)
                Config->Dict->GetText(1, 23, t);
            t.replace(QLatin1Char('&'), QLatin1String("&&"));
            ok->setText(t);
        } else if (b.okText) {
            ok->setText(GetLangText(b.okText));
        }
        QWidget* dialog = findChild<QWidget*>(QStringLiteral("dialog"));
        if (b.fillPage) {
            dialog->setMinimumSize(0, 0);
            dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            dialog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            if (auto* grid = dialog->parentWidget()->layout())
                grid->setAlignment(dialog, Qt::Alignment());
        } else {
            dialog->setFixedSize(403, 287);
            if (auto* grid = dialog->parentWidget()->layout())
                grid->setAlignment(dialog, Qt::AlignCenter);
        }
        Key = 0;
    }
    AnswerTextScreen(r, Key);
}

void TfrmInitComm::DisplayAutomatMenu()
{
    te_TA& r = *Record;
    if (r.ScreenFlags & SCREEN_FLAG_NEW_SCREEN) {
        ShowPage(IC_PAGE_AMENU);
        ClearAutoMenuButtons();
        findChild<QWidget*>(QStringLiteral("btnLog"))->setEnabled(false);
        int n = 0;
        const int count = r.UsedItems();
        for (int i = 0; i < count; ++i) {
            const te_TA_item& it = r.Items[static_cast<size_t>(i)];
            if (it.Code == 0)
                break;
            if (!(it.Flags & FLAG_PRESENT))
                continue;
            AddAutoMenuButton(n, ModuleText(it.NameId), static_cast<int>(it.Number));
            ++n;
        }
        Key = 0;
    }
    if (AnswerAutomaticMenu(r, Key))
        ClearAutoMenuButtons();
}

// The parameter screen. The record walk is the screen's (TParamScreen); the
// window resets its page for a new screen, shows the rows through the row
// list, and feeds the log, the panels, the graph and the identification
// from the rows. With the parameter tabs (display flags 0x4 or 0x8) the rows
// keep statistics and mini graphs, the first 32 rows are shown and the rest
// wait in the selection list. Back answers every further record of the
// screen as left.
int TfrmInitComm::Display_parameters_grafic()
{
    te_TA& r = *Record;
    const bool tabs = (ProcedureOptions & (OPTION_LOGGING | OPTION_PARAM_LIST)) != 0;
    const ParamPageControls& ctl = ParamControls();
    QPushButton* pause = ctl.pause;
    QWidget* logStart = ctl.logStart;

    if (DisplayCount < 2) {
        HideParamTabs();
        GraphSetUp = false;
    }

    if (r.ScreenFlags & SCREEN_FLAG_NEW_SCREEN) {
        GraphSetUp = false;
        ResetParamPage();
        ClearParamRows();
        // The panels of an earlier screen never show this one's values.
        for (TOviraParam2* panel : Panels)
            if (panel) {
                panel->SetCaption(QString());
                panel->SetResult(QString());
                panel->SetUnit(QString());
            }
        ShowPage(IC_PAGE_PARAM);
        if (ctl.logBar)
            ctl.logBar->setVisible((ProcedureOptions & OPTION_LOGGING) != 0);
        if (ctl.headerLog)
            ctl.headerLog->setEnabled(true);
        if (tabs) {
            ShowParamTabs();
            if (logStart)
                logStart->setEnabled(false);
        } else {
            HideParamTabs();
            if (ctl.tabs)
                ctl.tabs->setCurrentIndex(0);
        }
        Screen.Build(r, tabs);
        if (m_rowList)
            m_rowList->SetRows(Screen.Rows);
        Key = 0;
        ApplyParamFont(0);
        r.Result = RESULT_NOTHING_YET;
        return 0;
    }

    // ---- a further record of the same screen ----
    const bool paused = pause && pause->isChecked();
    bool valueArrived = false;
    if (!paused) {
        if (logStart && !logStart->isEnabled() && Screen.AnyAnalysed())
            logStart->setEnabled(true);
        valueArrived = Screen.TakeValues(r);
        // An open parameter log takes the new values as one row.
        if (valueArrived)
            WriteParamLogRow();
        Screen.WriteBack(r);
        if (m_rowList)
            m_rowList->Refresh();

        if (ctl.tabs && ctl.panelsTab && ctl.tabs->currentWidget() == ctl.panelsTab)
            FillParamPanels();
        // The graph: its channels are set up from the first record after the
        // tab was opened (until that succeeds), later records feed it.
        if (ctl.tabs && ctl.graphTab && ctl.tabs->currentWidget() == ctl.graphTab && m_paramTabs) {
            if (!GraphSetUp)
                m_paramTabs->FeedGraph();
            else if (m_paramTabs->SetupGraphChannels())
                GraphSetUp = false;
        }
    }

    if (valueArrived && (ProcedureOptions & OPTION_IDENTIFICATION)) {
        QStringList header;
        Screen.IdentLines(header, IdentLines);
        ClearIdentHeader();
        for (const QString& line : header)
            AddIdentHeaderLine(line);
    }

    if (TParamScreen::Answer(r, Key) && pause)
        pause->setChecked(false);
    return 0;
}

// Panel k shows the k-th shown plain value row; the panels left over are
// emptied.
void TfrmInitComm::FillParamPanels()
{
    auto fill = [this](int k, int32_t code, const QString& name, const QString& value, const QString& unit) {
        if (k >= 0 && k < static_cast<int>(Panels.size()) && Panels[static_cast<size_t>(k)]) {
            TOviraParam2* panel = Panels[static_cast<size_t>(k)];
            panel->SetCaption(name);
            panel->SetResult(value);
            panel->SetUnit(unit);
            return 1;
        }
        return ShowParamPanel(k, code, name, value, unit);
    };
    int k = 0;
    for (const TParamRow* row : Screen.Rows) {
        if (row->ItemType() != ITEM_VALUE_ROW || !row->IsShown())
            continue;
        if (!fill(k, row->ItemType(), row->Caption(), row->GetValue(), row->GetUnit()))
            break;
        ++k;
    }
    for (; k < static_cast<int>(Panels.size()); ++k)
        fill(k, 0, QString(), QString(), QString());
}

const TfrmInitComm::ParamPageControls& TfrmInitComm::ParamControls()
{
    if (!m_paramCtlFound) {
        m_paramCtl.pause = findChild<QPushButton*>(QStringLiteral("btnParamPause"));
        m_paramCtl.logStart = findChild<QWidget*>(QStringLiteral("btnParamLog"));
        m_paramCtl.tabs = findChild<QTabWidget*>(QStringLiteral("paramTabs"));
        m_paramCtl.panelsTab = findChild<QWidget*>(QStringLiteral("tabParamPanels"));
        m_paramCtl.graphTab = findChild<QWidget*>(QStringLiteral("tabParamGraph"));
        m_paramCtl.list = findChild<QScrollArea*>(QStringLiteral("sc_paramList"));
        m_paramCtl.logBar = findChild<QWidget*>(QStringLiteral("paramLog"));
        m_paramCtl.headerLog = findChild<QWidget*>(QStringLiteral("btnLog"));
        m_paramCtlFound = true;
    }
    return m_paramCtl;
}

// ---------------------------------------------------------------- buttons

void TfrmInitComm::AmenuButtonTemplateClick(QObject* sender)
{
    if (auto* b = qobject_cast<QPushButton*>(sender))
        Key = b->property("Tag").toInt() + static_cast<int>(ANSWER_MENU_CHOICE);
}

void TfrmInitComm::btnDialogBackClick()
{
    Key = KEY_BACK;
}

void TfrmInitComm::btnDialogOKClick()
{
    Key = KEY_OK;
}

void TfrmInitComm::btnAMenuCloseClick()
{
    StopParamLog();
    if (m_paramTabs)
        m_paramTabs->FreeGraph();
    Key = KEY_BACK;
}

} // namespace pivotra
