#pragma once
// The banded layout run: walks the pipelines and lays the bands out on pages.
#include "report/document.h"
#include "report/pipeline.h"
#include "report/template.h"

#include <QDateTime>
#include <functional>

namespace report {

// Finds a pipeline by name (case-insensitive); nullptr when there is none.
using PipelineLookup = std::function<Pipeline*(const QString& name)>;

// Lays out TEMPLATE over the pipelines. The pipelines the run walks (the report's and
// the sub-reports') are opened, walked from first to last and put back where they were;
// others are read at their current row. PRINT_TIME is the time of the system variables.
// A pipeline that the template names but LOOKUP does not know raises report::Error.
Document layoutReport(const Template& tpl, const PipelineLookup& lookup,
                      const QDateTime& printTime = QDateTime::currentDateTime());

} // namespace report
