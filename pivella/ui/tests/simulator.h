#pragma once
// The device simulator in a Pivella window test's own process: on a free
// port, serving the source tree's content set.
#include "testsupport/testsupport.h"
#include "tools/devsim/server.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace pivella::test {

// Starts the simulator with these settings (the device's version 11 unless
// they say otherwise) into `sim`; a failed start fails the test.
inline void StartSimulator(std::unique_ptr<devsim::Server>& sim, std::map<std::string, std::string> settings)
{
    settings.emplace("ovira-ver", "11");
    devsim::Options o;
    o.contentDir = testsupport::SourceDir() + QStringLiteral("/tools/devsim/content");
    o.settings = std::move(settings);
    sim = std::make_unique<devsim::Server>(o);
    ASSERT_TRUE(sim->start(0)) << sim->errorText().toStdString();
}

} // namespace pivella::test
