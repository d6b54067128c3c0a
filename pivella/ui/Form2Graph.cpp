// The parameter page's graph tab in the session window: the tab reads the
// page's rows, writes the ranges chosen in its settings dialog back into
// them, runs on the page's clock and leaves the page's pauses out.
#include "common/SharedSettings.h"
#include "pivella/ParamGraph.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Params.h"
#include "pivella/ui/GraphSetForm.h"
#include "pivella/ui/GraphTab.h"

#include <QDir>
#include <QTabWidget>

namespace pivella {

void TForm2::BuildGraphTab()
{
    TParamPage& pg = *m_paramPage;
    // One settings dialog for the window's life, reused by every set-up.
    pg.graphSet = new TfrmGraphSet(this);
    pg.graph = new TGraphTab(pg.atsGraph, pg.graphSet);
    TGraphTab* tab = pg.graph;
    tab->Now = [this] { return uint32_t(m_paramPage->Now()); };
    tab->Rows = [this] {
        std::vector<TGraphRow> rows;
        rows.reserve(m_paramPage->screen.Rows.size());
        for (const TParamRow& row : m_paramPage->screen.Rows)
            rows.push_back(GraphRowOf(row));
        return rows;
    };
    tab->ApplyRange = [this](int r, const TRowRange& range) {
        std::vector<TParamRow>& rows = m_paramPage->screen.Rows;
        if (r < 0 || size_t(r) >= rows.size())
            return;
        ApplyGraphRange(rows[size_t(r)], range);
        if (size_t(r) < m_paramPage->frames.size())
            m_paramPage->frames[size_t(r)]->Sync();
    };
    pg.GraphReady = true;
    pg.GraphUpdate = [tab] { tab->GraphUpdate(); };
    pg.FreeGraph = [tab] { tab->FreeGraph(); };
}

TGraphTab* TForm2::GraphTab() const
{
    return m_paramPage ? m_paramPage->graph : nullptr;
}

void TForm2::atsGraphShow()
{
    TParamPage& pg = *m_paramPage;
    // Only the page being shown is set up.
    if (pg.AdvPageControl4->currentWidget() != pg.atsGraph)
        return;
    pg.graph->SettingsFile = QDir(Setup.suiteDir).filePath(QLatin1String(velstra::BelvaneIni::kFileName));
    // The tab enables its settings as it shows: while a way out waits they
    // are held disabled again after it.
    WhileControlsFree([&] { pg.graph->atsGraphShow(); });
}

void TForm2::CloseGraphSetup()
{
    if (m_paramPage && m_paramPage->graph)
        m_paramPage->graph->CloseSetup();
}

void TForm2::GraphPauseEnded(qint64 fromMs, qint64 toMs)
{
    if (TGraphTab* tab = GraphTab())
        tab->PauseEnded(uint32_t(fromMs), uint32_t(toMs));
}

} // namespace pivella
