#pragma once
// Lays out what is waiting to be laid out: the layout requests a change of
// controls has posted, and those their handling posts in turn, are
// delivered before a picture is taken (no time passes for it).
#include <QCoreApplication>
#include <QEvent>

namespace pivella::test {

inline void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

} // namespace pivella::test
