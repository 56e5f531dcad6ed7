#include "QtPrinters.h"
#include "StdCtrls.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(Label, SizesItselfToEachNewCaption)
{
    QWidget form;
    auto* label = new TLabel(&form);
    label->setGeometry(0, 216, 76, 13);

    for (const char* caption : {"Сканирую", "0", "123456789012"}) {
        label->setText(caption);
        EXPECT_EQ(label->size(), label->sizeHint()) << caption;
        EXPECT_EQ(label->pos(), QPoint(0, 216)) << caption;
    }
}

TEST(Label, KeepsItsSizeWhenNotAutoSized)
{
    QWidget form;
    auto* label = new TLabel(&form);
    label->setAutoSize(false);
    label->setGeometry(0, 216, 76, 13);

    label->setText("A caption much wider than seventy-six pixels");

    EXPECT_EQ(label->size(), QSize(76, 13));
}

} // namespace
