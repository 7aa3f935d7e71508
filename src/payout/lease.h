#pragma once
// The lease computation over the shared data module, and the three validators of the
// parcel table that keep price and lease current. The data module reaches them through the
// hooks that installLeaseComputation sets (records::DataModule::Pachtberechnen).
#include <functional>

namespace db {
class Field;
}
namespace records {
class DataModule;
}

namespace payout {

// Prices, leases and payouts of the parcels, the cooperatives' totals, the special payments
// and the owner links' cooperative, computed on DM's datasets.
class LeaseComputation {
public:
    explicit LeaseComputation(records::DataModule& dm) : dm_(dm) {}
    // "Berechnungen aktualisieren": one transaction; on error nothing is changed, the
    // datasets are usable, and db::Error says why.
    void run();
    // The closing step alone: no-lease owners' master parcels, the links' cooperative.
    void preparePayout();

private:
    records::DataModule& dm_;
};

// Makes the data modules run this computation and install the validators in every module
// made from now on. The program, hegemark-run, tests and benchmarks call it once.
void installLeaseComputation();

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
