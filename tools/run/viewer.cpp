// hegemark-run viewer FOLDER [--answers yes,no,cancel,TEXT...] [--device test:0] STEP...:
// the documents list and the image viewer step by step, without a window; prints JSON.
#include "command.h"

#include "viewer/script.h"

#include <QJsonDocument>
#include <QTextStream>

namespace {

// The first argument that does not start with "--" is the folder. Every later one, along with
// unknown switches or a trailing --answers or --device that lacks its value, is passed on as a
// step in the order given.
int viewerCommand(const QStringList& args)
{
    QTextStream err(stderr);
    viewer::ScriptInput in;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--answers") && i + 1 < args.size())
            in.answers = args[++i].split(QLatin1Char(','));
        else if (a == QLatin1String("--device") && i + 1 < args.size())
            in.device = args[++i];
        else if (in.folder.isEmpty() && !a.startsWith(QLatin1String("--")))
            in.folder = a;
        else
            in.steps << a;
    }
    if (in.folder.isEmpty()) {
        err << "Aufruf: viewer ORDNER [--answers yes,no,cancel,TEXT...] [--device GERÄT] SCHRITT...\n";
        return 2;
    }
    // The exit code is always 0 once a folder is given; how the steps went shows only in the
    // printed JSON.
    QTextStream(stdout) << QJsonDocument(viewer::runScript(in)).toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace

HM_RUN_COMMAND(viewer, "viewer",
               "viewer ORDNER [--answers yes,no,cancel,TEXT...] [--device test:0] SCHRITT... "
               "(add=DATEI edit map delete open=DATEI rotate=90|180|270 angle=GRAD resize=BxH select=L,O,R,U crop "
               "pasteinto=DATEI note=X,Y,TEXT burn undo save saveas=DATEI append=DATEI print=PDF:GRÖSSE[:B:H] "
               "scan=single|multi[:DATEI] close)",
               viewerCommand);
