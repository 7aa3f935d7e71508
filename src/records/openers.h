#pragma once
// Registers the parcel-key prompt ("FrageForm") and the booking window ("BuchungForm") with
// the main window.
namespace records {

class THauptForm;

void registerBookingOpeners(THauptForm& haupt);

} // namespace records
