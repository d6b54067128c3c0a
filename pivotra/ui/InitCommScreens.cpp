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
#include <QLabel>
#include <QLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QPushButton>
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

// The parameter screen: on a new screen the rows are built from the record's
// items (attributes applied to their rows); every later record of the screen
// takes the rows' answers back; Back answers every record of the screen as
// left. Live values, tabs, statistics and the log build on this.
int TfrmInitComm::Display_parameters_grafic()
{
    te_TA& r = *Record;
    if (r.ScreenFlags & SCREEN_FLAG_NEW_SCREEN) {
        ResetParamPage();
        ClearParamRows(Rows);
        ShowPage(IC_PAGE_PARAM);
        findChild<QWidget*>(QStringLiteral("paramButtons"))->setVisible((ProcedureOptions & OPTION_LOGGING) != 0);
        findChild<QWidget*>(QStringLiteral("btnLog"))->setEnabled(true);
        int rowIndex = 0;
        const int count = r.UsedItems();
        for (int i = 0; i < count; ++i) {
            const te_TA_item& it = r.Items[static_cast<size_t>(i)];
            if (it.Code == 0)
                break;
            if (!(it.Flags & FLAG_PRESENT))
                continue;
            QString text;
            if (static_cast<uint32_t>(it.Code) == ATTR_LABEL) {
                text = it.TextString();
            } else if (it.NameId != 0 && Config && Config->Dict) {
                if (Config->Dict->GetText(ModuleSerialNumber, it.NameId, text) < 0 &&
                    (it.Code == ITEM_FAULT_CODE || static_cast<uint32_t>(it.Code) == ATTR_NAME_APPEND))
                    text.clear();
            }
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
            row->show();
            row->SetAttribute(it.Code, text);
            if (it.UnitId != 0) {
                QString unit;
                if (Config && Config->Dict)
                    Config->Dict->GetText(ModuleSerialNumber, it.UnitId, unit);
                row->SetUnit(unit);
            }
            ++rowIndex;
        }
        if (!Rows.empty())
            Rows.front()->RestackRows(0);
        Key = 0;
        ApplyParamFont(0);
    }
    r.Result = RESULT_NOTHING_YET;
    auto* pause = findChild<QPushButton*>(QStringLiteral("btnParamPause"));
    if (!(r.ScreenFlags & SCREEN_FLAG_NEW_SCREEN) && !(pause && pause->isChecked())) {
        // The rows' answers: their flags (keys, entries), and the value text
        // where a row returns one, within the item's field.
        const int count = r.UsedItems();
        bool valueArrived = false;
        for (const TOviraParam* row : Rows)
            if (row->ItemIndex >= 0 && row->ItemIndex < count &&
                (r.Items[static_cast<size_t>(row->ItemIndex)].Flags & (FLAG_PRESENT | FLAG_NEW_VALUE)) ==
                    (FLAG_PRESENT | FLAG_NEW_VALUE))
                valueArrived = true;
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
                it.SetTextString(row->ValueText());
        }
    }
    if (Key == KEY_BACK) {
        r.Answer = ANSWER_CONFIRMED;
        r.Result = RESULT_ANSWERED;
    }
    return 0;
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
    Key = KEY_BACK;
}

} // namespace pivotra
