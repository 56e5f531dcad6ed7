#include "LabelAndButton.h"
#include "QtPrinters.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The whole caption shows, however long, and the label shrinks again for a
// short one; it grows to the right from where it stands.
TEST(Label, SizesItselfToEachNewCaption)
{
    QWidget form;
    auto* label = new TLabel(&form);
    label->setGeometry(0, 216, 76, 13);

    for (const char* caption : {"Сканирую", "0", "123456789012", "0"}) {
        label->setText(caption);
        const int captionWidth = label->fontMetrics().horizontalAdvance(caption);
        EXPECT_GE(label->width(), captionWidth) << caption;
        EXPECT_LE(label->width(), captionWidth + 4) << caption;
        EXPECT_GE(label->height(), label->fontMetrics().height()) << caption;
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
