// dtaus IN.json OUT: writes a DTAUS file from a JSON description of the orderer and the
// payments, driving the writer in the order the payout wizard does (docs/dtaus-json.md).
#include "command.h"

#include "payout/dtaus.h"
#include "payout/dtausjson.h"

#include <QFile>
#include <QTextStream>

#include <stdexcept>

namespace {

int dtaus(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "Aufruf: hegemark-run dtaus EINGABE.json AUSGABE\n";
        return 2;
    }
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(args[0]).toStdString());
    payout::TmpsDTAUS dta;
    for (const QString& note : payout::fillFromJson(dta, in.readAll(), args[0]))
        err << note << "\n";
    err.flush();
    dta.setDateiname(args[1]);
    dta.Save();
    return 0;
}

} // namespace

HM_RUN_COMMAND(dtaus, "dtaus", "dtaus EINGABE.json AUSGABE", dtaus);
