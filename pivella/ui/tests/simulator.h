#pragma once
// The device simulator in a Pivella window test's own process: on a free
// port, serving the source tree's content set.
#include "testsupport/testsupport.h"
#include "tools/devsim/server.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace pivella::test {

// Starts the simulator with these settings into `sim`; a failed start fails
// the test. Without settings it is the default device, which tells Pivella by
// its requests and answers it as the classic starter (generation 11, its own
// screens). `adjust` sets further options (the program's switches).
inline void StartSimulator(std::unique_ptr<devsim::Server>& sim, std::map<std::string, std::string> settings,
                           const std::function<void(devsim::Options&)>& adjust = {})
{
    devsim::Options o;
    o.contentDir = testsupport::SourceDir() + QStringLiteral("/tools/devsim/content");
    o.settings = std::move(settings);
    if (adjust)
        adjust(o);
    sim = std::make_unique<devsim::Server>(o);
    ASSERT_TRUE(sim->start(0)) << sim->errorText().toStdString();
}

} // namespace pivella::test
