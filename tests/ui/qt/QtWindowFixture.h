#pragma once
// The real Qt window over a fake store, and a helper that answers the next
// modal message box by pressing one of its buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

#include "qt/QtFolderTreeView.h"
#include "qt/QtMainWindow.h"
#include "qt/QtProgram.h"
#include "testkit/FakeStore.h"

namespace quillon::testkit {

// Presses `button` on the next modal box and records what it showed.
class BoxAnswerer {
public:
    struct Seen {
        QString text, title;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    explicit BoxAnswerer(QMessageBox::StandardButton button) : button_(button) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            seen.push_back({box->text(), box->windowTitle(), box->standardButtons(), box->icon()});
            poll_.stop();
            if (QAbstractButton* b = box->button(button_)) b->click();
            else box->reject();
        });
        poll_.start(5);
    }
    std::vector<Seen> seen;

private:
    QMessageBox::StandardButton button_;
    QTimer poll_;
};

struct QtWindowFixture {
    FakeWorld world;
    FakeConnector connector{world};
    std::shared_ptr<FakeFolder> store, inbox, archive, year;
    std::unique_ptr<ui::qt::QtProgram> program;

    // Postfach with Deleted Items, Inbox (5 mails) and Archive/2023.
    void addStore() {
        store = AddStore(world, "Postfach");
        inbox = store->AddFolder("Inbox");
        inbox->AddMail(5);
        archive = store->AddFolder("Archive");
        archive->AddMail(2);
        year = archive->AddFolder("2023");
        year->AddMail(1);
        world.defaultInbox = inbox;
    }
    frmRemoveItems& start() {
        program = std::make_unique<ui::qt::QtProgram>(connector);
        // Boxes of the start-up itself are not what these tests look at.
        program->box.autoAnswer = ui::vbOK;
        program->load();
        program->box.autoAnswer.reset();
        QApplication::processEvents();
        return *program->w;
    }
    [[nodiscard]] frmRemoveItems& w() const { return *program->w; }
    [[nodiscard]] ui::qt::QtMainWindow& win() const { return *program->mainWindow; }
    [[nodiscard]] ui::qt::QtFolderTreeView& treeView() const { return *win().treeView(); }
    // The node whose text starts with `name`.
    [[nodiscard]] ui::TreeNode& node(const std::string& name) const {
        for (int i = 1; i <= w().trvFolders.Count(); ++i)
            if (w().trvFolders.Nodes(i).Text().rfind(name, 0) == 0) return w().trvFolders.Nodes(i);
        throw std::runtime_error("no node " + name);
    }
};

}  // namespace quillon::testkit
