#pragma once
// Registers how the parcel card ("FlurForm") and the cooperative window ("JagdForm") open.
namespace records {

class THauptForm;

void registerParcelWindows(THauptForm& haupt);

} // namespace records
