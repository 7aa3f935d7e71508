#pragma once
// German order of names ("Böhm" before "Busch"), whatever the machine's locale says.
#include <QCollator>

namespace ui {

// The collator for every sort of names in memory: German, case ignored. Where many texts are
// compared, take their sort keys once.
QCollator germanCollator();

} // namespace ui
