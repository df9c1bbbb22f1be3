// report: the desk's reports on loans as CSV files a spreadsheet opens.
//
// The rows are the ones the desk's lists show (registers/loan_reports.h
// builds both): "out" every loan of UTREG, "overdue" those over the loan
// period (LANETID) by days out, "history" the loans of HISTREG out on some
// day of a period, newest first. Names, descriptions and phone numbers come
// from KUNDREG and NYCKREG by exact number.
//
// The registers are read through the register layer, single-user, as the
// desk reads them; admin.cpp claims the register folder for that first, so
// a report runs while no desk does. The text is UTF-8, RFC 4180 with CR LF
// line ends and a header row, as export writes, to standard output or to a
// file written beside and renamed over the one named.
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "registers/create.h"
#include "registers/desk_settings.h"
#include "registers/keyrental_registers.h"
#include "registers/loan_reports.h"
#include "registers/registers.h"
#include "repair.h"
#include "repair_csv.h"
#include "repair_layer.h"
#include "repair_options.h"
#include "text/cp437.h"

namespace keyrental::admin::repair {
namespace {

const char* const kReportHelp =
    "usage: keyrental-admin report [--root DIR] out|overdue|history [--from D] [--to D]\n"
    "                              [--csv FILE] [--delimiter C]\n"
    "\n"
    "Writes one of the desk's reports on loans as CSV (RFC 4180, UTF-8, CR LF line\n"
    "ends, a header row) to FILE or to standard output: the rows the desk's lists\n"
    "show, with names.\n"
    "  out       every key out now (UTREG), in key-number order: Nyckelnr,\n"
    "            Beskrivning, Kundnr, Kundnamn, Kvitto, Utdatum, Dagar (days out),\n"
    "            F\u00f6rsenad (F\u00d6RSENAD when over the loan period)\n"
    "  overdue   the keys out longer than the loan period (keyrental-admin config\n"
    "            LANETID), the most days out first: Nyckelnr, Beskrivning, Kundnr,\n"
    "            Kundnamn, Telefon, Kvitto, Utdatum, Dagar, Dagar \u00f6ver (days past the\n"
    "            period); without a loan period nothing is overdue\n"
    "  history   the loans of the history (HISTREG) out on some day from --from to\n"
    "            --to (lent, returned, or out through the period), newest first:\n"
    "            Kvitto, Nyckelnr, Beskrivning, Kundnr, Kundnamn, Utdatum, Indatum,\n"
    "            Utstation, Instation\n"
    "Dates D are YYMMDD, as the desk takes them (YY below 80 is 20YY), or\n"
    "YYYY-MM-DD from 1980-01-01 to 2079-12-31; both days are part of the period.\n"
    "Without --from the history starts at its first loan, without --to it runs to\n"
    "its last. The report writes dates as YYYY-MM-DD; days count to today.\n"
    "A customer or key missing from its register is named FINNS EJ I KUNDREG ! or\n"
    "FINNS EJ I NYCKELREG !, as on the desk's lists.\n"
    "--delimiter C separates the columns with C: ',' (the default), ';' or a tab.\n"
    "The registers are read as the desk reads them, single-user: the report is\n"
    "refused while a desk runs.\n"
    "Exit codes: 0 written, 1 failure (a register or FILE cannot be read or\n"
    "written, a desk runs), 2 usage error.\n";

enum class Kind { kOut, kOverdue, kHistory };

struct ReportRequest {
  Kind kind = Kind::kOut;
  std::string from = "800101";  // the desk's first day (1980-01-01)
  std::string to = "791231";    // and its last (2079-12-31)
};

bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A date of --from or --to as the desk stores dates (YYMMDD): "" or why not.
std::string ReportDate(const std::string& option, const std::string& text, std::string* yymmdd) {
  std::string date;
  if (text.size() == 6 && IsDigits(text)) {
    date = text;
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-' && IsDigits(text.substr(0, 4)) &&
             IsDigits(text.substr(5, 2)) && IsDigits(text.substr(8, 2))) {
    int year = std::stoi(text.substr(0, 4));
    if (year < 1980 || year > 2079) {
      return option + " " + text + ": the desk's dates run from 1980-01-01 to 2079-12-31";
    }
    date = text.substr(2, 2) + text.substr(5, 2) + text.substr(8, 2);
  } else {
    return option + " needs a date YYMMDD or YYYY-MM-DD (not \"" + text + "\")";
  }
  int32_t day = 0;
  if (!registers::DayOfDate(date, day)) return option + " " + text + " is no calendar date";
  *yymmdd = date;
  return "";
}

// The command line's report: "" or the usage error.
std::string ReadRequest(const RepairOptions& o, ReportRequest* request) {
  if (o.operands.size() != 1) return "report needs one of out, overdue and history";
  const std::string& what = o.operands[0];
  if (what == "out") {
    request->kind = Kind::kOut;
  } else if (what == "overdue") {
    request->kind = Kind::kOverdue;
  } else if (what == "history") {
    request->kind = Kind::kHistory;
  } else {
    return "unknown report " + what + " (out, overdue or history)";
  }
  if (request->kind != Kind::kHistory && (!o.from.empty() || !o.to.empty())) {
    return "--from and --to choose the period of the history report only";
  }
  if (!o.from.empty()) {
    if (std::string why = ReportDate("--from", o.from, &request->from); !why.empty()) return why;
  }
  if (!o.to.empty()) {
    if (std::string why = ReportDate("--to", o.to, &request->to); !why.empty()) return why;
  }
  int32_t first = 0, last = 0;
  registers::DayOfDate(request->from, first);
  registers::DayOfDate(request->to, last);
  if (first > last) return "--from " + o.from + " lies after --to " + o.to;
  return "";
}

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

// Today as the desk's date fields give it.
std::string TodayText() {
  platform::Date today = platform::Today();
  return TwoDigits(today.year % 100) + TwoDigits(today.month) + TwoDigits(today.day);
}

// The registers a report reads, in the order they are opened.
std::vector<std::string> RegistersOf(Kind kind) {
  if (kind == Kind::kHistory) return {"HISTREG", "KUNDREG", "NYCKREG"};
  return {"UTREG", "KUNDREG", "NYCKREG"};
}

std::string Utf8(std::string_view cp437) { return text::Cp437ToUtf8(cp437); }
std::string Date(std::string_view yymmdd) { return Utf8(registers::LongDateText(yymmdd)); }

std::vector<std::string> HeaderOf(Kind kind) {
  switch (kind) {
    case Kind::kOut:
      return {"Nyckelnr", "Beskrivning", "Kundnr", "Kundnamn", "Kvitto", "Utdatum", "Dagar", "F\u00f6rsenad"};
    case Kind::kOverdue:
      return {"Nyckelnr", "Beskrivning", "Kundnr", "Kundnamn", "Telefon", "Kvitto", "Utdatum", "Dagar",
              "Dagar \u00f6ver"};
    case Kind::kHistory:
      return {"Kvitto", "Nyckelnr", "Beskrivning", "Kundnr", "Kundnamn", "Utdatum", "Indatum", "Utstation",
              "Instation"};
  }
  return {};
}

std::vector<std::string> LoanColumns(Kind kind, const registers::LoanRow& r) {
  if (kind == Kind::kOut) {
    return {Utf8(r.key_number), Utf8(r.description), Utf8(r.customer_number), Utf8(r.customer_name),
            Utf8(r.receipt), Date(r.out_date), std::to_string(r.days_out), r.overdue ? "F\u00d6RSENAD" : ""};
  }
  return {Utf8(r.key_number),    Utf8(r.description), Utf8(r.customer_number),
          Utf8(r.customer_name), Utf8(r.telephone),   Utf8(r.receipt),
          Date(r.out_date),      std::to_string(r.days_out), std::to_string(r.days_over)};
}

std::vector<std::string> HistoryColumns(const registers::HistoryRow& r) {
  return {Utf8(r.receipt),       Utf8(r.key_number), Utf8(r.description),  Utf8(r.customer_number),
          Utf8(r.customer_name), Date(r.out_date),   Date(r.in_date),      Utf8(r.out_station),
          Utf8(r.in_station)};
}

// The report's CSV text and its number of rows; `stop` says why the
// registers could not be read.
std::string BuildReport(const ReportRequest& request, char delimiter, size_t* rows, std::string* stop) {
  std::string csv = FormatCsvRecord(HeaderOf(request.kind), delimiter);
  *rows = 0;
  *stop = WithRegisterLayer([&] {
    std::vector<registers::RegisterHandle> handles;
    for (const std::string& name : RegistersOf(request.kind)) {
      registers::RegisterHandle handle = 0;
      if (!registers::OpenRegister(handle, registers::KeyRentalPath(name), registers::kRegisterDrive[0]).ok()) {
        return;  // its box says why
      }
      registers::SelectKey(handle, 1);
      handles.push_back(handle);
    }
    if (request.kind == Kind::kHistory) {
      for (const registers::HistoryRow& row :
           registers::PeriodHistoryRows(handles[0], handles[1], handles[2], request.from, request.to)) {
        csv += FormatCsvRecord(HistoryColumns(row), delimiter);
        ++*rows;
      }
    } else {
      std::vector<registers::LoanRow> loans =
          registers::LoansOutRows(handles[0], handles[1], handles[2], TodayText(), registers::LoanPeriodDays());
      if (request.kind == Kind::kOverdue) loans = registers::OverdueRows(loans);
      for (const registers::LoanRow& row : loans) {
        csv += FormatCsvRecord(LoanColumns(request.kind, row), delimiter);
        ++*rows;
      }
    }
    for (registers::RegisterHandle& handle : handles) (void)registers::CloseRegister(handle);
  });
  return csv;
}

}  // namespace

int RunReport(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, true, false, false, false, true);
  if (o.help) {
    out << kReportHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kReportHelp);
  ReportRequest request;
  if (std::string why = ReadRequest(o, &request); !why.empty()) return UsageError(err, why, kReportHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  const std::string& what = o.operands[0];
  for (const std::string& name : RegistersOf(request.kind)) {
    std::string dos = std::string(registers::kRegisterDrive) + ":" + registers::KeyRentalPath(name);
    if (!registers::RegisterFilesExist(dos)) {
      err << "keyrental-admin: report " << what << ": " << dos
          << " is missing (keyrental-admin init makes the desk's registers)\n";
      return kExitFailure;
    }
  }
  size_t rows = 0;
  std::string stop;
  std::string csv = BuildReport(request, o.delimiter, &rows, &stop);
  if (!stop.empty()) {
    err << "keyrental-admin: report " << what << ": the registers could not be read: " << stop << "\n";
    return kExitFailure;
  }
  if (o.csv.empty()) {
    out.write(csv.data(), static_cast<std::streamsize>(csv.size()));
    out.flush();
    return out ? kExitOk : kExitFailure;
  }
  // A new file beside the named one, synced and renamed over it, as export
  // writes: an interrupted report leaves the previous file whole.
  if (int error = platform::ReplaceHostFile(o.csv, csv); error != platform::kDosOk) {
    std::string kind = platform::SpecialHostFileKind(o.csv);
    err << "keyrental-admin: report " << what << ": cannot write " << o.csv
        << (!kind.empty() ? ": not a regular file (" + kind + "); nothing is written over it"
            : error == platform::kDosAccessDenied ? " (access denied, or a symbolic link)"
                                                   : "")
        << "\n";
    return kExitFailure;
  }
  out << "report " << what << ": " << rows << " row(s) written to " << o.csv << "\n";
  return kExitOk;
}

}  // namespace keyrental::admin::repair
