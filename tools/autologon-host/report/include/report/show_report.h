// What show reports: the Winlogon values and whether the LSA private data
// is stored, as text lines or as the JSON object's fields. The values are
// written as they are read, never held together: a key may hold millions.
#ifndef AUTOLOGON_HOST_SHOW_REPORT_H
#define AUTOLOGON_HOST_SHOW_REPORT_H

#include <ostream>
#include <string>

#include "machine/machine.h"
#include "report/report.h"

namespace cli {

// Reads the machine's Winlogon values and reports them. Returns why the key
// could not be read whole, or empty.
std::string ReportShow(Reporter &reporter, const Machine &machine);

// A value as RegistryValueJson gives it and the JSON output dumps it, made
// ready to be written without a copy of its data: what may fail to allocate
// is done here, and WriteTo writes the data's hex and text piece by piece,
// so that a value is either written whole or not begun.
class PreparedValueJson {
 public:
   explicit PreparedValueJson(const RegistryValueView &value);
   void WriteTo(std::ostream &out) const;

 private:
   const RegistryValueView &value_;
   enum class Kind { kWhole, kBytes, kText, kStrings } kind_;
   std::string head_;  // up to the data's hex; the whole value for kWhole
   std::string tail_;  // after the data's hex, for kBytes
};

}  // namespace cli

#endif
