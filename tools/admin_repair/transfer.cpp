// export and import: a register's posts as CSV (UTF-8) and back.
//
// Export reads the data file directly (the register need not open): the live
// posts in key-1 order, built from the key texts as the index holds them, so
// the listing is right even when an index is damaged.
//
// Import validates the whole file first: the header row must name the
// register's fields, every row must have one value per field, each value
// valid UTF-8 that code page 437 can hold and no longer than its field, and
// no row may give a key that allows no duplicates a text that is already
// taken. A row is the same post as one in the register when their key-1
// texts are equal (MatchHeldPosts): refused, or with --replace the post is
// updated. Only then are the rows added, one post each, or the matched posts
// updated, through the register layer (AddPost and UpdatePost keep every
// index in step).
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "platform/console.h"
#include "text/cp437.h"
#include "platform/dos_files.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/post.h"
#include "registers/registers.h"
#include "repair.h"
#include "repair_csv.h"
#include "repair_files.h"
#include "repair_lock.h"
#include "repair_options.h"
#include "screen/screen.h"

namespace keyrental::admin::repair {
namespace {

using namespace codec;

const char* const kExportHelp =
    "usage: keyrental-admin export [--root DIR] NAME [--csv FILE]\n"
    "\n"
    "Writes every live post of the register, in key-1 order, as CSV (RFC 4180,\n"
    "UTF-8, CR LF line ends) to FILE or to standard output: a header row of the\n"
    "field names, then one row per post with one column per field. Reads the\n"
    "data file without changing it; the indexes are not needed.\n"
    "Exit codes: 0 written, 1 failure, 2 unusable register or usage error.\n";

const char* const kImportHelp =
    "usage: keyrental-admin import [--root DIR] NAME --csv FILE [--replace]\n"
    "                              [--page-budget BYTES]\n"
    "\n"
    "Adds every row of the CSV file FILE (RFC 4180, UTF-8, as export writes it)\n"
    "as a new post of the register, keeping every index in step. The first row\n"
    "must name the register's fields in order. The whole file is refused, before\n"
    "anything changes, when a row has the wrong number of columns, a value is\n"
    "longer than its field or holds a character code page 437 lacks, or a key\n"
    "that allows no duplicates would get a text twice; the message gives the line.\n"
    "A row is the same post as one in the register when its key-1 text equals\n"
    "the post's (NYCKREG and UTREG: the key number, KUNDREG: the customer number,\n"
    "INREG: date and key number): such a row is refused too, and two rows with\n"
    "one key-1 text always are. --replace updates the matched post instead.\n"
    "Refused while another program uses the register.\n"
    "--page-budget BYTES gives the record manager BYTES of page buffers (20000,\n"
    "the desk's 8 buffers, to 1073741824) instead of KEYRENTAL_PAGE_BUDGET.\n"
    "Exit codes: 0 imported, 1 the register refused or failed, 2 bad CSV or usage.\n";

// Row faults listed before the rest are only counted.
constexpr size_t kFaultsListed = 20;

// Answers every key read with Enter and keeps the text of each message box
// (row 12 of the screen, where the press-any-key box stands).
class BoxRecorder : public platform::ScriptConsole {
 public:
  int ReadKeyByte() override {
    const platform::TextPage& p = page();
    std::string text;
    for (int column = 2; column <= 79; ++column) {
      text += static_cast<char>(p.at(column, 12).character);
    }
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    if (first != std::string::npos) boxes_.push_back(text.substr(first, last - first + 1));
    return 13;
  }
  const std::vector<std::string>& boxes() const { return boxes_; }

 private:
  std::vector<std::string> boxes_;
};

// Strict UTF-8 to CP437 of one value: "" on success, else the reason.
std::string ToCp437(std::string_view utf8, std::string* cp437) {
  cp437->clear();
  size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<uint8_t>(utf8[i]);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2
                                 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return "is not valid UTF-8";
    char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k <= extra; ++k) {
      if (i + static_cast<size_t>(k) >= utf8.size()) return "is not valid UTF-8";
      auto next = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return "is not valid UTF-8";
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return "is not valid UTF-8";
    }
    // Control characters would move the cursor or drive the printer when
    // the value is shown or printed; the desk's own fields never take them.
    if (c < 32 || c == 127) {
      char code[8];
      std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(c));
      return std::string("holds the control character ") + code + ", which a field cannot hold";
    }
    auto byte = text::UnicodeToCp437(c);
    std::string glyph(utf8.substr(i, static_cast<size_t>(extra) + 1));
    if (!byte) return "holds the character \"" + glyph + "\", which code page 437 lacks";
    // Code page 437's glyphs for the control bytes ("←" is 27, ESC) would be
    // stored as those bytes: refused like the control characters themselves.
    if (*byte < 32 || *byte == 127) {
      return "holds \"" + glyph + "\", which code page 437 stores as the control character " +
             std::to_string(*byte) + ", which a field cannot hold";
    }
    cp437->push_back(static_cast<char>(*byte));
    i += static_cast<size_t>(extra) + 1;
  }
  return "";
}

bool ReadHostFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return !in.bad();
}

struct Live {
  int32_t rec = 0;
  registers::Post post;
};

// The live posts (first field 0 among records 1..min(allocCount, records in the file)).
bool ReadLivePosts(const RegisterFiles& f, std::vector<Live>* posts) {
  int32_t last = std::min(std::max(0, f.header.alloc_count), f.RecordsInFile());
  return f.ScanRecords(last, [&](int32_t rec, std::string_view bytes) {
    if (ChainLinkOf(bytes) != 0) return;
    Live live;
    live.rec = rec;
    registers::UnpackPost(*f.description, reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size(), live.post);
    posts->push_back(std::move(live));
  });
}

// Opens the register's files and insists on a usable description.
bool OpenForTransfer(const std::string& name, RegisterFiles* f, std::ostream& err,
                     const char* command) {
  std::string why = OpenRegisterFiles(name, f);
  if (why.empty() && f->header.record_length < kDataHeaderSize) {
    why = "the data file's record length is below 21 (run check)";
  }
  if (why.empty() && !f->description) why = text::Cp437ToUtf8(f->description_problem);
  if (!why.empty()) {
    err << "keyrental-admin: " << command << " " << name << ": " << why << "\n";
    return false;
  }
  return true;
}

std::string FieldName(const registers::RegisterDescription& d, int i) {
  return text::Cp437ToUtf8(d.name[static_cast<size_t>(i - 1)]);
}

// --- export --------------------------------------------------------------------------

// A live post's place in the export: its key-1 text and record number.
struct ExportEntry {
  std::string key;
  int32_t rec = 0;
};

// The live posts in key-1 order, as texts and record numbers only: the
// posts themselves are read again one at a time while they are written, so
// memory grows with the key texts, not with whole posts.
bool ExportOrder(const RegisterFiles& f, std::vector<ExportEntry>* order) {
  const registers::RegisterDescription& d = *f.description;
  int32_t last = std::min(std::max(0, f.header.alloc_count), f.RecordsInFile());
  registers::Post post;
  bool ok = f.ScanRecords(last, [&](int32_t rec, std::string_view bytes) {
    if (ChainLinkOf(bytes) != 0) return;
    std::string key;
    if (d.key_count >= 1) {
      registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
      key = registers::BuildKeyText(d, post, 1);
    }
    order->push_back({std::move(key), rec});
  });
  std::stable_sort(order->begin(), order->end(), [](const ExportEntry& a, const ExportEntry& b) {
    return CompareEntries(a.key, a.rec, b.key, b.rec, true) < 0;
  });
  return ok;
}

// Hands the header row and one row per entry to `emit`, in pieces of about
// 1 MiB, so an export of any size holds only one piece. False when a record
// cannot be read or `emit` refuses a piece.
bool WriteExport(const RegisterFiles& f, const std::vector<ExportEntry>& order,
                 const std::function<bool(std::string_view)>& emit) {
  const registers::RegisterDescription& d = *f.description;
  constexpr size_t kPiece = 1 << 20;
  std::vector<std::string> row;
  for (int i = 1; i <= d.field_count; ++i) row.push_back(FieldName(d, i));
  std::string text = FormatCsvRecord(row);
  std::string bytes;
  registers::Post post;
  for (const ExportEntry& entry : order) {
    if (!f.ReadRecord(entry.rec, &bytes)) return false;
    registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
    row.clear();
    for (int field = 1; field <= d.field_count; ++field) row.push_back(text::Cp437ToUtf8(post.Field(field)));
    text += FormatCsvRecord(row);
    if (text.size() >= kPiece) {
      if (!emit(text)) return false;
      text.clear();
    }
  }
  return emit(text);
}

// --- import --------------------------------------------------------------------------

// The rows to import. Each row is kept as the post's stored bytes (a
// whole Post holds 60 strings, some 2 KB, however short its fields are);
// `Row` unpacks one when it is needed.
struct ImportPlan {
  std::vector<std::string> posts;
  std::vector<int> lines;
  std::vector<int32_t> replaces;  // per row: the post it updates, 0 for a new post
};

std::string Packed(const registers::RegisterDescription& d, const registers::Post& post) {
  std::array<uint8_t, registers::kStoredPostSize> stored{};
  int length = registers::PackPost(d, post, stored);
  return std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(length));
}

// Row i of the plan as a post. The rows were validated (no field longer
// than its width, no control byte), so they come back exactly as read.
registers::Post Row(const registers::RegisterDescription& d, const ImportPlan& plan, size_t i) {
  registers::Post post;
  const std::string& bytes = plan.posts[i];
  registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
  return post;
}

// Every fault of the rows (each naming its line); empty when the file can be imported.
std::vector<std::string> ValidateRows(const RegisterFiles& f, const std::vector<CsvRecord>& records,
                                      ImportPlan* plan) {
  const registers::RegisterDescription& d = *f.description;
  const int n = d.field_count;
  std::vector<std::string> faults;
  std::string names;
  for (int i = 1; i <= n; ++i) names += (i > 1 ? ", " : "") + FieldName(d, i);
  if (records.empty()) return {"line 1: the file is empty; the first row must name the fields (" +
                               names + ")"};
  const CsvRecord& head = records.front();
  bool head_ok = static_cast<int>(head.fields.size()) == n;
  for (int i = 1; head_ok && i <= n; ++i) head_ok = head.fields[static_cast<size_t>(i - 1)] == FieldName(d, i);
  if (!head_ok) {
    faults.push_back("line " + std::to_string(head.line) +
                     ": the header row must name the register's fields in order: " + names);
  }
  size_t end = records.size();
  // Blank lines at the end of the file are not rows.
  while (end > 1 && records[end - 1].fields.size() == 1 && records[end - 1].fields[0].empty() && n > 1) {
    --end;
  }
  for (size_t r = 1; r < end; ++r) {
    const CsvRecord& rec = records[r];
    std::string at = "line " + std::to_string(rec.line);
    if (static_cast<int>(rec.fields.size()) != n) {
      faults.push_back(at + ": " + std::to_string(rec.fields.size()) + " columns, the register has " +
                       std::to_string(n) + " fields (" + names + ")");
      continue;
    }
    registers::Post post;
    bool ok = true;
    for (int i = 1; i <= n; ++i) {
      std::string value;
      std::string why = ToCp437(rec.fields[static_cast<size_t>(i - 1)], &value);
      if (why.empty() && static_cast<int>(value.size()) > d.Width(i)) {
        why = "is " + std::to_string(value.size()) + " characters long, the field holds " +
              std::to_string(d.Width(i));
      }
      if (!why.empty()) {
        faults.push_back(at + ", column " + std::to_string(i) + " (" + FieldName(d, i) + "): the value " + why);
        ok = false;
        continue;
      }
      post.Field(i) = value;
    }
    if (ok) {
      plan->posts.push_back(Packed(d, post));
      plan->lines.push_back(rec.line);
      plan->replaces.push_back(0);
    }
  }
  return faults;
}

// The rule that makes a row the same post as one in the register: equal
// key-1 texts, built as the index builds them (NYCKREG and UTREG: Nyckelnr,
// KUNDREG: Kundnr, INREG: Datum + Nyckelnr). Such a row is refused, or with
// `replace` it updates that post (plan->replaces); a text held by several
// posts cannot say which, and two rows with one text are always refused.
// A register without keys has no such rule.
std::vector<std::string> MatchHeldPosts(const RegisterFiles& f, const std::vector<Live>& existing,
                                        bool replace, ImportPlan* plan) {
  const registers::RegisterDescription& d = *f.description;
  std::vector<std::string> faults;
  if (d.key_count < 1) return faults;
  std::map<std::string, std::vector<int32_t>> held;  // key-1 text -> posts
  for (const Live& live : existing) held[registers::BuildKeyText(d, live.post, 1)].push_back(live.rec);
  std::map<std::string, int> rows;  // key-1 text -> first line giving it
  for (size_t i = 0; i < plan->posts.size(); ++i) {
    std::string text = registers::BuildKeyText(d, Row(d, *plan, i), 1);
    std::string shown = "\"" + text::Cp437ToUtf8(text) + "\"";
    std::string line = "line " + std::to_string(plan->lines[i]);
    if (auto [it, added] = rows.emplace(text, plan->lines[i]); !added) {
      faults.push_back(line + ": its key-1 text " + shown + " is also given by line " +
                       std::to_string(it->second));
      continue;
    }
    auto it = held.find(text);
    if (it == held.end()) continue;
    const std::vector<int32_t>& posts = it->second;
    if (!replace) {
      faults.push_back(line + ": post " + std::to_string(posts.front()) + " already has its key-1 text " +
                       shown + " (--replace updates it)");
    } else if (posts.size() > 1) {
      faults.push_back(line + ": posts " + std::to_string(posts[0]) + " and " + std::to_string(posts[1]) +
                       " both have its key-1 text " + shown + "; which to replace is not known");
    } else {
      plan->replaces[i] = posts.front();
    }
  }
  return faults;
}

// Keys without duplicates: no new text may equal a held one or another row's
// (the texts of posts being replaced are given up).
std::vector<std::string> CheckUniqueKeys(const RegisterFiles& f, const std::vector<Live>& existing,
                                         const ImportPlan& plan) {
  const registers::RegisterDescription& d = *f.description;
  std::vector<std::string> faults;
  for (int k = 1; k <= d.key_count; ++k) {
    if (!f.geometry_ok || k > static_cast<int>(f.keys.size()) ||
        f.keys[static_cast<size_t>(k - 1)].header.allow_duplicates != 0) {
      continue;
    }
    std::map<std::string, std::string> held;  // text -> who holds it
    for (const Live& live : existing) {
      if (std::find(plan.replaces.begin(), plan.replaces.end(), live.rec) != plan.replaces.end()) continue;
      held.emplace(registers::BuildKeyText(d, live.post, k), "post " + std::to_string(live.rec));
    }
    for (size_t i = 0; i < plan.posts.size(); ++i) {
      std::string text = registers::BuildKeyText(d, Row(d, plan, i), k);
      std::string line = "line " + std::to_string(plan.lines[i]);
      auto [it, added] = held.emplace(text, line);
      if (!added) {
        faults.push_back(line + ": key " + std::to_string(k) +
                         " allows no duplicates and its text \"" + text::Cp437ToUtf8(text) +
                         "\" is already given by " + it->second);
      }
    }
  }
  return faults;
}

// Rows of an import made durable together (one sync of the files per batch).
constexpr size_t kImportBatchRows = 500;

// Adds the plan's new posts and updates the ones it replaces, in row order,
// through the register layer; returns how many rows were done. `stop`
// receives the message boxes when the layer stopped.
size_t AddPosts(const std::string& name, const registers::RegisterDescription& d, ImportPlan& plan,
                std::string* stop) {
  const std::vector<std::string>& posts = plan.posts;
  BoxRecorder console;
  platform::Console* previous = &platform::CurrentConsole();
  platform::SetConsole(&console);
  screen::InitScreen();
  size_t added = 0;
  try {
    recordmgr::InitRecordManager();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::PageBudget(), false);
    registers::RegisterHandle handle = 0;
    if (!registers::OpenRegister(handle, name.substr(2), name[0]).ok()) {
      *stop = "the register layer did not open the register";
    } else {
      // UpdatePost leaves the current key on the changed post: one must be chosen.
      bool replaces = std::count(plan.replaces.begin(), plan.replaces.end(), 0) !=
                      static_cast<std::ptrdiff_t>(plan.replaces.size());
      if (replaces) registers::SelectKey(handle, 1);
      // The rows reach the disk a batch at a time: `added` counts only rows
      // whose batch was committed, so a stop reports no row that a power cut
      // could still take back.
      (void)registers::BeginBatch(handle);  // fails only for a handle not open
      size_t in_batch = 0;
      for (size_t i = 0; i < posts.size(); ++i) {
        int32_t number = plan.replaces[i];
        registers::Status status;
        if (number == 0) {
          registers::Post post = Row(d, plan, i);
          status = registers::AddPost(handle, number, post);
        } else {
          registers::Post old_post;
          registers::ReadPost(handle, number, old_post);
          registers::Post post = Row(d, plan, i);
          status = registers::UpdatePost(handle, number, post, old_post);
        }
        if (!status.ok()) {
          *stop = "the register layer did not store a post (" + std::to_string(status.error) + ")";
          break;
        }
        if (++in_batch == kImportBatchRows) {
          if (registers::Status committed = registers::CommitBatch(handle); !committed.ok()) {
            *stop = "the posts could not be written to the disk (error " + std::to_string(committed.error) + ")";
            break;
          }
          added += in_batch;
          in_batch = 0;
        }
      }
      // The rows added since the last commit, also those before a stop.
      if (in_batch > 0) {
        if (registers::Status status = registers::CommitBatch(handle); !status.ok()) {
          if (stop->empty()) {
            *stop = "the posts could not be written to the disk (error " + std::to_string(status.error) + ")";
          }
        } else {
          added += in_batch;
        }
      }
      // A failed close shows a box, which is reported below.
      (void)registers::CloseRegister(handle);
    }
    (void)registers::CloseAllRegisters();  // as the close above
  } catch (const platform::ProgramExit&) {
    *stop = "the register layer stopped";
  } catch (const platform::RuntimeError& e) {
    *stop = "run-time error " + std::to_string(e.number) + ": " + e.what;
  }
  for (const std::string& box : console.boxes()) *stop += "; message: " + text::Cp437ToUtf8(box);
  if (stop->empty() && !console.boxes().empty()) *stop = "the register layer reported a problem";
  platform::SetConsole(previous);
  return added;
}

void PrintFaults(const std::vector<std::string>& faults, std::ostream& err) {
  for (size_t i = 0; i < faults.size() && i < kFaultsListed; ++i) {
    err << "keyrental-admin: " << faults[i] << "\n";
  }
  if (faults.size() > kFaultsListed) {
    err << "keyrental-admin: ... and " << faults.size() - kFaultsListed << " more\n";
  }
}

}  // namespace

int RunExport(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, true, false);
  if (o.help) {
    out << kExportHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kExportHelp);
  if (o.operands.size() != 1) return UsageError(err, "export needs one register NAME", kExportHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  std::string name = ResolveRegister(o.operands[0], err);
  if (name.empty()) return kExitUsage;
  RegisterFiles f;
  if (!OpenForTransfer(name, &f, err, "export")) return kExitUsage;
  if (f.header.update_flag == 1) {
    err << "keyrental-admin: export " << name
        << ": note: the update flag is 1 (an interrupted change); the posts are taken from the "
           "data file as it is\n";
  }
  std::vector<ExportEntry> posts;
  if (!ExportOrder(f, &posts)) {
    err << "keyrental-admin: export " << name << ": the data file cannot be read\n";
    return kExitFailure;
  }
  if (o.csv.empty()) {
    auto to_out = [&out](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      return static_cast<bool>(out);
    };
    if (!WriteExport(f, posts, to_out)) {
      if (!out) return kExitFailure;
      err << "keyrental-admin: export " << name << ": the data file cannot be read\n";
      return kExitFailure;
    }
    return out ? kExitOk : kExitFailure;
  }
  // A new file beside the named one, written piece by piece, synced and
  // renamed over it: an interrupted export leaves the previous file whole.
  bool write_failed = false;
  bool read_ok = true;
  int error = platform::ReplaceHostFileWith(o.csv, [&](const platform::PieceWriter& write) {
    read_ok = WriteExport(f, posts, [&](std::string_view piece) {
      write_failed = !write(piece);
      return !write_failed;
    });
    return read_ok;
  });
  if (error != platform::kDosOk) {
    if (!read_ok && !write_failed) {
      err << "keyrental-admin: export " << name << ": the data file cannot be read\n";
    } else {
      err << "keyrental-admin: export " << name << ": cannot write " << o.csv
          << (error == platform::kDosAccessDenied ? " (access denied, or a symbolic link)" : "")
          << "\n";
    }
    return kExitFailure;
  }
  out << "exported " << posts.size() << " post(s) of " << name << " to " << o.csv << "\n";
  return kExitOk;
}

int RunImport(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, true, false, true, true);
  if (o.help) {
    out << kImportHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kImportHelp);
  if (o.operands.size() != 1) return UsageError(err, "import needs one register NAME", kImportHelp);
  if (o.csv.empty()) return UsageError(err, "import needs --csv FILE", kImportHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  UsePageBudget(o.page_budget);
  std::string name = ResolveRegister(o.operands[0], err);
  if (name.empty()) return kExitUsage;

  std::string text;
  if (!ReadHostFile(o.csv, &text)) {
    err << "keyrental-admin: import: cannot read " << o.csv << "\n";
    return kExitUsage;
  }
  std::vector<CsvRecord> records;
  std::string error;
  if (!ParseCsv(text, &records, &error)) {
    err << "keyrental-admin: import " << o.csv << ": " << error << "; nothing imported\n";
    return kExitUsage;
  }
  std::string().swap(text);  // the rows hold it all now

  if (platform::Files().GetAttributes(name + ".DAT") != platform::kDosOk) {
    err << "keyrental-admin: import " << name << ": data file " << name << ".DAT not found\n";
    return kExitFailure;
  }
  if (std::string why = LinkedRegisterFile(name); !why.empty()) {
    err << "keyrental-admin: import " << name << ": " << why << "; nothing imported\n";
    return kExitFailure;
  }
  {
    RegisterLock lock;
    if (std::string why = lock.Take(name); !why.empty()) {
      err << "keyrental-admin: import " << name << ": " << why << "; nothing imported\n";
      return kExitFailure;
    }
  }
  std::vector<Live> existing;
  ImportPlan plan;
  std::optional<registers::RegisterDescription> description;
  {
    RegisterFiles f;
    if (!OpenForTransfer(name, &f, err, "import")) return kExitFailure;
    description = f.description;
    if (f.header.update_flag != 0) {
      err << "keyrental-admin: import " << name
          << ": the update flag is set (an interrupted change); run check and rebuild first\n";
      return kExitFailure;
    }
    std::vector<std::string> faults = ValidateRows(f, records, &plan);
    if (faults.empty()) {
      if (!ReadLivePosts(f, &existing)) faults.push_back("the data file cannot be read");
    }
    if (faults.empty()) faults = MatchHeldPosts(f, existing, o.replace, &plan);
    if (faults.empty()) faults = CheckUniqueKeys(f, existing, plan);
    if (!faults.empty()) {
      for (std::string& fault : faults) fault = o.csv + ": " + fault;
      PrintFaults(faults, err);
      err << "keyrental-admin: import " << name << ": the file is refused; nothing imported\n";
      return kExitUsage;
    }
  }
  // The plan holds the rows now; only the header's line is still needed.
  const int first_line = records.front().line;
  std::vector<CsvRecord>().swap(records);
  std::vector<Live>().swap(existing);
  std::string stop;
  size_t added = AddPosts(name, *description, plan, &stop);
  if (!stop.empty()) {
    err << "keyrental-admin: import " << name << ": " << stop << "\n";
    err << "keyrental-admin: import " << name << ": " << added << " of " << plan.posts.size()
        << " post(s) were added (through line "
        << (added == 0 ? first_line : plan.lines[added - 1]) << ")\n";
    return kExitFailure;
  }
  size_t replaced = plan.posts.size() - static_cast<size_t>(std::count(plan.replaces.begin(), plan.replaces.end(), 0));
  out << "imported " << added << " post(s) from " << o.csv << " into " << name;
  if (o.replace) out << " (" << added - replaced << " added, " << replaced << " replaced)";
  out << "\n";
  return kExitOk;
}

}  // namespace keyrental::admin::repair
