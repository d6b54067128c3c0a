// The main window's waveform export of the live picture.
#include "zozer/ui/ExportDialogs.h"
#include "zozer/ui/MainForm.h"
#include <QFileDialog>
#include <mutex>

namespace zozer {

// Nothing is exported without the control, since it holds the live parameter set.
void TfrmMain::mnItmExportClick()
{
    if (!m_appControl)
        return;
    TZozerParam* live = m_appControl->GetParams();
    // RunExport gets two callbacks: one that builds the plan from the channels that are on, and
    // ExportLive, which writes the file (the file stamp it passes is ignored).
    RunExport(this, dlgExport, DataFolder(),
              [live] {
                  // The channels that are on decide the padding.
                  const auto on = ChannelsOn(*live, int(std::min<uint32_t>(live->ChannelCount, ChannelMax)));
                  // Only the first min(ChannelCount, ChannelMax) channels are checked; for
                  // example, three of them on gives PlanExport(on, 3).
                  return PlanExport(on, int(std::count(on.begin(), on.end(), true)));
              },
              [this](const QString& file, const std::optional<platform::FileStamp>&, const TExportPlan& plan,
                     QString* error) { return ExportLive(file, plan, error); });
}

std::shared_ptr<PelmorExport> TfrmMain::ExportLive(const QString& file, const TExportPlan& plan, QString* error)
{
    if (!m_appControl)
        return nullptr;
    const TZozerParam& live = *m_appControl->GetParams();
    auto export_ = std::make_shared<PelmorExport>();
    PelmorExport& e = *export_;
    if (!e.Create(file)) {
        *error = e.ErrorText();
        return nullptr;
    }
    // The second argument is true only when the plan has more than four records.
    e.SetSampleRate(live.SampleRate, plan.Records() > 4);
    for (int c = 0; c < ChannelMax; ++c)
        if (plan.Included[size_t(c)])
            e.AddChannel(live.Gui[size_t(c)].Caption, live.Ch[size_t(c)].RangeValue, false, live.Gui[size_t(c)].Color,
                         false);
    // Padding channels follow the real ones: no name, scale 1.0, the padding colour and the last
    // flag set.
    for (int i = 0; i < plan.Padding; ++i)
        e.AddChannel(QString(), 1.0f, false, MwfPaddingColour, true);
    // The rings are copied under the lock and written without it.
    TExportSamples samples;
    {
        // The lock is held only while the rings are copied, not while the file is written.
        std::lock_guard<std::mutex> lock(SPmutex);
        samples = CopyExportSamples(live, plan.Included);
    }
    // The steps short-circuit, so the first failure skips the rest, reports the export's error
    // text and drops the object.
    if (!e.WriteHeader() || !e.WriteData(samples, plan.Included, plan.Padding) || !e.Finish()) {
        *error = e.ErrorText();
        return nullptr;
    }
    // Finished: RunExport gives it its name.
    return export_;
}

} // namespace zozer
