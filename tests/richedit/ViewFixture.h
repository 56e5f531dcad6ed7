/*
 * Sets up a rich edit view inside a plain window and gives it the same fixed properties before
 * each test. Tests then show the window, add lines and read back what the view saves. Show comes
 * first wherever a test needs real widths or key input, while saving goes through a file in a
 * temporary directory that lives as long as the fixture.
 */
#pragma once

#include "PlacedView.h"
#include "RichEdit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A window holding the view where and as the main form places it.
class ViewFixture : public ::testing::Test {
protected:
    ViewFixture()
    {
        view = PlaceViewAsTheMainFormDoes(window);
        view->setCursor(TRichEdit::crDrag);
        view->setBevelInner(TRichEdit::bvLowered);
        view->setBevelOuter(TRichEdit::bvNone);
        view->setBevelKind(TRichEdit::bkFlat);
        view->setBiDiMode(TRichEdit::bdRightToLeft);
        view->setColor(Graphics::clBtnFace);
        view->setDragKind(TRichEdit::dkDock);
        view->setDragMode(TRichEdit::dmAutomatic);
        view->setHideSelection(false);
        view->setPlainText(true);
        view->setScrollBars(TRichEdit::ssBoth);
    }

    void Show()
    {
        window.show();
        // ASSERT leaves only Show, so the calling test goes on after a failure here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void AddLines(const std::vector<const char*>& Lines)
    {
        for (const char* line : Lines) {
            view->Lines().Add(line);
        }
    }

    std::string Saved()
    {
        const QString name = directory.filePath("listing.txt");
        view->Lines().SaveToFile(name.toStdString());
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    QTemporaryDir directory;
    QWidget window;
    TRichEdit* view = nullptr;
};
