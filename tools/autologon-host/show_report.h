// What show reports: the Winlogon values and whether the LSA private data
// is stored, as text lines or as the JSON object's fields.
#ifndef AUTOLOGON_HOST_SHOW_REPORT_H
#define AUTOLOGON_HOST_SHOW_REPORT_H

#include "machine.h"
#include "report.h"

namespace cli {

void ReportShow(Reporter &reporter, const Machine &machine, const WinlogonView &view);

}  // namespace cli

#endif
