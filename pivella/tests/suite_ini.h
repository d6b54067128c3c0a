#pragma once
// The suite's Belvane.ini as the tests set it up before a program reads it.
#include "platform/inifile.h"

#include <QString>
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>

namespace pivella::testing {

// Writes these keys into the [Zarvo] section of the Belvane.ini in the suite
// folder `suite` (ending in a slash); a failed write fails the test.
inline void WriteZarvoKeys(const QString& suite, std::initializer_list<std::pair<const char*, const char*>> zarvo)
{
    platform::TIniFile ini(suite + QStringLiteral("Belvane.ini"));
    for (const auto& [k, v] : zarvo)
        ini.WriteString(QStringLiteral("Zarvo"), QLatin1String(k), QLatin1String(v));
    ASSERT_TRUE(ini.UpdateFile());
}

} // namespace pivella::testing
