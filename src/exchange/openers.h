#pragma once
// Registers the cadastre import ("ALBForm") and the reconciliation ("AbgleichForm") with the
// main window, and makes the reconciliation's print dialog, which the program keeps from
// its start.
namespace records {
class THauptForm;
}

namespace exchange {

void registerOpeners(records::THauptForm& haupt);
void createPrintDialog();

} // namespace exchange
