// The session window's small tools: the progress of the dictionary load.
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/PageTools.h"
#include "pivella/StarterLink.h"
#include "pivella/ui/Form2.h"
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

namespace pivella {

void TForm2::tmrLoadTimer()
{
    IStarterLink* link = Setup.link;
    if (!link)
        return;
    const int p = int(link->GetProgress());
    AdvProgressBar1->setValue(std::clamp(p, 0, 100));
    if (!Setup.dict)
        return;
    const int percent = DictLoadPercent(p, Setup.dict->Named.load(), Setup.dict->Attempted.load());
    if (percent < 0)
        return;
    StaticText1->setText(GetLangText(160) + QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)"));
}

} // namespace pivella
