/*
 * Builds the filter bar: a flat button to clear the filter and a stretching label for the filter
 * in words, both public for the grid to wire up and fill.
 */
#include "ui/gridfilterbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace ui {

GridFilterBar::GridFilterBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Filterleiste"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 2, 6, 2);
    clear = new QToolButton(this);
    clear->setObjectName(QStringLiteral("FilterAufheben"));
    clear->setText(QStringLiteral("Filter aufheben"));
    clear->setToolTip(QStringLiteral("Filter aufheben"));
    clear->setAutoRaise(true);
    text = new QLabel(this);
    text->setObjectName(QStringLiteral("FilterText"));
    // Plain text, so the filter words, which carry typed values, are shown literally.
    text->setTextFormat(Qt::PlainText);
    lay->addWidget(clear);
    lay->addWidget(text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

} // namespace ui
