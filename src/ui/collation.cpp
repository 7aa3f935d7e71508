/*
 * Sorts names in German order, ignoring case, whatever the machine's locale is.
 */
#include "ui/collation.h"

#include "ui/format.h"

namespace ui {

QCollator germanCollator()
{
    QCollator c(germanLocale());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

} // namespace ui
