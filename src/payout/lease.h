#pragma once
// The lease computation (records::DataModule::Pachtberechnen and DTAVorbereiten, defined in
// lease.cpp) and the three validators of the parcel table that keep price and lease current.
#include <functional>

namespace db {
class Field;
}
namespace records {
class DataModule;
}

namespace payout {

// Installs the validators on the fields IDJagd, FlurGroesse and Preis of FLUR_TT, now if
// it is open and again whenever it is opened anew. Safe to call more than once.
void installLeaseValidators(records::DataModule& dm);

// The validators themselves; FIELD is the field of FLUR_TT being set, reading its new value.
void FLUR_TTFlurGroesseValidate(records::DataModule& dm, db::Field& field);
void FLUR_TTIDJagdValidate(records::DataModule& dm, db::Field& field);
void FLUR_TTPreisValidate(records::DataModule& dm, db::Field& field);

// The main window makes its owner letter tab "Alle" the active page through this hook;
// the closing step of the computation calls it after switching the owner filter off.
void setShowAllOwnersTab(std::function<void()> hook);

} // namespace payout
