/*
 * Prepares a configuration and its link for a device session. In order: an optional suite folder,
 * the run's link overrides, the settings, the dictionary cache fields, and then the link itself.
 */
#include "device/LinkSetup.h"
#include "common/comm_layer_BT.h"
#include "common/comm_layer_USB.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include <QDir>

namespace velstra {

void TDCommunication::createUSB() { setLink(std::make_unique<TCommLayerUSB>(true)); }
void TDCommunication::createBT() { setLink(std::make_unique<TCommLayerBT>(true)); }

void TDCommunication::createLink()
{
    // Without a configuration the kind is empty, and a TCP/IP link is made.
    const QString kind = m_config ? m_config->connection : QString();
    if (kind == QLatin1String("USB"))
        createUSB();
    else if (kind == QLatin1String("BT"))
        createBT();
    else
        createTCPIP();
}

bool UseSuiteDir(TDConfiguration& config, const QString& dir)
{
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return false;
    config.SetSuiteDir(QDir(dir).absolutePath());
    // The cache folder is made after SetSuiteDir, from DictCacheDir as it stands at that point.
    return QDir().mkpath(config.DictCacheDir);
}

bool SetUpSession(TDConfiguration& config, TDCommunication& comm, const SessionSetup& setup)
{
    if (!setup.suiteDir.isEmpty() && !UseSuiteDir(config, setup.suiteDir))
        return false;
    // The run's link replaces the settings' in memory only.
    config.LinkOverride = {setup.connection, setup.host, setup.tcpPort};
    config.LoadSettings();
    // These values are read only after LoadSettings has run. The delimiter is appended so that
    // CacheDir has its trailing separator.
    config.Dict->CacheDir = config.DictCacheDir + config.GetPathDelimiter();
    config.Dict->LangExt = config.ext;
    config.Dict->FallbackExt = config.ext2;
    comm.createLink();
    if (!setup.tcpPort.isEmpty())
        comm.SetTcpPort(setup.tcpPort);
    return true;
}

} // namespace velstra
