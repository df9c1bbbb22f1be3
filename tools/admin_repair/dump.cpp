// dump: a readable listing of a register's files, for support.
#include <algorithm>
#include <deque>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "text/cp437.h"
#include "repair.h"
#include "repair_files.h"
#include "repair_options.h"

namespace keyrental::admin::repair {
namespace {

using namespace codec;

const char* const kDumpHelp =
    "usage: keyrental-admin dump [--root DIR] NAME\n"
    "\n"
    "Lists the register's headers, its deleted-record chain, every index page (role\n"
    "in the tree, items with record number, child and key text) with the free-page\n"
    "chains, the description and the dialog file, for support. Reads the files\n"
    "without changing them.\n"
    "Exit codes: 0 listed, 1 the register could not be read, 2 usage error.\n";

// Links listed at most in one chain line.
constexpr int kChainShown = 2000;

// The quotes make blanks at the end of a name or key text visible in the listing.
std::string Quoted(std::string_view cp437) { return "\"" + text::Cp437ToUtf8(cp437) + "\""; }

// Two lower-case hex digits a byte, a blank between bytes: the bytes 0, 10 and 255 give "00 0a
// ff".
std::string Hex(std::string_view bytes) {
  std::ostringstream s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) s << ' ';
    // setw holds for one output only, so it is set again for each byte. The cast through uint8_t
    // keeps a byte above 127 from turning negative, which would print 255 as "ffffffff".
    s << std::hex << std::setw(2) << std::setfill('0')
      << static_cast<int>(static_cast<uint8_t>(bytes[i]));
  }
  return s.str();
}

// One scan collects the first field of the records; the deleted-record chain is then followed in
// memory through those values, without reading the file again.
void DumpData(const RegisterFiles& f, std::ostream& out) {
  const DataHeader& h = f.header;
  out << "data file " << f.name << ".DAT: " << f.data.size() << " bytes\n";
  out << "  header: firstFree " << h.first_free << ", freeCount " << h.free_count
      << ", allocCount " << h.alloc_count << ", recordLength " << h.record_length
      << ", keyCount " << h.key_count << " (stored " << h.stored_key_count << "), update flag "
      << static_cast<int>(h.update_flag) << "\n";
  // Leaving here also keeps a record length of 0 from reaching the division below.
  if (h.record_length < kDataHeaderSize) {
    out << "  record length below 21: no record can be located\n";
    return;
  }
  int32_t in_file = f.RecordsInFile();
  out << "  whole records in the file: " << in_file;
  if (int64_t tail = f.data.size() % h.record_length) out << " and " << tail << " bytes more";
  out << "\n";
  // The smaller of what the header claims and what the file holds: allocCount 120 with 100 records
  // in the file gives 100, and a negative allocCount gives 0.
  int32_t last = std::min(std::max(0, h.alloc_count), in_file);
  // Indexed by record number, so slot 0 stays unused. A value of 0 is a live record, another value
  // the link to the next deleted one.
  std::vector<int32_t> first(static_cast<size_t>(last) + 1, 0);
  int32_t live = 0;
  f.ScanRecords(last, [&](int32_t rec, std::string_view bytes) {
    first[static_cast<size_t>(rec)] = ChainLinkOf(bytes);
    if (first[static_cast<size_t>(rec)] == 0) ++live;
  });
  out << "  records 1.." << last << ": " << live << " live (first field 0), " << last - live
      << " deleted\n";
  out << "  deleted-record chain:";
  std::vector<char> seen(static_cast<size_t>(last) + 1, 0);
  int shown = 0;
  // With firstFree 5, record 5 linking to 3 and record 3 holding -1, the line reads "5 -> 3 ->
  // end". The header and the links may be damaged, so the walk also stops at a bad number, a
  // repeated record, a live record or the cap.
  for (int32_t at = h.first_free;; ++shown) {
    if (shown == kChainShown) {
      out << " ...";
      break;
    }
    if (at == -1) {
      out << " end";
      break;
    }
    out << " " << at;
    // Must come before `seen` and `first` are indexed: both end at `last`.
    if (at < 1 || at > last) {
      out << " (out of range)";
      break;
    }
    if (seen[static_cast<size_t>(at)]) {
      out << " (again: a cycle)";
      break;
    }
    seen[static_cast<size_t>(at)] = 1;
    at = first[static_cast<size_t>(at)];
    out << " ->";
    // The 0 was read from the record just printed, so that record is the live one: "7 -> 0 (a live
    // record)" says that the chain leads to record 7 although it is not deleted.
    if (at == 0) {
      out << " 0 (a live record)";
      break;
    }
  }
  out << "\n";
}

// Without a usable description its problem text is printed instead, and the dump goes on with the
// index.
void DumpDescription(const RegisterFiles& f, std::ostream& out) {
  if (!f.description) {
    out << "description " << f.name << ".SYS: " << text::Cp437ToUtf8(f.description_problem)
        << "\n";
    return;
  }
  const registers::RegisterDescription& d = *f.description;
  out << "description " << f.name << ".SYS: " << d.field_count << " fields, " << d.key_count
      << " keys\n";
  // Fields are numbered from 1, as Width takes them; the name and type arrays count from 0.
  for (int i = 1; i <= d.field_count; ++i) {
    out << "  field " << i << " " << Quoted(d.name[static_cast<size_t>(i - 1)]) << " width "
        << d.Width(i) << " type " << d.type[static_cast<size_t>(i - 1)] << "\n";
  }
  for (int k = 1; k <= d.key_count; ++k) {
    const registers::KeyDefinition& key = d.Key(k);
    out << "  key " << k << ": " << (key.upper_case ? "upper-cased, " : "") << "parts";
    // Each part prints as field:length, so "2:10 1:4" is 10 of field 2 followed by 4 of field 1.
    for (int p = 0; p < key.part_count; ++p) {
      out << " " << key.part_field[static_cast<size_t>(p)] << ":"
          << key.part_length[static_cast<size_t>(p)];
    }
    out << " (key text length " << registers::KeyTextLength(d, k) << ")\n";
  }
}

// Works in two passes: the tree and the free-page chain first give the pages their roles, then the
// pages are listed in number order with them. `k` counts from 1, and DumpIndex calls this only
// when the geometry is sound and the key length is not 0.
void DumpKey(const RegisterFiles& f, int k, std::ostream& out) {
  const IndexKey& key = f.keys[static_cast<size_t>(k - 1)];
  const KeyHeader& h = key.header;
  out << "  key " << k << ": section at " << key.section_offset << ", page length "
      << h.page_length << " (key length " << key.key_length << "), firstFree " << h.first_free
      << ", freeCount " << h.free_count << ", allocCount " << h.alloc_count << ", root "
      << h.root_page << ", duplicates " << static_cast<int>(h.allow_duplicates) << ", entryCount "
      << h.entry_count << "\n";
  // The row length is a divisor below, and a negative allocCount would give std::clamp an upper
  // bound under its lower one, which is undefined.
  if (h.alloc_count < 0 || f.row_length <= 0) return;
  // Pages that lie in the file.
  const int32_t limit = static_cast<int32_t>(
      std::clamp<int64_t>(f.index.size() / f.row_length - 1, 0, h.alloc_count));
  // Row 0 is not counted as a page: 4096 bytes in rows of 512 are 8 rows, so pages 1..7, and an
  // allocCount of 10 brings this line.
  if (limit < h.alloc_count) {
    out << "    the file holds pages 1.." << limit << " only\n";
  }
  // The role of every page: its level in the tree (breadth first from the
  // root, each page once) or its place on the free-page chain.
  std::vector<std::string> role(static_cast<size_t>(limit) + 1);
  std::deque<std::pair<int32_t, int>> queue;
  // A root outside the file leaves the queue empty; pages that are not on the free chain then show
  // as "not reached".
  if (h.root_page >= 1 && h.root_page <= limit) queue.push_back({h.root_page, 1});
  std::vector<uint8_t> bytes;
  while (!queue.empty()) {
    const auto [page, depth] = queue.front();
    const int level = depth;  // a plain variable, so the lambda below can capture it
    queue.pop_front();
    // A filled role doubles as the visited mark. A page with two parents keeps the level it was
    // first reached at, and links that form a loop cannot keep the walk going.
    if (!role[static_cast<size_t>(page)].empty()) continue;
    role[static_cast<size_t>(page)] =
        (page == h.root_page ? "root, level " : "level ") + std::to_string(level);
    // The page keeps its role, but its children cannot be followed.
    if (!f.ReadPage(k, page, &bytes)) continue;
    Page p = DecodePage(bytes.data(), bytes.size(), key.key_length);
    // Drops child numbers outside 1..limit, which would index past `role`.
    auto push = [&](int32_t child) {
      if (child >= 1 && child <= limit) queue.push_back({child, level + 1});
    };
    push(p.left_child);
    for (const Item& item : p.items) push(item.child);
  }
  out << "    free-page chain:";
  int shown = 0;
  for (int32_t at = h.first_free;; ++shown) {
    if (shown == kChainShown) {
      out << " ...";
      break;
    }
    if (at == -1) {
      out << " end";
      break;
    }
    out << " " << at;
    // The range is tested before the read, and a successful read leaves in `bytes` the page whose
    // link is taken below.
    if (at < 1 || at > limit || !f.ReadPage(k, at, &bytes)) {
      out << " (out of range or unreadable)";
      break;
    }
    // Either the tree uses this page too, as in "(level 2: stop)", or the chain has come back to
    // one of its own pages, "(free: stop)".
    if (!role[static_cast<size_t>(at)].empty()) {
      out << " (" << role[static_cast<size_t>(at)] << ": stop)";
      break;
    }
    role[static_cast<size_t>(at)] = "free";
    at = ChainLinkOf(bytes);
    out << " ->";
  }
  out << "\n";
  for (int32_t page = 1; page <= limit; ++page) {
    const std::string& r = role[static_cast<size_t>(page)];
    out << "    page " << page << " (" << (r.empty() ? "not reached" : r) << ")";
    if (!f.ReadPage(k, page, &bytes)) {
      out << ": cannot be read\n";
      continue;
    }
    // A free page is shown by its link alone; its bytes are not decoded as items.
    if (r == "free") {
      out << ": link " << ChainLinkOf(bytes) << "\n";
      continue;
    }
    Page p = DecodePage(bytes.data(), bytes.size(), key.key_length);
    out << ": " << p.item_count << " items, leftChild " << p.left_child << "\n";
    for (size_t j = 0; j < p.items.size(); ++j) {
      const Item& item = p.items[j];
      out << "      " << j + 1 << ": record " << item.rec << ", child " << item.child << ", "
          << Quoted(item.text);
      if (item.stored_length > key.key_length) {
        out << " (stored length " << static_cast<int>(item.stored_length) << ")";
      }
      out << "\n";
    }
  }
}

void DumpIndex(const RegisterFiles& f, std::ostream& out) {
  if (f.header.key_count == 0) {
    out << "index file: none (no keys)\n";
    return;
  }
  if (!f.index.is_open()) {
    out << "index file: " << f.index_problem << "\n";
    return;
  }
  out << "index file " << f.name << ".IX: " << f.index.size() << " bytes, row length "
      << f.row_length << ", rows 0.." << f.row_count << "\n";
  // The problem is printed and the loop below still names keys without a usable key length, but no
  // key section is walked.
  if (!f.geometry_ok) out << "  " << f.index_problem << "\n";
  for (int k = 1; k <= static_cast<int>(f.keys.size()); ++k) {
    if (f.keys[static_cast<size_t>(k - 1)].key_length == 0) {
      out << "  key " << k << ": page length " << f.keys[static_cast<size_t>(k - 1)].header.page_length
          << " fits no key length\n";
      continue;
    }
    if (f.geometry_ok) DumpKey(f, k, out);
  }
}

// The bytes after the lock byte are either a station table or a change log; HasStationTable
// decides which way they are shown.
void DumpDialog(const RegisterFiles& f, std::ostream& out) {
  if (!f.dialog_exists) {
    out << "dialog file " << f.name << ".DIA: none (the register is closed)\n";
    return;
  }
  out << "dialog file " << f.name << ".DIA: " << f.dialog_size << " bytes\n";
  const std::string& d = f.dialog;
  // The lock byte and the substr from byte 1 both need at least one byte.
  if (d.empty()) return;
  out << "  lock byte " << static_cast<int>(static_cast<uint8_t>(d[0])) << "\n";
  if (HasStationTable(codec::Bytes(reinterpret_cast<const uint8_t*>(d.data()), d.size()))) {
    int e = EntrySize(f.header.key_count);
    out << "  station table (marker 2000), entry size " << e << "\n";
    // Lists whole entries only; a shorter rest at the end of the file is not shown. Stations count
    // from 0.
    for (size_t at = kDialogTableOffset, t = 0; at + static_cast<size_t>(e) <= d.size();
         at += static_cast<size_t>(e), ++t) {
      out << "    station " << t << ": " << Hex(std::string_view(d).substr(at, static_cast<size_t>(e)))
          << "\n";
    }
  } else {
    // At most 64 bytes are shown, so with the lock byte a file of more than 65 bytes gets the
    // "...".
    out << "  change log from byte 1: " << Hex(std::string_view(d).substr(1, 64))
        << (d.size() > 65 ? " ..." : "") << "\n";
  }
}

}  // namespace

// Nothing of the listing is written until the register's files are open. Damage found after that
// is part of the listing and leaves the exit code at 0.
int RunDump(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, false, false);
  if (o.help) {
    out << kDumpHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kDumpHelp);
  if (o.operands.size() != 1) return UsageError(err, "dump needs one register NAME", kDumpHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  std::string name = ResolveRegister(o.operands[0], err);
  if (name.empty()) return kExitUsage;
  RegisterFiles f;
  // A description or index that cannot be used need not stop the dump here: DumpDescription and
  // DumpIndex print such problems in their place.
  if (std::string why = OpenRegisterFiles(name, &f); !why.empty()) {
    err << "keyrental-admin: dump " << name << ": " << why << "\n";
    return kExitFailure;
  }
  out << "register " << name << "\n";
  DumpData(f, out);
  DumpDescription(f, out);
  DumpIndex(f, out);
  DumpDialog(f, out);
  return kExitOk;
}

}  // namespace keyrental::admin::repair
