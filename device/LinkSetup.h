#pragma once
// The set-up a starter runs once before its first device session, shared by
// the main window, the loadmenu tool and the tests: an optional other suite
// folder, the settings, the dictionaries' cache folder and extensions, and the
// link of the configured kind (created, not started).
#include <QString>

namespace velstra {

class TDCommunication;
class TDConfiguration;

struct SessionSetup {
    QString suiteDir;     // empty: the suite's own folder
    QString connection;   // empty: the settings' connection; else "TCPIP", "USB" or "BT"
    QString host;         // empty: the settings' device address
    QString tcpPort;      // empty: the command layer's default port
};

// Points the configuration's own files (Belvane.ini, the menu cache, the
// dictionary cache) at another suite folder and makes the folders. False when
// the folder cannot be made.
bool UseSuiteDir(TDConfiguration& config, const QString& dir);

// LoadSettings; the dictionaries' cache folder (DictCacheDir with its
// delimiter) and extensions ext and ext2; then the link by the connection
// kind: exactly "USB" createUSB, exactly "BT" createBT, anything else
// createTCPIP. The overrides of `setup` replace the settings' values for
// this run (TDConfiguration::LinkOverride: never written back). False only
// when the suite folder cannot be used.
bool SetUpSession(TDConfiguration& config, TDCommunication& comm, const SessionSetup& setup = {});

} // namespace velstra
