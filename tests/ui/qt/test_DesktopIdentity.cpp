// The program's desktop id and icon: the icon is built in and renders (the
// SVG plugin is present), and the application carries both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "qt/DesktopIdentity.h"

using namespace quillon::ui::qt;

TEST(DesktopIdentity, IconRendersAtMenuAndWindowSizes) {
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 48, 256}) {
        SCOPED_TRACE(size);
        const QImage img = icon.pixmap(size, size).toImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), size);
        // Drawn, not an empty pixmap: the tile's corner is clear, its middle is not.
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(img.pixel(size / 2, size / 2)), 255);
    }
}

TEST(DesktopIdentity, ApplicationCarriesTheIdAndTheIcon) {
    EXPECT_STREQ(DesktopId(), "io.github.quillon.Quillon");
    ApplyDesktopIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("io.github.quillon.Quillon"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage(), ProgramIcon().pixmap(32, 32).toImage());
}
