#pragma once
// Where the main window's panes are, to measure what a drag did.
#include <QWidget>

#include "qt/QtFolderTreeView.h"
#include "qt/QtGridView.h"
#include "qt/QtMainWindow.h"
#include "qt/QtSplitterBar.h"

namespace quillon::testkit {

// Where the panes are, in the main window's coordinates.
struct Panes {
    int window = 0, tree = 0, bar1 = 0, gridLeft = 0, gridWidth = 0, bar2 = 0, optionsLeft = 0, optionsWidth = 0;
    static Panes Of(ui::qt::QtMainWindow& win) {
        auto x = [&](QWidget* w) { return w->mapTo(&win, QPoint(0, 0)).x(); };
        Panes p;
        p.window = win.width();
        p.tree = win.treeView()->width();
        p.bar1 = x(win.splitterBar(1));
        p.gridLeft = x(win.gridView());
        p.gridWidth = win.gridView()->width();
        p.bar2 = x(win.splitterBar(2));
        p.optionsLeft = x(win.optionsPane());
        p.optionsWidth = win.optionsPane()->width();
        return p;
    }
};

}  // namespace quillon::testkit
