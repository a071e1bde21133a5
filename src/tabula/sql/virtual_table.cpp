// The virtual-table module "tabula": one local table as SQLite sees it.
//
// Plans (xBestIndex), each named by idxNum's low bits:
//   kScan    every record in physical order (rowid bounds narrow it)
//   kRowid   one record by number
//   kEqual   a tag walked from the sought key while the keys equal it
//   kRange   a tag walked from a lower bound (or its start) up to an upper one
//   kPrefix  a tag walked while the keys begin with the fixed part of a
//            LIKE or GLOB pattern
// No constraint is marked as handled (omit), so SQLite checks every row a
// plan gives against the predicate again: a tag only narrows what is read.
//
// A tag walk also gives its rows in the order of its key, and serves an
// ORDER BY of that one column (ascending, or descending by walking the tag
// backwards: the tag's own DESCENDING flag does not change its entries):
//   numbers and dates  when the walk has a bound or an equality (blanks are
//                      NULL in SQL, which sorts first, but 0 in the tag)
//   text               the tag orders the key's bytes in the table's code
//                      page, padded with blanks, where SQLite orders the
//                      UTF-8 of the trimmed text. The two agree between keys
//                      whose printable-ASCII beginnings (kept up to the first
//                      byte below a blank or, outside UTF-8 tables, past
//                      ASCII; trailing blanks dropped) differ, so the walk
//                      gathers each run of keys with the same beginning and
//                      gives it sorted as SQLite would (kSorted).
// Bounds of text ranges outside UTF-8 tables are sought by their ASCII
// beginning only (for the same reason), which reads a few more keys.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/sql/sql_text.h"
#include "tabula/sql/values.h"
#include "tabula/sql/virtual_table.h"

namespace tabula::sql {

using table::Field;
using table::FieldType;
using table::RecordNumber;

namespace {

enum Plan : int { kScan = 0, kRowid = 1, kEqual = 2, kRange = 3, kPrefix = 4 };
constexpr int kPlanMask = 0xF;
constexpr int kLow = 1 << 4;
constexpr int kHigh = 1 << 5;
constexpr int kGlob = 1 << 6;
constexpr int kBackward = 1 << 7;  // the tag walked from its end
constexpr int kSorted = 1 << 8;    // text keys given in SQLite's order (see above)

enum class KeyKind { Text, Number, Date, DateTime, None };

KeyKind keyKindOf(const Field& f) {
  switch (f.type) {
    case FieldType::Character:
    case FieldType::Varchar: return KeyKind::Text;
    case FieldType::Numeric:
    case FieldType::Float:
    case FieldType::Integer:
    case FieldType::Double:
    case FieldType::Currency: return KeyKind::Number;
    case FieldType::Date: return KeyKind::Date;
    case FieldType::DateTime: return KeyKind::DateTime;
    default: return KeyKind::None;
  }
}

struct TagUse {
  int field = -1;
  std::string tag;
  bool upper = false;      // the key is UPPER(field)
  bool candidate = false;  // one record per key
  table::IndexOrder* order = nullptr;
};

struct VTab : sqlite3_vtab {
  Engine* engine = nullptr;
  SourceTable* src = nullptr;
  std::vector<TagUse> uses;
  bool bulk = false;  // between xBegin and the end of its transaction
  // Records this transaction changed: written again (an UPDATE ... FROM
  // meets a row once for each row it joins), the row differs from what the
  // statement read by this transaction's own write, not another user's.
  // Each with the number of the statement that last wrote it.
  std::unordered_map<RecordNumber, std::uint64_t> written;
};

// A row of a sorted walk's run (kSorted): its key as SQLite compares it.
struct RunRow {
  std::string key;
  RecordNumber rec = 0;
  std::string record;
};

struct Cursor : sqlite3_vtab_cursor {
  int plan = kScan;
  bool eof = true;
  RecordNumber rec = 0;
  RecordNumber last = 0;  // kScan: the last record to read
  bool hideDeleted = true;
  std::string record;     // the current record's bytes (our own copy)
  // tag walks
  const TagUse* use = nullptr;
  KeyKind kind = KeyKind::None;
  bool hasLow = false, hasHigh = false;
  std::string lowText, highText, prefix;
  double lowNum = 0, highNum = 0;
  // kSorted: the run being given, and the entry after it (0 at the end).
  std::vector<RunRow> run;
  std::size_t runPos = 0;
  std::size_t runCount = 0;  // rows of the run (a last one more is the next run's first)
  RecordNumber runNext = 0;
  std::string key;  // the text key of the record the walk stopped at
  // A shared table's index held for reading while a read-only statement
  // walks its tag (StructuralIndex::beginReading()): until the walk's end or
  // the end of the step it was taken in (Engine::Internal::reading).
  table::StructuralIndex* reading = nullptr;
  std::uint64_t readingSpan = 0;
};

Engine::Internal& internalOf(Cursor* c) { return static_cast<VTab*>(c->pVtab)->engine->internal(); }

void stopReading(Cursor* c) {
  Engine::Internal& in = internalOf(c);
  if (c->reading && c->readingSpan == in.readingSpan) {
    c->reading->endReading();
    auto it = std::find(in.reading.begin(), in.reading.end(), c->reading);
    if (it != in.reading.end()) in.reading.erase(it);
  }
  c->reading = nullptr;
}

// A statement that only reads takes a shared index's lock once for the
// walk of its tag (within one step) rather than at each of its steps.
void holdReading(Cursor* c) {
  Engine::Internal& in = internalOf(c);
  if (c->reading && c->readingSpan == in.readingSpan) return;
  c->reading = nullptr;
  table::Table& t = *static_cast<VTab*>(c->pVtab)->src->table;
  if (t.exclusive() || t.isCursor() || !in.stepping || !in.stepping->readsOnly()) return;
  table::StructuralIndex* index = t.structuralIndex();
  if (!index || !index->beginReading()) return;
  in.reading.push_back(index);
  c->reading = index;
  c->readingSpan = in.readingSpan;
}

table::Table& tableOf(sqlite3_vtab* vt) { return *static_cast<VTab*>(vt)->src->table; }

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool hasLetter(std::string_view s) {
  for (unsigned char c : s)
    if (std::isalpha(c)) return true;
  return false;
}

bool startsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }

// The key expression `key` as a plain field or UPPER() of one: the field's
// name, upper case; empty otherwise.
std::string keyField(std::string_view key, bool& upper) {
  std::string k;
  for (char c : key)
    if (c != ' ') k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper = false;
  if (k.rfind("UPPER(", 0) == 0 && k.size() > 7 && k.back() == ')') {
    upper = true;
    k = k.substr(6, k.size() - 7);
  }
  for (char c : k)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
  return k;
}

// The fixed start of a LIKE (or GLOB) pattern.
std::string patternPrefix(std::string_view pattern, bool glob) {
  std::string out;
  for (char c : pattern) {
    if (glob ? (c == '*' || c == '?' || c == '[') : (c == '%' || c == '_')) break;
    out += c;
  }
  return out;
}

// The hidden column of every table: the fingerprint of the row as read.
constexpr const char* kRowStateColumn = "_row_state_";

void setError(sqlite3_vtab* vt, const std::string& message) {
  sqlite3_free(vt->zErrMsg);
  vt->zErrMsg = sqlite3_mprintf("%s", message.c_str());
}

// A write the table engine refused: the message, and the refusal kept for
// the statement's caller when it tells more than its text (another user's
// lock, a stop while waiting for one).
void setWriteError(sqlite3_vtab* vtab, const std::string& message, const Status& cause) {
  setError(vtab, message);
  if (cause.number() != 0 || cause.code() == ErrorCode::Cancelled)
    static_cast<VTab*>(vtab)->engine->internal().writeFailure = cause;
}

// ---------------------------------------------------------------- connect

int xConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  auto* engine = static_cast<Engine*>(aux);
  SourceTable* src = engine->internal().pending;
  if (!src) {
    *err = sqlite3_mprintf("tables are opened by naming them in a statement");
    return SQLITE_ERROR;
  }
  const table::Table& t = *src->table;
  std::string schema = "CREATE TABLE x(";
  for (std::size_t i = 0; i < t.fields().size(); ++i) {
    const Field& f = t.fields()[i];
    if (i) schema += ", ";
    schema += quoteName(f.name) + " " + declaredType(f);
  }
  // A hidden last column: the fingerprint of the row as read, which an
  // UPDATE hands back to xUpdate (see there).
  schema += std::string(t.fields().empty() ? "" : ", ") + quoteName(kRowStateColumn) + " HIDDEN";
  schema += ")";
  if (int rc = sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK) {
    *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return rc;
  }
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* vt = new VTab();
  vt->engine = engine;
  vt->src = src;
  if (table::StructuralIndex* index = src->table->structuralIndex()) {
    for (const table::TagInfo& tag : index->tags()) {
      // A tag of another order than the machine's (GENERAL ignores case and
      // accents) answers no comparison of SQL.
      if (!tag.forExpr.empty() || (tag.unique && !tag.candidate) || !tag.collation.empty()) continue;
      TagUse use;
      std::string name = keyField(tag.key, use.upper);
      if (name.empty()) continue;
      use.field = src->table->fieldIndex(name);
      if (use.field < 0) continue;
      KeyKind kind = keyKindOf(t.fields()[static_cast<std::size_t>(use.field)]);
      if (kind == KeyKind::None || (use.upper && kind != KeyKind::Text)) continue;
      auto order = index->order(tag.name);
      if (!order) continue;
      // A tag that cannot be sought (stored under another collation than
      // the machine's) is of no use here.
      Value probe = kind == KeyKind::Text ? Value::character("") : kind == KeyKind::Number ? Value::number(0)
                    : kind == KeyKind::Date ? Value::date(Date{2451545}) : Value::dateTime(DateTime{2451545, 0});
      if (!(*order)->seek(probe, false)) continue;
      use.order = *order;
      use.tag = tag.name;
      use.candidate = tag.candidate;
      vt->uses.push_back(std::move(use));
    }
  }
  ++src->users;
  *out = vt;
  return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab* vtab) {
  auto* vt = static_cast<VTab*>(vtab);
  if (vt->bulk) (void)vt->src->table->endBulkWrites();
  --vt->src->users;
  delete vt;
  return SQLITE_OK;
}

// ---------------------------------------------------------------- planning

// The beginning of a text key that the tag and SQLite order alike (see the
// top of the file): up to the first byte below a blank or, outside UTF-8
// tables, past ASCII, without trailing blanks.
std::string_view runBeginning(std::string_view key, bool asciiOnly) {
  std::size_t n = 0;
  while (n < key.size()) {
    const auto b = static_cast<unsigned char>(key[n]);
    if (b < 0x20 || (asciiOnly && b >= 0x80)) break;
    ++n;
  }
  while (n > 0 && key[n - 1] == ' ') --n;
  return key.substr(0, n);
}

// The seek key of a bound for a tag on a field of kind `kind`; nullopt when
// the bound cannot be sought there (the plan then reads every record).
// A range bound of a text key is cut to its beginning the tag and SQLite
// order alike (runBeginning(): outside UTF-8 tables its ASCII beginning, and
// never a byte below a blank or a trailing blank, where the tag's padding
// puts keys elsewhere than SQLite does): read as a beginning of keys, it
// still takes in every key the bound does.
std::optional<Value> seekValue(KeyKind kind, sqlite3_value* v, bool upper, bool forRange, bool asciiOnly = true) {
  if (!v) return std::nullopt;
  int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return std::nullopt;
  switch (kind) {
    case KeyKind::Text: {
      if (type != SQLITE_TEXT) return std::nullopt;
      std::string t(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
      if (t.find('\0') != std::string::npos) return std::nullopt;
      if (upper && !ascii(t)) return std::nullopt;
      if (forRange) t = std::string(runBeginning(t, asciiOnly));
      return Value::character(upper ? upperAscii(t) : t);
    }
    case KeyKind::Number: {
      int nt = sqlite3_value_numeric_type(v);
      if (nt != SQLITE_INTEGER && nt != SQLITE_FLOAT) return std::nullopt;
      double d = sqlite3_value_double(v);
      if (!std::isfinite(d)) return std::nullopt;
      return Value::number(d);
    }
    case KeyKind::Date:
    case KeyKind::DateTime: {
      if (type != SQLITE_TEXT) return std::nullopt;
      std::string t(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
      auto dt = parseIsoDateTime(t, true);
      if (!dt) return std::nullopt;
      if (kind == KeyKind::Date) {
        if (t.size() != 10) return std::nullopt;
        return Value::date(Date{dt->jdn});
      }
      return Value::dateTime(*dt);
    }
    case KeyKind::None: return std::nullopt;
  }
  return std::nullopt;
}

// Position of the first entry of `order` whose key is at or after `key`.
std::optional<double> positionOf(table::IndexOrder* order, const Value& key) {
  auto r = order->seek(key, false);
  if (!r) return std::nullopt;
  if (r->record == table::kNoRecord) {
    auto n = order->count();
    if (!n) return std::nullopt;
    return static_cast<double>(*n);
  }
  auto p = order->positionOf(r->record);
  if (!p || !*p) return std::nullopt;
  return static_cast<double>(**p);
}

// The key just past every key that equals (or, for text, begins with)
// `key`; nullopt when that is the end of the tag. Text keys are cut to the
// tag's width when sought, so the last character is stepped instead of
// appending one.
std::optional<Value> pastKey(const Value& key) {
  switch (key.type()) {
    case ValueType::Character: {
      std::string t = key.text();
      while (!t.empty() && static_cast<unsigned char>(t.back()) >= 0x7E) t.pop_back();
      if (t.empty()) return std::nullopt;
      t.back() = static_cast<char>(t.back() + 1);
      return Value::character(t);
    }
    case ValueType::Numeric: return Value::number(std::nextafter(key.num(), HUGE_VAL));
    case ValueType::Date: return Value::date(Date{key.dateValue().jdn + 1});
    case ValueType::DateTime: {
      DateTime t = key.dateTimeValue();
      return Value::dateTime(DateTime{t.jdn, t.msec + 1});
    }
    default: return key;
  }
}

std::optional<double> countBetween(table::IndexOrder* order, const std::optional<Value>& low,
                                   const std::optional<Value>& highPast) {
  double a = 0, b = 0;
  if (low) {
    auto p = positionOf(order, *low);
    if (!p) return std::nullopt;
    a = *p;
  }
  if (highPast) {
    auto p = positionOf(order, *highPast);
    if (!p) return std::nullopt;
    b = *p;
  } else {
    auto n = order->count();
    if (!n) return std::nullopt;
    b = static_cast<double>(*n);
  }
  return std::max(0.0, b - a);
}

sqlite3_value* rhsOf(sqlite3_index_info* info, int i) {
  sqlite3_value* v = nullptr;
  if (sqlite3_vtab_rhs_value(info, i, &v) != SQLITE_OK) return nullptr;
  return v;
}

int xBestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  auto* vt = static_cast<VTab*>(vtab);
  const table::Table& t = *vt->src->table;
  const double n = std::max<double>(1.0, t.recordCount());
  // Reading a record through a tag costs more than the next one of a scan:
  // a seek into the file and a second check of the key.
  constexpr double kRandomRead = 3.0;
  const double logN = std::log2(n + 1);

  struct Choice {
    int plan = kScan;
    double cost = 0;
    double rows = 0;
    int use = -1;
    int args[2] = {-1, -1};  // constraint indexes given as argv[0], argv[1]
    bool unique = false;
    bool ordered = false;  // gives the rows in the ORDER BY's order
  };
  // The ORDER BY of one column (or of the rowid, -1) the walks can serve;
  // a tag's entries of one key are in record order, so that the rowid after
  // the column in the same direction is served as well.
  const bool oneOrder = info->nOrderBy == 1 ||
                        (info->nOrderBy == 2 && info->aOrderBy[0].iColumn >= 0 && info->aOrderBy[1].iColumn == -1 &&
                         info->aOrderBy[1].desc == info->aOrderBy[0].desc);
  const bool thenRowid = info->nOrderBy == 2;
  const int orderColumn = oneOrder ? info->aOrderBy[0].iColumn : -2;
  const bool orderDesc = oneOrder && info->aOrderBy[0].desc;
  // What SQLite's sort of the rows would cost, saved by a walk in order.
  auto sortCost = [&](double rows) { return info->nOrderBy > 0 ? rows * std::log2(rows + 1) : 0.0; };
  Choice best;
  best.cost = n + 1;
  best.rows = n;
  best.ordered = orderColumn == -1 && !orderDesc;  // the scan's record order
  auto total = [&](const Choice& c) { return c.cost + (c.ordered ? 0.0 : sortCost(c.rows)); };
  auto consider = [&](const Choice& c) {
    if (total(c) < total(best)) best = c;
  };

  const int nc = info->nConstraint;
  // rowid
  {
    int low = -1, high = -1;
    for (int i = 0; i < nc; ++i) {
      const auto& c = info->aConstraint[i];
      if (!c.usable || c.iColumn != -1) continue;
      if (c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
        Choice ch;
        ch.plan = kRowid;
        ch.cost = 1;
        ch.rows = 1;
        ch.args[0] = i;
        ch.unique = true;
        ch.ordered = true;
        consider(ch);
      } else if ((c.op == SQLITE_INDEX_CONSTRAINT_GT || c.op == SQLITE_INDEX_CONSTRAINT_GE) && low < 0) {
        low = i;
      } else if ((c.op == SQLITE_INDEX_CONSTRAINT_LT || c.op == SQLITE_INDEX_CONSTRAINT_LE) && high < 0) {
        high = i;
      }
    }
    if (low >= 0 || high >= 0) {
      Choice ch;
      ch.plan = kScan;
      double a = 1, b = n;
      sqlite3_value* lv = low >= 0 ? rhsOf(info, low) : nullptr;
      sqlite3_value* hv = high >= 0 ? rhsOf(info, high) : nullptr;
      if (lv && sqlite3_value_numeric_type(lv) != SQLITE_TEXT) a = std::max(1.0, sqlite3_value_double(lv));
      if (hv && sqlite3_value_numeric_type(hv) != SQLITE_TEXT) b = std::min(n, sqlite3_value_double(hv));
      ch.rows = std::max(1.0, b - a + 1);
      if (low >= 0 && !lv) ch.rows /= 2;
      if (high >= 0 && !hv) ch.rows /= 2;
      ch.cost = ch.rows + 1;
      ch.args[0] = low;
      ch.args[1] = high;
      ch.ordered = best.ordered;
      consider(ch);
    }
  }
  // tags
  const bool asciiOnly = t.codePage() != 65001;
  for (int u = 0; u < static_cast<int>(vt->uses.size()); ++u) {
    const TagUse& use = vt->uses[static_cast<std::size_t>(u)];
    const Field& field = t.fields()[static_cast<std::size_t>(use.field)];
    const KeyKind kind = keyKindOf(field);
    // The walks of this tag give the ORDER BY's order (a walk of UPPER()
    // orders another value than the column's).
    const bool inOrder = orderColumn == use.field && !use.upper;
    const int orderFlags = (orderDesc ? kBackward : 0) | (kind == KeyKind::Text ? kSorted : 0);
    int low = -1, high = -1;
    for (int i = 0; i < nc; ++i) {
      const auto& c = info->aConstraint[i];
      if (!c.usable || c.iColumn != use.field) continue;
      switch (c.op) {
        case SQLITE_INDEX_CONSTRAINT_EQ: {
          Choice ch;
          ch.plan = kEqual;
          ch.use = u;
          ch.args[0] = i;
          std::optional<double> rows;
          if (auto key = seekValue(kind, rhsOf(info, i), use.upper, false))
            rows = countBetween(use.order, key, pastKey(*key));
          ch.rows = rows ? std::max(1.0, *rows) : (use.candidate ? 1.0 : std::min(n, 10.0));
          ch.cost = logN + ch.rows * kRandomRead;
          ch.unique = use.candidate && !use.upper;
          ch.ordered = inOrder && !(thenRowid && orderDesc);  // every row has the one value, in record order
          consider(ch);
          break;
        }
        case SQLITE_INDEX_CONSTRAINT_GT:
        case SQLITE_INDEX_CONSTRAINT_GE:
          if (!use.upper && low < 0) low = i;
          break;
        case SQLITE_INDEX_CONSTRAINT_LT:
        case SQLITE_INDEX_CONSTRAINT_LE:
          if (!use.upper && high < 0) high = i;
          break;
        case SQLITE_INDEX_CONSTRAINT_LIKE:
        case SQLITE_INDEX_CONSTRAINT_GLOB: {
          if (kind != KeyKind::Text) break;
          bool glob = c.op == SQLITE_INDEX_CONSTRAINT_GLOB;
          sqlite3_value* rhs = rhsOf(info, i);
          std::optional<double> rows;
          if (rhs) {
            if (sqlite3_value_type(rhs) != SQLITE_TEXT) break;
            std::string prefix = patternPrefix(reinterpret_cast<const char*>(sqlite3_value_text(rhs)), glob);
            if (prefix.empty() || !ascii(prefix)) break;
            // LIKE ignores the case of letters: a tag of the field as it is
            // serves only prefixes without letters.
            if (!glob && !use.upper && hasLetter(prefix)) break;
            Value key = Value::character(use.upper ? upperAscii(prefix) : prefix);
            rows = countBetween(use.order, key, pastKey(key));
          } else if (!use.upper && !glob) {
            break;
          }
          Choice ch;
          ch.plan = kPrefix | (glob ? kGlob : 0);
          ch.use = u;
          ch.args[0] = i;
          ch.rows = rows ? std::max(1.0, *rows) : std::max(1.0, n / 20);
          ch.cost = logN + ch.rows * kRandomRead;
          if (inOrder) {
            ch.ordered = true;
            ch.plan |= orderFlags;
          }
          consider(ch);
          break;
        }
        default: break;
      }
    }
    if (low >= 0 || high >= 0) {
      Choice ch;
      ch.plan = kRange | (low >= 0 ? kLow : 0) | (high >= 0 ? kHigh : 0);
      ch.use = u;
      ch.args[0] = low;
      ch.args[1] = high;
      std::optional<Value> lk, hk;
      bool known = true;
      if (low >= 0) {
        lk = seekValue(kind, rhsOf(info, low), false, true, asciiOnly);
        known = known && lk.has_value();
      }
      if (high >= 0) {
        hk = seekValue(kind, rhsOf(info, high), false, true, asciiOnly);
        known = known && hk.has_value();
        if (hk) hk = pastKey(*hk);  // nullopt: up to the tag's end
      }
      std::optional<double> rows;
      if (known) rows = countBetween(use.order, lk, hk);
      ch.rows = rows ? std::max(1.0, *rows) : (low >= 0 && high >= 0 ? n / 9 : n / 3);
      ch.cost = logN + ch.rows * kRandomRead;
      if (inOrder) {
        ch.ordered = true;
        ch.plan |= orderFlags;
      }
      consider(ch);
    } else if (inOrder && kind == KeyKind::Text && !field.nullable()) {
      // The whole tag in order (text only: blank text is '' in SQL and
      // sorts first in both).
      Choice ch;
      ch.plan = kRange | orderFlags;
      ch.use = u;
      ch.rows = n;
      ch.cost = logN + n * kRandomRead;
      ch.ordered = true;
      consider(ch);
    }
  }

  info->idxNum = best.plan;
  int argv = 1;
  if (best.plan == kScan) {
    if (best.args[0] >= 0) info->idxNum |= kLow;
    if (best.args[1] >= 0) info->idxNum |= kHigh;
  }
  for (int a : best.args)
    if (a >= 0) {
      info->aConstraintUsage[a].argvIndex = argv++;
      info->aConstraintUsage[a].omit = 0;
    }
  if (best.use >= 0) {
    info->idxStr = sqlite3_mprintf("%d", best.use);
    info->needToFreeIdxStr = 1;
  }
  info->estimatedCost = best.cost;
  info->estimatedRows = static_cast<sqlite3_int64>(std::ceil(best.rows));
  if (best.ordered && info->nOrderBy > 0) info->orderByConsumed = 1;
  if (best.unique) info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
  return SQLITE_OK;
}

// ---------------------------------------------------------------- reading

int xOpen(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
  table::Table& t = tableOf(vtab);
  if (!t.isCursor() && !t.exclusive()) (void)t.refresh();
  auto* c = new Cursor();
  *out = c;
  return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor* cur) {
  stopReading(static_cast<Cursor*>(cur));
  delete static_cast<Cursor*>(cur);
  return SQLITE_OK;
}

int fail(sqlite3_vtab_cursor* cur, const std::string& what) {
  auto* vt = static_cast<VTab*>(cur->pVtab);
  setError(cur->pVtab, fmt::format("Table {}: {}", vt->src->display, what));
  return SQLITE_ERROR;
}

// Reads record `rec` into the cursor; false (and OK) when it is hidden as
// deleted.
int load(Cursor* c, RecordNumber rec, bool& visible) {
  table::Table& t = tableOf(c->pVtab);
  auto bytes = t.record(rec);
  if (!bytes) return fail(c, fmt::format("record {}: {}", rec, bytes.status().message()));
  visible = !(c->hideDeleted && !bytes->empty() && (*bytes)[0] == '*');
  if (visible) c->record.assign(bytes->data(), bytes->size());
  return SQLITE_OK;
}

// The number in a Numeric or Float field's bytes of the plain form (blanks,
// an optional '-', digits with at most one '.'), exactly as strtod() reads
// it: with at most 15 digits both the integer of the digits and the power
// of ten are exact doubles, and the one division rounds once. False for any
// other form; `blank` for a field of blanks.
bool plainNumber(const char* p, std::size_t w, double& out, bool& blank) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t a = 0, b = w;
  while (a < b && p[a] == ' ') ++a;
  while (b > a && p[b - 1] == ' ') --b;
  blank = a == b;
  if (blank) return true;
  const bool negative = p[a] == '-';
  if (negative) ++a;
  std::int64_t m = 0;
  int digits = 0, decimals = -1;
  for (std::size_t k = a; k < b; ++k) {
    const char c = p[k];
    if (c == '.') {
      if (decimals >= 0) return false;
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > 15) return false;
    m = m * 10 + (c - '0');
    if (decimals >= 0) ++decimals;
  }
  if (digits == 0) return false;
  const double v = decimals > 0 ? static_cast<double>(m) / kPow10[decimals] : static_cast<double>(m);
  out = negative ? -v : v;
  return true;
}

// The key of the current record as the walk compares it.
struct WalkKey {
  bool null = false;
  std::string text;
  double number = 0;
};

int keyOf(Cursor* c, WalkKey& k) {
  table::Table& t = tableOf(c->pVtab);
  const Field& f = t.fields()[static_cast<std::size_t>(c->use->field)];
  if (c->kind == KeyKind::Number && (f.type == FieldType::Numeric || f.type == FieldType::Float) && !f.nullable() &&
      f.offset >= 1 && static_cast<std::size_t>(f.offset + f.width) <= c->record.size() &&
      plainNumber(c->record.data() + f.offset, static_cast<std::size_t>(f.width), k.number, k.null))
    return SQLITE_OK;
  auto v = t.decode(c->record, c->use->field);
  if (!v) return fail(c, fmt::format("record {}: {}", c->rec, v.status().message()));
  // Blank text is '' in SQL, a value like any other; blank numbers and
  // dates are NULL.
  k.null = v->isNull() || (c->kind != KeyKind::Text && v->isBlank());
  if (k.null) return SQLITE_OK;
  switch (c->kind) {
    case KeyKind::Text: {
      std::string_view s = v->type() == ValueType::Character ? std::string_view(v->text()) : std::string_view();
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      k.text = c->use->upper ? upperAscii(s) : std::string(s);
      break;
    }
    case KeyKind::Number: k.number = v->type() == ValueType::Numeric ? v->num() : 0; break;
    case KeyKind::Date: k.number = v->type() == ValueType::Date ? v->dateValue().jdn : 0; break;
    case KeyKind::DateTime:
      if (v->type() == ValueType::DateTime)
        k.number = v->dateTimeValue().jdn * 86400000.0 + v->dateTimeValue().msec;
      break;
    case KeyKind::None: break;
  }
  return SQLITE_OK;
}

// 1: the walk is past its end; 0: the record is in; -1: skip it.
int judge(Cursor* c, const WalkKey& k) {
  const int plan = c->plan & kPlanMask;
  const bool backward = c->plan & kBackward;
  if (k.null) return -1;
  if (c->kind == KeyKind::Text) {
    if (plan == kEqual) {
      if (!startsWith(k.text, c->lowText)) return 1;
      return k.text == c->lowText ? 0 : -1;
    }
    if (plan == kPrefix) return startsWith(k.text, c->prefix) ? 0 : 1;
    // Bounds are beginnings of keys: a key that begins with one is in.
    if (c->hasHigh && !startsWith(k.text, c->highText) && k.text > c->highText) return backward ? -1 : 1;
    if (c->hasLow && !startsWith(k.text, c->lowText) && k.text < c->lowText) return backward ? 1 : -1;
    return 0;
  }
  if (plan == kEqual) return k.number > c->lowNum ? 1 : (k.number == c->lowNum ? 0 : -1);
  if (c->hasHigh && k.number > c->highNum) return backward ? -1 : 1;
  if (c->hasLow && k.number < c->lowNum) return backward ? 1 : -1;
  return 0;
}

// The tag's entry after `rec`'s in the walk's direction.
Result<RecordNumber> step(Cursor* c, RecordNumber rec) {
  return (c->plan & kBackward) ? c->use->order->prev(rec) : c->use->order->next(rec);
}

// Moves to the first visible record from `rec` on (`rec` itself included).
int advance(Cursor* c, RecordNumber rec) {
  table::Table& t = tableOf(c->pVtab);
  const int plan = c->plan & kPlanMask;
  for (;;) {
    if (rec == table::kNoRecord) {
      c->eof = true;
      stopReading(c);
      return SQLITE_OK;
    }
    if (plan == kScan || plan == kRowid) {
      if (rec > c->last || rec > t.recordCount()) {
        c->eof = true;
        return SQLITE_OK;
      }
      bool visible = false;
      if (int rc = load(c, rec, visible); rc != SQLITE_OK) return rc;
      if (visible) {
        c->rec = rec;
        c->eof = false;
        return SQLITE_OK;
      }
      if (plan == kRowid) {
        c->eof = true;
        return SQLITE_OK;
      }
      ++rec;
      continue;
    }
    bool visible = false;
    if (int rc = load(c, rec, visible); rc != SQLITE_OK) return rc;
    c->rec = rec;
    if (visible) {
      WalkKey k;
      if (int rc = keyOf(c, k); rc != SQLITE_OK) return rc;
      int verdict = judge(c, k);
      if (verdict > 0) {
        c->eof = true;
        stopReading(c);
        return SQLITE_OK;
      }
      if (verdict == 0) {
        if (c->plan & kSorted) c->key = std::move(k.text);
        c->eof = false;
        return SQLITE_OK;
      }
    }
    auto next = step(c, rec);
    if (!next) return fail(c, fmt::format("tag {}: {}", c->use->tag, next.status().message()));
    rec = *next;
  }
}

void giveRunRow(Cursor* c) {
  RunRow& r = c->run[c->runPos];
  c->rec = r.rec;
  c->record.swap(r.record);
  c->eof = false;
}

// kSorted: gathers the run of entries from `rec` on (or from the entry the
// last run stopped at, c->runNext, when `rec` is 0) whose keys have the same
// beginning, and gives its first row in SQLite's order.
int advanceSorted(Cursor* c, RecordNumber rec) {
  const bool asciiOnly = tableOf(c->pVtab).codePage() != 65001;
  const bool backward = c->plan & kBackward;
  c->runPos = 0;
  if (rec != table::kNoRecord || c->run.empty()) {
    c->run.clear();
    if (int rc = advance(c, rec); rc != SQLITE_OK) return rc;
    if (c->eof) return SQLITE_OK;
    c->run.push_back({std::move(c->key), c->rec, c->record});
  } else {
    // The entry the last run stopped at, kept as its last element.
    RunRow next = std::move(c->run.back());
    c->run.clear();
    c->run.push_back(std::move(next));
  }
  const std::string begin(runBeginning(c->run.front().key, asciiOnly));
  bool more = false;
  for (RecordNumber at = c->run.front().rec;;) {
    auto next = step(c, at);
    if (!next) return fail(c, fmt::format("tag {}: {}", c->use->tag, next.status().message()));
    if (int rc = advance(c, *next); rc != SQLITE_OK) return rc;
    if (c->eof) break;
    at = c->rec;
    c->run.push_back({std::move(c->key), c->rec, c->record});
    if (runBeginning(c->run.back().key, asciiOnly) != begin) {
      more = true;
      break;
    }
  }
  // The run's keys in SQLite's order; equal keys stay in the tag's order.
  const auto end = more ? c->run.end() - 1 : c->run.end();
  if (end - c->run.begin() > 1)
    std::stable_sort(c->run.begin(), end, [backward](const RunRow& a, const RunRow& b) {
      return backward ? b.key < a.key : a.key < b.key;
    });
  c->runNext = more ? 1 : 0;
  c->runCount = static_cast<std::size_t>(end - c->run.begin());
  giveRunRow(c);
  return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) {
  auto* c = static_cast<Cursor*>(cur);
  auto* vt = static_cast<VTab*>(cur->pVtab);
  table::Table& t = *vt->src->table;
  c->plan = idxNum;
  c->hideDeleted = Environment::current().deleted;
  c->use = nullptr;
  c->hasLow = c->hasHigh = false;
  c->last = t.recordCount();
  c->eof = true;
  c->run.clear();
  c->runCount = c->runPos = 0;
  const int plan = idxNum & kPlanMask;
  auto scanAll = [&]() {
    c->plan = kScan;
    c->last = t.recordCount();
    return advance(c, 1);
  };
  // A walk that gives the ORDER BY's order and cannot use its bounds walks
  // the whole tag (SQLite checks the rows; the predicate on the column
  // keeps out the NULLs, which the tag does not order as SQL does).
  const bool ordered = idxNum & (kBackward | kSorted);
  auto walkAll = [&]() -> int {
    c->plan = kRange | (idxNum & (kBackward | kSorted));
    c->hasLow = c->hasHigh = false;
    auto from = (c->plan & kBackward) ? c->use->order->last() : c->use->order->first();
    if (!from) return fail(c, fmt::format("tag {}: {}", c->use->tag, from.status().message()));
    return (c->plan & kSorted) ? advanceSorted(c, *from) : advance(c, *from);
  };
  if (plan == kScan) {
    RecordNumber first = 1;
    int a = 0;
    if (idxNum & kLow) {
      sqlite3_value* v = argv[a++];
      if (sqlite3_value_numeric_type(v) == SQLITE_INTEGER || sqlite3_value_numeric_type(v) == SQLITE_FLOAT) {
        double d = std::ceil(sqlite3_value_double(v));
        if (d > first) first = d > 4294967295.0 ? 4294967295u : static_cast<RecordNumber>(d);
      }
    }
    if (idxNum & kHigh) {
      sqlite3_value* v = argv[a++];
      if (sqlite3_value_numeric_type(v) == SQLITE_INTEGER || sqlite3_value_numeric_type(v) == SQLITE_FLOAT) {
        double d = std::floor(sqlite3_value_double(v));
        if (d < c->last) c->last = d < 0 ? 0 : static_cast<RecordNumber>(d);
      }
    }
    return advance(c, first);
  }
  if (plan == kRowid) {
    sqlite3_value* v = argv[0];
    if (sqlite3_value_numeric_type(v) != SQLITE_INTEGER) return SQLITE_OK;  // no record has that number
    sqlite3_int64 r = sqlite3_value_int64(v);
    if (r < 1 || r > t.recordCount()) return SQLITE_OK;
    c->last = static_cast<RecordNumber>(r);
    return advance(c, static_cast<RecordNumber>(r));
  }
  int u = idxStr ? std::atoi(idxStr) : -1;
  if (u < 0 || u >= static_cast<int>(vt->uses.size())) return scanAll();
  c->use = &vt->uses[static_cast<std::size_t>(u)];
  holdReading(c);
  c->kind = keyKindOf(t.fields()[static_cast<std::size_t>(c->use->field)]);
  std::optional<Value> start;
  auto number = [&](const Value& v) -> double {
    switch (v.type()) {
      case ValueType::Date: return v.dateValue().jdn;
      case ValueType::DateTime: return v.dateTimeValue().jdn * 86400000.0 + v.dateTimeValue().msec;
      default: return v.num();
    }
  };
  const bool asciiOnly = t.codePage() != 65001;
  auto fallBack = [&]() { return ordered ? walkAll() : scanAll(); };
  std::optional<Value> high;  // the upper bound (or prefix) a backward walk starts from
  if (plan == kEqual) {
    auto key = seekValue(c->kind, argv[0], c->use->upper, false);
    if (!key) {
      // A value of another kind than the field's: SQLite's own comparison
      // decides, over every record.
      if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_OK;
      return scanAll();
    }
    if (c->kind == KeyKind::Text) c->lowText = key->text();
    else c->lowNum = number(*key);
    start = key;
  } else if (plan == kRange) {
    int a = 0;
    if (idxNum & kLow) {
      sqlite3_value* v = argv[a++];
      auto key = seekValue(c->kind, v, false, true, asciiOnly);
      if (!key) return sqlite3_value_type(v) == SQLITE_NULL ? SQLITE_OK : fallBack();
      c->hasLow = true;
      if (c->kind == KeyKind::Text) c->lowText = key->text();
      else c->lowNum = number(*key);
      start = key;
    }
    if (idxNum & kHigh) {
      sqlite3_value* v = argv[a++];
      auto key = seekValue(c->kind, v, false, true, asciiOnly);
      if (!key) return sqlite3_value_type(v) == SQLITE_NULL ? SQLITE_OK : fallBack();
      c->hasHigh = true;
      if (c->kind == KeyKind::Text) c->highText = key->text();
      else c->highNum = number(*key);
      high = key;
    }
  } else if (plan == kPrefix) {
    bool glob = idxNum & kGlob;
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return fallBack();
    std::string prefix = patternPrefix(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), glob);
    if (prefix.empty() || !ascii(prefix) || (!glob && !c->use->upper && hasLetter(prefix))) return fallBack();
    // Cut as a range bound is (see seekValue()): the prefix "K " also reads
    // "K" (which SQLite checks again), which the tag files among them.
    c->prefix = std::string(runBeginning(c->use->upper ? upperAscii(prefix) : prefix, asciiOnly));
    if (c->prefix.empty()) return fallBack();
    start = Value::character(c->prefix);
    high = start;
  }
  Result<RecordNumber> first = table::kNoRecord;
  if (c->plan & kBackward) {
    // From the last entry at or before the upper bound: the one before the
    // first entry past every key the bound takes in.
    std::optional<Value> past = high ? pastKey(*high) : std::nullopt;
    if (past && !(c->kind == KeyKind::Text && high->text().empty())) {
      auto r = c->use->order->seek(*past, false);
      if (!r) return walkAll();
      first = r->record == table::kNoRecord ? c->use->order->last() : c->use->order->prev(r->record);
    } else {
      first = c->use->order->last();
    }
    if (!first) return fail(c, fmt::format("tag {}: {}", c->use->tag, first.status().message()));
  } else if (start) {
    auto r = c->use->order->seek(*start, false);
    if (!r) return fallBack();
    first = r->record;
  } else {
    first = c->use->order->first();
    if (!first) return fail(c, fmt::format("tag {}: {}", c->use->tag, first.status().message()));
  }
  return (c->plan & kSorted) ? advanceSorted(c, *first) : advance(c, *first);
}

int xNext(sqlite3_vtab_cursor* cur) {
  auto* c = static_cast<Cursor*>(cur);
  const int plan = c->plan & kPlanMask;
  if (plan == kScan) return advance(c, c->rec + 1);
  if (plan == kRowid) {
    c->eof = true;
    return SQLITE_OK;
  }
  if (c->plan & kSorted) {
    if (++c->runPos < c->runCount) {
      giveRunRow(c);
      return SQLITE_OK;
    }
    if (!c->runNext) {
      c->eof = true;
      return SQLITE_OK;
    }
    holdReading(c);
    return advanceSorted(c, table::kNoRecord);
  }
  holdReading(c);  // again, when the walk goes on in a later step
  auto next = step(c, c->rec);
  if (!next) return fail(c, fmt::format("tag {}: {}", c->use->tag, next.status().message()));
  return advance(c, *next);
}

int xEof(sqlite3_vtab_cursor* cur) { return static_cast<Cursor*>(cur)->eof ? 1 : 0; }

// The common field kinds straight from the record's bytes, as
// resultOfField() would give them after decoding; false when the bytes are
// not of the plain form (the general decoding then decides).
bool fastColumn(sqlite3_context* ctx, const table::Table& t, const Field& f, std::string_view rec) {
  if (f.nullable() || f.offset < 1 || static_cast<std::size_t>(f.offset + f.width) > rec.size()) return false;
  const char* p = rec.data() + f.offset;
  const std::size_t w = static_cast<std::size_t>(f.width);
  switch (f.type) {
    case FieldType::Character: {
      std::size_t n = w;
      while (n > 0 && p[n - 1] == ' ') --n;
      if (t.codePage() != 65001)
        for (std::size_t k = 0; k < n; ++k)
          if (static_cast<unsigned char>(p[k]) >= 0x80 || p[k] == 0) return false;
      sqlite3_result_text(ctx, p, static_cast<int>(n), SQLITE_TRANSIENT);
      return true;
    }
    case FieldType::Numeric:
    case FieldType::Float: {
      std::size_t a = 0, b = w;
      while (a < b && p[a] == ' ') ++a;
      while (b > a && p[b - 1] == ' ') --b;
      if (a == b) {
        sqlite3_result_null(ctx);
        return true;
      }
      if (f.decimals <= 0) {
        std::size_t k = a;
        bool negative = p[k] == '-';
        if (negative) ++k;
        if (k == b || b - k > 18) return false;
        std::int64_t v = 0;
        for (; k < b; ++k) {
          if (p[k] < '0' || p[k] > '9') return false;
          v = v * 10 + (p[k] - '0');
        }
        sqlite3_result_int64(ctx, negative ? -v : v);
        return true;
      }
      double d = 0;
      bool blank = false;
      if (!plainNumber(p + a, b - a, d, blank)) return false;
      sqlite3_result_double(ctx, d);
      return true;
    }
    case FieldType::Integer:
      if (w != 4) return false;
      sqlite3_result_int64(ctx, static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
                                                          static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
                                                          static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
                                                          static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24));
      return true;
    case FieldType::Date: {
      if (w != 8) return false;
      bool blank = true, digits = true;
      for (std::size_t k = 0; k < 8; ++k) {
        if (p[k] != ' ') blank = false;
        if (p[k] < '0' || p[k] > '9') digits = false;
      }
      if (blank) {
        sqlite3_result_null(ctx);
        return true;
      }
      if (!digits) return false;
      int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
      int m = (p[4] - '0') * 10 + (p[5] - '0'), d = (p[6] - '0') * 10 + (p[7] - '0');
      if (dateFromYmd(y, m, d).isEmpty()) return false;
      char iso[10] = {p[0], p[1], p[2], p[3], '-', p[4], p[5], '-', p[6], p[7]};
      sqlite3_result_text(ctx, iso, 10, SQLITE_TRANSIENT);
      return true;
    }
    case FieldType::Logical:
      switch (p[0]) {
        case 'T': case 't': case 'Y': case 'y': sqlite3_result_int(ctx, 1); return true;
        case 'F': case 'f': case 'N': case 'n': sqlite3_result_int(ctx, 0); return true;
        case ' ': case '?': sqlite3_result_null(ctx); return true;
        default: return false;
      }
    default: return false;
  }
}

int xColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
  auto* c = static_cast<Cursor*>(cur);
  table::Table& t = tableOf(cur->pVtab);
  if (i == t.fieldCount()) {
    // The row's fingerprint, also for an UPDATE (which passes it on).
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(table::Table::rowFingerprint(c->record)));
    return SQLITE_OK;
  }
  if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;  // an UPDATE that leaves the column as it is
  if (i < 0 || i >= t.fieldCount()) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  const Field& f = t.fields()[static_cast<std::size_t>(i)];
  if (fastColumn(ctx, t, f, c->record)) return SQLITE_OK;
  auto v = t.decode(c->record, i);
  if (!v) return fail(cur, fmt::format("record {}, field {}: {}", c->rec, f.name, v.status().message()));
  resultOfField(ctx, f, *v);
  return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  *rowid = static_cast<Cursor*>(cur)->rec;
  return SQLITE_OK;
}

// ---------------------------------------------------------------- writing

int xUpdate(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
  auto* vt = static_cast<VTab*>(vtab);
  table::Table& t = *vt->src->table;
  const std::string& name = vt->src->display;
  if (vt->engine->options().readOnly) {
    setError(vtab, fmt::format("Table {} cannot be changed here: the SQL engine reads only.", name));
    return SQLITE_ERROR;
  }
  auto recordArg = [](sqlite3_value* v) -> RecordNumber {
    sqlite3_int64 r = sqlite3_value_int64(v);
    return r < 1 || r > 4294967295LL ? table::kNoRecord : static_cast<RecordNumber>(r);
  };
  if (argc == 1) {  // DELETE: the record is flagged
    RecordNumber rec = recordArg(argv[0]);
    if (Status s = t.setDeleted(rec, true); !s) {
      setWriteError(vtab, fmt::format("Table {}, record {}: {}", name, rec, s.message()), s);
      return SQLITE_ERROR;
    }
    return SQLITE_OK;
  }
  const int fields = t.fieldCount();
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {  // INSERT
    if (sqlite3_value_type(argv[1]) != SQLITE_NULL) {
      setError(vtab, fmt::format("Table {}: a new record's number is given by the table, not by the statement.", name));
      return SQLITE_ERROR;
    }
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(fields));
    for (int i = 0; i < fields && i + 2 < argc; ++i) {
      const Field& f = t.fields()[static_cast<std::size_t>(i)];
      auto v = valueForField(argv[i + 2], f);
      if (!v) {
        setError(vtab, fmt::format("Table {}, new record {}: field {}: {}.", name, t.recordCount() + 1, f.name,
                                   v.status().message()));
        return SQLITE_ERROR;
      }
      values.push_back(std::move(*v));
    }
    auto rec = t.appendRow(values);
    if (!rec) {
      setWriteError(vtab, fmt::format("Table {}, new record {}: {}", name, t.recordCount() + 1, rec.status().message()),
                    rec.status());
      return SQLITE_ERROR;
    }
    *rowid = *rec;
    return SQLITE_OK;
  }
  // UPDATE
  RecordNumber rec = recordArg(argv[0]);
  if (sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1])) {
    setError(vtab, fmt::format("Table {}, record {}: a record's number cannot be changed.", name, rec));
    return SQLITE_ERROR;
  }
  std::vector<std::pair<table::FieldIndex, Value>> changes;
  for (int i = 0; i < fields && i + 2 < argc; ++i) {
    if (sqlite3_value_nochange(argv[i + 2])) continue;
    const Field& f = t.fields()[static_cast<std::size_t>(i)];
    auto v = valueForField(argv[i + 2], f);
    if (!v) {
      setError(vtab, fmt::format("Table {}, record {}: field {}: {}.", name, rec, f.name, v.status().message()));
      return SQLITE_ERROR;
    }
    changes.emplace_back(i, std::move(*v));
  }
  if (changes.empty()) return SQLITE_OK;
  // The new values were worked out from the row as the statement read it;
  // shared, the table engine refuses them once the row is locked if another
  // user changed it meanwhile (rather than lose that user's change).
  std::uint64_t readAs = 0;
  if (fields + 2 < argc && sqlite3_value_type(argv[fields + 2]) == SQLITE_INTEGER)
    readAs = static_cast<std::uint64_t>(sqlite3_value_int64(argv[fields + 2]));
  Engine::Internal& in = vt->engine->internal();
  if (auto again = vt->written.find(rec); again != vt->written.end()) {
    readAs = 0;
    if (again->second == in.statementSerial) ++in.rewrites;
  }
  if (Status s = t.replaceFields(rec, changes, readAs); !s) {
    setWriteError(vtab, fmt::format("Table {}, record {}: {}", name, rec, s.message()), s);
    return SQLITE_ERROR;
  }
  vt->written[rec] = in.statementSerial;
  return SQLITE_OK;
}

// A write transaction gathers the records it changes in runs (one write per
// run of contiguous records, Table::beginBulkWrites()); the commit or the
// roll back writes what is left of them.
int xBegin(sqlite3_vtab* vtab) {
  auto* vt = static_cast<VTab*>(vtab);
  // A read-only cursor (a query's result) is refused before any row.
  if (tableOf(vtab).readOnlyCursor()) {
    const Status refused =
        Status::error(ErrorCode::ReadOnly, "Cannot update the cursor.", table::kCursorReadOnly);
    setWriteError(vtab, fmt::format("Table {}: {}", vt->src->display, refused.message()), refused);
    return SQLITE_ERROR;
  }
  if (!vt->bulk) tableOf(vtab).beginBulkWrites();
  vt->bulk = true;
  vt->written.clear();
  return SQLITE_OK;
}
int xEnd(sqlite3_vtab* vtab) {
  auto* vt = static_cast<VTab*>(vtab);
  if (!vt->bulk) return SQLITE_OK;
  vt->bulk = false;
  vt->written.clear();
  if (Status s = tableOf(vtab).endBulkWrites(); !s) {
    setWriteError(vtab, fmt::format("Table {}: {}", static_cast<VTab*>(vtab)->src->display, s.message()), s);
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}
int xSync(sqlite3_vtab* vtab) {
  table::Table& t = tableOf(vtab);
  if (!t.readOnly())
    if (Status s = t.flush(); !s) {
      setError(vtab, fmt::format("Table {}: {}", static_cast<VTab*>(vtab)->src->display, s.message()));
      return SQLITE_ERROR;
    }
  return SQLITE_OK;
}
int xCommit(sqlite3_vtab* vtab) { return xEnd(vtab); }
int xRollback(sqlite3_vtab* vtab) { return xEnd(vtab); }

sqlite3_module makeModule() {
  sqlite3_module m;
  std::memset(&m, 0, sizeof m);
  m.iVersion = 1;
  m.xCreate = xConnect;
  m.xConnect = xConnect;
  m.xBestIndex = xBestIndex;
  m.xDisconnect = xDisconnect;
  m.xDestroy = xDisconnect;
  m.xOpen = xOpen;
  m.xClose = xClose;
  m.xFilter = xFilter;
  m.xNext = xNext;
  m.xEof = xEof;
  m.xColumn = xColumn;
  m.xRowid = xRowid;
  m.xUpdate = xUpdate;
  m.xBegin = xBegin;
  m.xSync = xSync;
  m.xCommit = xCommit;
  m.xRollback = xRollback;
  return m;
}

const sqlite3_module kModule = makeModule();

}  // namespace

Status registerTableModule(sqlite3* db, Engine& engine) {
  if (sqlite3_create_module_v2(db, "tabula", &kModule, &engine, nullptr) != SQLITE_OK)
    return Status::error(ErrorCode::Io, "The SQL engine could not start.");
  return Status::ok();
}

}  // namespace tabula::sql
