#pragma once
// Whether every text a window shows can be read on what it stands on: each
// shown label, check box and group box title against the nearest painted
// background behind it, and the arrows and texts of the trees and lists.
#include "common/ui/SurfaceColours.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>
#include <string>
#include <vector>

namespace pivella::test {

// The colour a widget's background shows: the nearest painted one of it and
// the widgets it lies on, else its window's.
inline QColor BackgroundBehind(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p->autoFillBackground() || p->isWindow())
            return p->palette().color(QPalette::Window);
    }
    return w->palette().color(QPalette::Window);
}

// Enabled texts need a contrast of 4.5, disabled ones 3.
inline std::vector<std::string> UnreadableTexts(QWidget* window)
{
    std::vector<std::string> found;
    auto check = [&](QWidget* w, const QString& text) {
        if (text.isEmpty() || !w->isVisibleTo(window))
            return;
        const bool enabled = w->isEnabled();
        const QColor ink = w->palette().color(enabled ? QPalette::Active : QPalette::Disabled, w->foregroundRole());
        const QColor back = BackgroundBehind(w);
        const double ratio = velstra::ContrastRatio(ink, back);
        if (ratio < (enabled ? 4.5 : 3.0))
            found.push_back(w->objectName().toStdString() + " \"" + text.left(30).toStdString() + "\" " +
                            ink.name().toStdString() + " on " + back.name().toStdString());
    };
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->pixmap().isNull())
            check(l, l->text());
    for (QCheckBox* c : window->findChildren<QCheckBox*>())
        check(c, c->text());
    for (QRadioButton* r : window->findChildren<QRadioButton*>())
        check(r, r->text());
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        check(g, g->title());
    // Trees and lists: texts on their base, branch arrows in the window text.
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
        if (!v->isVisibleTo(window))
            continue;
        const QPalette p = v->palette();
        for (QPalette::ColorRole ink : {QPalette::Text, QPalette::WindowText}) {
            const double ratio = velstra::ContrastRatio(p.color(QPalette::Active, ink), p.color(QPalette::Active, QPalette::Base));
            if (ratio < 4.5)
                found.push_back(v->objectName().toStdString() + (ink == QPalette::Text ? " text " : " window text (tree arrows) ") +
                                p.color(ink).name().toStdString() + " on " + p.color(QPalette::Base).name().toStdString());
        }
    }
    return found;
}

} // namespace pivella::test
