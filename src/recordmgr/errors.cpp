// The texts of the record manager's error numbers.
#include "recordmgr/errors.h"

namespace keyrental::recordmgr {
namespace {

// One row of the table: a stretch of consecutive error numbers that share a text. A number that
// stands alone is written with `first` equal to `last`, so one comparison serves both kinds of
// row.
struct Range {
  // Lowest number of the row, itself included. It must not exceed `last`, or the row can match
  // nothing.
  int first;
  // Highest number of the row, also included: the row 10375 to 10379 covers five numbers, not
  // four.
  int last;
  // Points at a string literal, which lives as long as the program, so the row owns nothing and
  // needs no cleanup.
  const char* text;
};

// The rows are not in strict numeric order: 10125 stands before 10060, and 10390 to 10396 before
// 10180. A binary search would therefore miss entries unless the table were sorted first. Each
// constant in errors.h has its number in some row; nothing enforces this at compile time, so a new
// constant without a row would just get the empty text. A new or widened row must stay clear of
// its neighbours: 10359 to 10374, 10375 to 10379 and 10380 to 10389 touch without sharing a
// number.
constexpr Range kTable[] = {
    {9900, 9900, "Invalid path name"},
    {9901, 9901, "Too many open files"},
    {9902, 9902, "Current directory is full"},
    {9903, 9903, "File not found"},
    {9904, 9904, "Invalid file descriptor"},
    {9905, 9905, "Read request exceeds 64K bytes"},
    {9906, 9906, "Write request exceeds 64K bytes"},
    {9907, 9907, "Error returning file size"},
    {9908, 9908, "Invalid file access mode"},
    {10000, 10000, "Pagestack is smaller than MaxHeight"},
    {10001, 10005, "Serious I/O error occurred in save mode"},
    {10010, 10010, "Index file probably corrupt"},
    {10011, 10011, "Specified FileBlock already opened"},
    {10020, 10020, "Record length out of range"},
    {10030, 10030, "Insufficient memory for Fileblock descriptor"},
    {10040, 10040, "Insufficient memory for Fileblock descriptor"},
    {10050, 10050, "Invalid number of keys specified"},
    {10055, 10055, "Key length too long"},
    {10125, 10125, "Key length too long"},
    {10060, 10060, "Too many keys, or file read error"},
    {10070, 10070, "File read error"},
    {10075, 10075, "File write error"},
    {10080, 10080, "Fileblock not open"},
    {10090, 10090, "Insufficient memory to allocate Fileblock"},
    {10100, 10100, "Insufficient memory to allocate Fileblock"},
    {10356, 10356, "Insufficient memory to allocate Fileblock"},
    {10110, 10110, "Drive not ready"},
    {10120, 10120, "KeyLen or PageSize incompatible with Fileblock"},
    {10130, 10130, "Attempt to write to record number 0"},
    {10135, 10135, "Attempt to delete record 0"},
    {10140, 10140, "Unexpected DOS error, probably a lock violation"},
    {10150, 10150, "Out of handles on flush of Net-FileBlock"},
    {10160, 10160, "Fileblock not correctly closed"},
    {10165, 10179, "Invalid key number"},
    {10390, 10396, "Invalid key number"},
    {10180, 10180, "Attempt to repair Fileblock failed"},
    {10190, 10190, "Extend handle function requires DOS 3.3 or later"},
    {10191, 10191, "Insufficient memory for new file handle table"},
    {10192, 10192, "Unable to initialize new file handle table"},
    {10200, 10200, "No matching key found"},
    {10205, 10205, "Data record is locked"},
    {10210, 10210, "No key found and no larger keys available"},
    {10220, 10220, "Key to delete was not found"},
    {10230, 10230, "Cannot add duplicate key"},
    {10240, 10240, "No larger key found"},
    {10250, 10250, "No larger key found"},
    {10245, 10245, "No smaller key found"},
    {10260, 10260, "No smaller key found"},
    {10255, 10255, "Sequential access not allowed"},
    {10265, 10265, "Sequential access not allowed"},
    {10270, 10270, "No matching key and record number found"},
    {10280, 10280, "Index empty"},
    {10285, 10285, "Index empty"},
    {10301, 10301, "Unable to lock workstation log file"},
    {10302, 10302, "Unable to unlock log file"},
    {10303, 10303, "Out of workstation numbers"},
    {10304, 10304, "Invalid WS number"},
    {10310, 10310, "Network initialization error"},
    {10315, 10315, "Network exit error"},
    {10320, 10320, "Error creating Fileblock"},
    {10321, 10321, "Cannot close Fileblock while it is locked"},
    {10322, 10322, "Readlock unlock attempt failed"},
    {10341, 10341, "Readlock unlock attempt failed"},
    {10330, 10330, "Fileblock lock attempt failed"},
    {10332, 10332, "Fileblock readlock attempt failed"},
    {10335, 10335, "Record lock attempt failed"},
    {10340, 10340, "Fileblock unlock attempt failed"},
    {10342, 10342, "Fileblock unlock attempt failed"},
    {10345, 10345, "Record unlock attempt failed"},
    {10355, 10355, "A lock prevents the operation"},
    {10359, 10374, "A lock prevents the operation"},
    {10380, 10389, "A lock prevents the operation"},
    {10357, 10357, "Unable to open dialog file"},
    {10375, 10379, "Fileblock must be locked"},
    {10397, 10397, "Fileblock must be locked"},
    {10398, 10398, "Insufficient memory for linked lock list"},
    {10410, 10410, "Data file not found"},
    {10411, 10411, "Insufficient heap space for work buffers"},
    {10412, 10412, "Record section length exceeds 64K"},
    {10413, 10413, "User aborted fileblock reconstruction"},
    {10420, 10420, "Relative position or scale invalid"},
    {10425, 10425, "Relative position or scale invalid"},
    {10430, 10430, "Data file or header corrupt"},
};

}  // namespace

// Scans the table from the top for each call and keeps no state between calls. The caller receives
// its own string, built from the literal of the matching row.
std::string ErrorMessage(int number) {
  // The ranges do not overlap, so the first match is the only one.
  for (const Range& range : kTable) {
    // Both ends count as inside. 10374 still gives "A lock prevents the operation", while 10375
    // fails the upper test of that row and goes on to "Fileblock must be locked".
    if (number >= range.first && number <= range.last) return range.text;
  }
  // Reached by numbers in the gaps as well as those outside the table: 10358 lies between the rows
  // for 10357 and 10359 and matches neither. An empty result thus means that no text is known, not
  // that the operation succeeded.
  return std::string();
}

}  // namespace keyrental::recordmgr
