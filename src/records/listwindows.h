#pragma once
// Registers the master-data window ("StammForm"), the bulk change ("AenderungForm"), the
// protocol ("ProtokollForm"), the help texts ("HilfeForm", argument: the memo field) and
// the training videos ("InfoForm") with the main window.
//
// "StammForm" takes an optional argument "TABLE" or "TABLE:FIELD" (as
// records::MasterData::listOf names the lists, "plz:PLZ"): the page to show and the editor
// to put the focus in.
namespace records {

class THauptForm;

void registerListWindows(THauptForm& haupt);

} // namespace records
