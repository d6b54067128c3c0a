#pragma once
// A session window on its own, for the parameter screen's tests and
// benchmark: a configuration with the main dictionary and one module's
// dictionary built from texts in memory, and the window shown over it, kept
// open although no session runs. The caller hands records to the window
// (form->Record, DisplayAutomatRecord) as the worker would.
//
// Also what a session against the simulator needs: the unit that runs a
// script and the settings that reach it.
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/tests/session_parts.h"
#include "pivotra/ui/InitCommView.h"
#include "tools/devsim/content.h"
#include <QDir>
#include <QEvent>
#include <QObject>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace paramwindow {

using DictTexts = std::vector<std::pair<uint32_t, QString>>;

// Puts a dictionary made of `texts` into a slot, as the device's download
// would leave it.
inline void LoadDictionary(velstra::CZV_Dict& dict, int slot, uint32_t owner, const char* name, const DictTexts& texts)
{
    devsim::DictionaryContent c;
    c.name = QString::fromLatin1(name);
    c.texts = texts;
    velstra::dictionary_slot_t& s = dict.Slots[static_cast<size_t>(slot)];
    s.Image = devsim::BuildDictionaryImage(c);
    s.Entries = velstra::CZV_Dict::ResolveEntries(reinterpret_cast<const uint8_t*>(s.Image.constData()),
                                                  static_cast<size_t>(s.Image.size()));
    s.Owner = owner;
    s.Name = QByteArray(name);
    s.InUse = static_cast<uint32_t>(slot + 1);
}

// Keeps a window open that would close itself for want of a session.
class CloseBlocker : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Close)
            return false;
        e->ignore();
        return true;
    }
};

struct SessionWindow {
    std::unique_ptr<velstra::TDConfiguration> config;
    std::unique_ptr<pivotra::TfrmInitComm> form;
    CloseBlocker blocker;

    // The configuration ("main.den" in slot 0, `moduleDict` of the module
    // `serial` in slot 1) and the window over it, shown at `size`.
    void Open(uint32_t serial, const char* moduleDict, const DictTexts& moduleTexts, QSize size)
    {
        config = std::make_unique<velstra::TDConfiguration>();
        LoadDictionary(*config->Dict, 0, 1, "main.den", {{1, QStringLiteral("main")}});
        LoadDictionary(*config->Dict, 1, serial, moduleDict, moduleTexts);
        form = std::make_unique<pivotra::TfrmInitComm>();
        pivotra::SetInitCommForm(form.get());
        form->Config = config.get();
        form->ModuleSerialNumber = serial;
        form->resize(size);
        form->installEventFilter(&blocker);
        form->show();
    }
    // Lets the window close and frees it and the configuration.
    void Close()
    {
        if (!form)
            return;
        form->Config = nullptr;
        form->removeEventFilter(&blocker);
        form->close();
        form.reset();
        config.reset();
    }
};

using sessionparts::FindUnit;
using sessionparts::UnitChoice;

// Settings for a session with that unit over TCP/IP on loopback (the port is
// the command layer's): the suite folder and the dictionary cache under
// `home`, the texts in Czech (1) or English.
inline std::unique_ptr<velstra::TDConfiguration> SessionConfig(const QString& home, const UnitChoice& choice,
                                                               const QString& script, int lang)
{
    auto config = std::make_unique<velstra::TDConfiguration>();
    QDir().mkpath(home + QStringLiteral("/Velstra"));
    config->SetSuiteDir(home + QStringLiteral("/Velstra/"));
    config->IP = QStringLiteral("127.0.0.1");
    config->connection = QStringLiteral("TCPIP");
    const QString ext = lang == 1 ? QStringLiteral("dcz") : QStringLiteral("den");
    config->ext = config->ext2 = ext;
    config->Dict->LangExt = ext;
    config->Dict->FallbackExt = ext;
    config->Dict->CacheDir = home + QStringLiteral("/dics/");
    config->Manuf = QStringLiteral("Maker");
    config->Car = QStringLiteral("Vehicle");
    config->Type = QStringLiteral("2.0 TDI");
    config->ECU = script;
    config->Manuf123 = static_cast<int32_t>(choice.maker);
    config->Car123 = static_cast<int32_t>(choice.vehicle);
    config->ECU123 = static_cast<int32_t>(choice.unit);
    config->Type123 = static_cast<uint16_t>(choice.type << 8);
    config->Mserial = choice.serial;
    return config;
}

} // namespace paramwindow
