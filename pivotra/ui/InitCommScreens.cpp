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

namespace {

const QString kCategory = QStringLiteral("UNIT_INIT_COMM");

} // namespace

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

// The caption text of an item: the leading-label attribute carries its text
// in the item; a fault row or an appended name without a dictionary text
// stays empty instead of showing the dictionary's error marker.
QString TfrmInitComm::ParamItemText(const te_TA_item& it) const
{
    if (static_cast<uint32_t>(it.Code) == ATTR_LABEL)
        return it.TextString();
    QString text;
    if (it.NameId == 0 || !Config || !Config->Dict)
        return text;
    if (Config->Dict->GetText(ModuleSerialNumber, it.NameId, text) < 0 &&
        (it.Code == ITEM_FAULT_CODE || static_cast<uint32_t>(it.Code) == ATTR_NAME_APPEND))
        text.clear();
    return text;
}

// The value text of an item: its dictionary text when it names one, else
// the text field.
QString TfrmInitComm::ParamValueText(const te_TA_item& it) const
{
    if (it.ValueId != 0)
        return ModuleText(it.ValueId);
    return it.TextString();
}

// The parameter screen. A new screen builds one row per row item (attribute
// items go to the row of the same item number); every later record of the
// screen brings values, which the rows show and count, and takes the rows'
// answers back. With the parameter tabs (display flags 0x4 or 0x8) the rows
// keep statistics and mini graphs, the first 32 rows are shown and the rest
// wait in the selection list, and the panels show the first nine shown
// value rows. Back answers every further record of the screen as left.
int TfrmInitComm::Display_parameters_grafic()
{
    te_TA& r = *Record;
    const int count = r.UsedItems();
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
        QWidget* content = ctl.list ? ctl.list->widget() : nullptr;
        if (content)
            content->setUpdatesEnabled(false);
        ResetParamPage();
        ClearParamRows(Rows);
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

        int rowIndex = 0;
        for (int i = 0; i < count; ++i) {
            te_TA_item& it = r.Items[static_cast<size_t>(i)];
            if (it.Code == 0)
                break;
            if (!(it.Flags & FLAG_PRESENT))
                continue;
            const QString text = ParamItemText(it);
            if (it.IsAttribute()) {
                TOviraParam* row = nullptr;
                for (TOviraParam* candidate : Rows)
                    if (candidate->Number() == it.Number) {
                        row = candidate;
                        break;
                    }
                if (!row) {
                    velstra::WriteLog(velstra::LOG_ERROR, kCategory, "Units/UnitInitComm",
                                      "TfrmInitComm::Display_parameters_grafic", __LINE__,
                                      QStringLiteral("DPG: Error, not found Object with number ") +
                                          QString::number(it.Number));
                    continue;
                }
                row->SetAttribute(it.Code, text);
                continue;
            }
            TOviraParam* row = AddParamRow(rowIndex, Rows, it.Code, it.Number);
            if (!row)
                break;
            row->ItemIndex = i;
            if (tabs) {
                row->EnableGraph(true);
                if (rowIndex < kShownParamRows) {
                    row->show();
                    it.Flags |= FLAG_SHOWN;
                } else {
                    row->hide();
                    it.Flags &= static_cast<uint16_t>(~FLAG_SHOWN);
                }
            } else {
                row->show();
            }
            row->SetAttribute(it.Code, text);
            if (it.UnitId != 0)
                row->SetUnit(ModuleText(it.UnitId));
            ++rowIndex;
        }
        if (!Rows.empty())
            Rows.front()->RestackRows(0);
        Key = 0;
        ApplyParamFont(0);
        if (content)
            content->setUpdatesEnabled(true);
        r.Result = RESULT_NOTHING_YET;
        return 0;
    }

    // ---- a further record of the same screen ----
    const bool paused = pause && pause->isChecked();
    bool valueArrived = false;
    if (!paused) {
        for (TOviraParam* row : Rows) {
            if (row->ItemIndex < 0 || row->ItemIndex >= count)
                continue;
            te_TA_item& it = r.Items[static_cast<size_t>(row->ItemIndex)];
            if (row->Analysed() && logStart && !logStart->isEnabled())
                logStart->setEnabled(true);
            if (it.Flags & FLAG_TEXTS_CHANGED) {
                row->SetAttribute(it.Code, ParamItemText(it));
                row->SetUnit(it.UnitId != 0 ? ModuleText(it.UnitId) : QString());
                row->ResetStatistics();
                it.Flags = static_cast<uint16_t>((it.Flags & ~FLAG_TEXTS_CHANGED) | FLAG_NEW_VALUE);
            }
            if ((it.Flags & (FLAG_NEW_VALUE | FLAG_PRESENT)) == (FLAG_NEW_VALUE | FLAG_PRESENT)) {
                valueArrived = true;
                row->SetValue(it.Code, ParamValueText(it));
                // Further values of the same row follow as continuation items.
                uint32_t number = it.Number;
                for (int j = row->ItemIndex + 1; j < count; ++j) {
                    const te_TA_item& more = r.Items[static_cast<size_t>(j)];
                    if (static_cast<uint32_t>(more.Code) != ATTR_CONTINUATION || more.Number != number ||
                        !(more.Flags & FLAG_PRESENT))
                        break;
                    const QString t = ParamValueText(more);
                    if (t.isEmpty())
                        break;
                    row->SetValue(more.Code, t);
                    number = more.Number;
                }
            }
        }
        // An open parameter log takes the new values as one row.
        if (valueArrived)
            WriteParamLogRow();

        for (TOviraParam* row : Rows) {
            if (row->ItemIndex < 0 || row->ItemIndex >= count)
                continue;
            te_TA_item& it = r.Items[static_cast<size_t>(row->ItemIndex)];
            uint16_t flags = it.Flags;
            row->UpdateFlags(flags);
            it.Flags = flags;
            if (flags & FLAG_TEXT_BACK)
                it.SetTextString(row->GetValue());
        }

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
        IdentLines.clear();
        ClearIdentHeader();
        for (TOviraParam* row : Rows) {
            const QString name = row->GetTitle(0x2);
            const QString value = row->GetValue() + row->GetUnit();
            AddIdentHeaderLine(name + QLatin1Char(' ') + value);
            IdentLines << name + QStringLiteral("\t\t\t") + value;
        }
    }

    r.Result = RESULT_NOTHING_YET;
    if (Key == KEY_BACK) {
        r.Answer = ANSWER_CONFIRMED;
        r.Result = RESULT_ANSWERED;
        if (pause)
            pause->setChecked(false);
    }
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
    for (TOviraParam* row : Rows) {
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
