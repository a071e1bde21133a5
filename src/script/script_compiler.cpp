/*
 * Turns script text into executable rows in two passes that share one ScriptRun. FirstPass joins
 * physical lines into loaded commands with the line number where they began; SecondPass checks the
 * parameters of a loaded command and adds a row to CurExecCommands. Errors go through
 * writecompilemessage, which gathers the texts and marks the run, and compiling goes on, so one
 * attempt can report several errors. compiler reads the file, and compileScriptText works on text
 * already in memory.
 */
#include "script/script_compiler.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "shell/desktop.h"
#include "shell/shared_routines.h"

namespace script {

namespace {

constexpr char kCR = '\r';

std::string lineNo(int n) { return std::to_string(n); }

// Splits at the first blank: the token before it, and what follows it
// (without that one blank). No blank: the whole text and an empty rest.
std::string firstToken(std::string_view text) {
  const auto pos = text.find(' ');
  return std::string(pos == std::string_view::npos ? text : text.substr(0, pos));
}

std::string afterFirstBlank(std::string_view text) {
  const auto pos = text.find(' ');
  return pos == std::string_view::npos ? std::string() : std::string(text.substr(pos + 1));
}

bool startsWithCI(std::string_view text, std::string_view prefix) {
  // The prefix must be in upper case, since only the text is folded.
  return text.size() >= prefix.size() && upperAscii(text.substr(0, prefix.size())) == prefix;
}

// Finds the first occurrence of `word` (upper case) standing as a word: a
// blank on each side, a blank counted in front of the whole text and, when
// `endCounts`, one after it. Gives the word's position in `text`.
std::optional<std::size_t> findWord(std::string_view text, std::string_view word, bool endCounts) {
  // The added blanks let one search cover the ends: in "Done PLAY bell.wav" the needle " PLAY " is
  // found at 5 of the padded text, which is the P of the original.
  std::string hay = " " + upperAscii(text);
  if (endCounts) hay += ' ';
  const std::string needle = " " + std::string(word) + " ";
  const auto pos = hay.find(needle);
  if (pos == std::string::npos) return std::nullopt;
  return pos;  // hay has one leading blank, so the word starts at pos in text
}

bool validNumberText(std::string_view text) { return shell::validnumber(text); }
bool validFileText(std::string_view text) { return shell::validfilename(text); }
bool validDirectoryText(std::string_view text) { return shell::validdirectory(text); }

// Gives the extension in lower case without its dot. Only the part after the last slash counts, so
// "a.b/bell" has none and "x/BELL.WAV" gives wav.
std::string extensionOf(std::string_view name) {
  const auto slash = name.find_last_of("\\/");
  const auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string() : lowerAscii(base.substr(dot + 1));
}

struct PlaySplit {
  std::string rest;  // the command's text without the clause
  std::string file;  // the wake-up file name, trimmed; empty without a clause
  bool found = false;
};

// Cuts a command at the PLAY clause. "Done PLAY bell.wav" has PLAY at 5: rest is "Done " with its
// blank, and the file is read from 5 + 4 = 9 and trimmed to "bell.wav". Without a clause the whole
// text is rest and found is false.
PlaySplit splitPlay(std::string_view text, bool endCounts) {
  PlaySplit out;
  const auto pos = findWord(text, "PLAY", endCounts);
  if (!pos) {
    out.rest = std::string(text);
    return out;
  }
  out.found = true;
  out.rest = std::string(text.substr(0, *pos));
  const std::size_t after = *pos + 4;
  // A text ending in PLAY gives an empty file with found set, which checkWakeFile turns into an
  // error.
  out.file = after < text.size() ? trimBlanks(text.substr(after)) : std::string();
  return out;
}

// Tests a wake-up file name; gives the message part of the error, if any.
std::optional<std::string> checkWakeFile(const std::string& file, std::string_view name,
                                         bool emptyTest) {
  const std::string cmd(name);
  // Without emptyTest an empty name still fails, since it has no wav extension; only the wording
  // differs.
  if (emptyTest && file.empty()) return "Missing <Wake Up Call File> in " + cmd + " command: ";
  if (!validFileText(file)) return "Invalid <Wake Up Call File> in " + cmd + " command: " + file;
  if (extensionOf(file) != "wav") {
    return "Invalid <Wake Up Call File> in " + cmd + " command (must be a .wav file): " + file;
  }
  return std::nullopt;
}

// Limits a value to a column width; a longer text is shortened without an error.
std::string cut(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, std::min(width, text.size())));
}

// The second pass over one loaded row.
class SecondPass {
 public:
  explicit SecondPass(ScriptRun& run) : m_run(run) {}

  void run() {
    for (const LoadCommand& row : m_run.CurLoadCommands) {
      nexeclineno = row.loadlineno;
      cexeccommand = trimBlanks(row.loadcommand) + " ";
      cexecstring = trimBlanks(row.loadcomplement);
      dispatch(trimBlanks(row.loadcommand));
    }
  }

 private:
  // Picks the parser by the command word, which the first pass has already put in upper case with
  // "@" in front, whatever prefix the script used. A parser either adds one row or reports one
  // error.
  void dispatch(const std::string& word) {
    if (word == "@OPEN") return parseopen();
    if (word == "@SQLSETPROP") return parsesqlsetprop();
    if (word == "@SQLEXEC") return parsesqlexec();
    if (word == "@SELECT") return parseselect();
    if (word == "@CLOSE") return parseclose();
    if (word == "@SQLCOMMIT" || word == "@SQLROLLBACK") {
      ExecCommand& row = newRow(word);
      (void)row;
      return;
    }
    if (word == "@SQLTABLES") return parsesqltables();
    if (word == "@BROWSE") return parsebrowse();
    if (word == "@REPORT") return parsereport();
    if (word == "@COPY") return parsecopyto();
    if (word == "@DEFAULTDIR") return parsedefaultdir();
    if (word == "@SET") return parseset();
    if (word == "@ON") return parseon();
    if (word == "@MESSAGEBOX") return parsemessage("@MESSAGEBOX", "@MessageBox");
    if (word == "@SENDMESSAGE") return parsemessage("@SENDMESSAGE", "@SendMessage");
    if (word == "@CLEARMESSAGE") return parseclearmessage();
    // The whole text goes in here, while parseon passes what follows ERROR, so both spellings
    // share one parser.
    if (word == "@ONERROR") return parseonerror(cexecstring);
    if (word == "@ENDRUN") return parseendrun();
    if (word == "@SKIPRUN") return parseskip("@SKIPRUN", "@SkipRun");
    if (word == "@RESUMERUN") return parseskip("@RESUMERUN", "@ResumeRun");
    if (word == "@SLEEP") return parsesleep();
    if (word == "@EXECUTE") return parseexecute();
    writecompilemessage(m_run, cexeccommand + kCR + "Error in line " + lineNo(nexeclineno) +
                                   ": Unrecognized command." + kCR);
  }

  void error(const std::string& message) {
    writecompilemessage(m_run, "Error in line " + lineNo(nexeclineno) + ": " + message + kCR);
  }

  // Takes the PLAY clause off `text` and tests its file; writes the error and
  // gives nothing when the file name is not acceptable.
  std::optional<PlaySplit> takePlay(std::string_view text, std::string_view name, bool emptyTest,
                                    bool endCounts) {
    PlaySplit play = splitPlay(text, endCounts);
    if (play.found) {
      if (auto message = checkWakeFile(play.file, name, emptyTest)) {
        error(*message);
        return std::nullopt;
      }
    }
    // Also returned when there was no clause; only an empty optional means that the command must
    // be dropped.
    return play;
  }

  // Callers add a row only after their checks have passed, so a refused command leaves nothing
  // behind. They fill it before another row is added, as growth of the list may move it.
  ExecCommand& newRow(const std::string& code) {
    ExecCommand& row = m_run.CurExecCommands.emplace_back();
    row.execlineno = nexeclineno;
    row.execcommand = code;
    return row;
  }

  // --- connections and SQL ---------------------------------------------------

  // The alias checks shared by @OPEN, @SELECT and @CLOSE; the alias on success.
  std::optional<std::string> parseAlias(std::string_view name, bool allAllowed) {
    const std::string cmd(name);
    if (cexecstring.empty()) {
      error("Missing <Connection Alias> in " + cmd + " command.");
      return std::nullopt;
    }
    // Only the first word is the alias; @Open reads what follows it, the other commands ignore it.
    const std::string alias = upperAscii(firstToken(cexecstring));
    // ALL is refused unless allAllowed is set, which @Close alone does.
    if (!validconnectionalias(alias) || (!allAllowed && alias == "ALL")) {
      error("Invalid <Connection Alias> in " + cmd + " command: " + alias);
      return std::nullopt;
    }
    if (alias.size() > kWidthAlias) {
      error("<Connection Alias> in " + cmd + " command is too long (exceeds 50 char): " + alias);
      return std::nullopt;
    }
    return alias;
  }

  // Reads the alias, then PROMPT, STR= with a connection string, or DSN= with a name and optional
  // user and password fields. "SALES DSN=Shop;UID=guest;" gives alias SALES, mode DSN=, dsn Shop,
  // uid guest and an empty pwd. The row is added at the end, so a half-read command stores
  // nothing.
  void parseopen() {
    const auto alias = parseAlias("@Open", false);
    if (!alias) return;
    const std::string rest = trimBlanks(afterFirstBlank(cexecstring));
    if (rest.empty()) return error("Missing <Connection Mode> in @Open command.");

    std::string mode;
    std::string constr;
    std::string dsn;
    std::string uid;
    std::string pwd;
    if (upperAscii(firstToken(rest)) == "PROMPT") {
      mode = "PROMPT";
    } else {
      const auto eq = rest.find('=');
      if (eq == std::string::npos) {
        return error("Invalid <Connection Mode> in @Open command: " + upperAscii(firstToken(rest)) +
                     " ");
      }
      // The mode keeps its "=", so "STR =" with a blank inside does not match.
      mode = upperAscii(trimBlanks(rest.substr(0, eq + 1)));
      if (mode != "STR=" && mode != "DSN=") {
        return error("Invalid <Connection Mode> in @Open command: " + mode + " ");
      }
      // A matched mode is exactly four characters at the start of rest, so the parameters begin at
      // 4.
      const std::string params = ltrimBlanks(rest.substr(4));
      if (mode == "STR=") {
        constr = params;
      } else {
        if (params.empty()) return error("Missing <Data Source Name> in @Open command.");
        auto semi = params.find(';');
        // The semicolon is an end mark, not a separator: "DSN=Shop" alone is refused and
        // "DSN=Shop;" is accepted.
        if (semi == std::string::npos) return error("Invalid @Open command syntax.");
        dsn = trimBlanks(params.substr(0, semi));
        std::string remainder = ltrimBlanks(params.substr(semi + 1));
        if (!remainder.empty()) {
          if (!startsWithCI(remainder, "UID=")) return error("Invalid @Open command syntax.");
          semi = remainder.find(';');
          if (semi == std::string::npos) return error("Invalid @Open command (looking for 'UID=')");
          uid = trimBlanks(remainder.substr(4, semi - 4));
          remainder = ltrimBlanks(remainder.substr(semi + 1));
          if (!remainder.empty()) {
            if (!startsWithCI(remainder, "PWD=")) {
              return error("Invalid @Open command (looking for 'PWD=')");
            }
            semi = remainder.find(';');
            if (semi == std::string::npos) return error("Invalid @Open command syntax.");
            // Only leading blanks go, so blanks at the end of a password are kept; a semicolon
            // cannot be part of one.
            pwd = ltrimBlanks(remainder.substr(4, semi - 4));
            if (!trimBlanks(remainder.substr(semi + 1)).empty()) {
              return error("Invalid @Open command (more text after 'PWD=')");
            }
          }
        }
      }
    }
    ExecCommand& row = newRow("@OPEN");
    row.execsqlaliasname = *alias;
    row.execopenopt = mode;
    row.execopenconstr = constr;
    // These three are shortened to their widths; the connection string is stored whole.
    row.execopendsn = cut(dsn, kWidthOpenDsn);
    row.execopenuid = cut(uid, kWidthOpenUid);
    row.execopenpwd = cut(pwd, kWidthOpenPwd);
  }

  void parseselect() {
    if (const auto alias = parseAlias("@Select", false)) newRow("@SELECT").execsqlaliasname = *alias;
  }

  void parseclose() {
    if (const auto alias = parseAlias("@Close", true)) newRow("@CLOSE").execsqlaliasname = *alias;
  }

  // Checks the value by the kind in the table and stores a number: "QueryTimeOut 30" stores 30,
  // "Transactions Manual" stores 0. The name is stored in lower case, as in the table. Text after
  // the value is ignored.
  void parsesqlsetprop() {
    if (cexecstring.empty()) return error("Missing Parameters in @SQLSETPROP command.");
    const std::string token = firstToken(cexecstring);
    const std::string property = lowerAscii(token);
    struct Prop {
      const char* keyword;
      const char* message;
      enum Kind { Range600, AtLeast0, TrueFalse, AutoManual } kind;
    };
    static const Prop kProps[] = {
        {"connecttimeout", "Invalid Value for @SQLSetProp ConnectTimeOut: ", Prop::Range600},
        {"disconnectrollback", "Invalid Value for @SQLSetProp DisconnectRollBack: ",
         Prop::TrueFalse},
        {"idletimeout", "Invalid Value for @SQLSetProp IdleTimeOut: ", Prop::AtLeast0},
        {"packetsize", "Invalid Value for @SQLSetProp PacketSize: ", Prop::AtLeast0},
        {"querytimeout", "Invalid Value for @SQLSetProp QueryTimeOut: ", Prop::Range600},
        {"transactions", "Invalid Value for @SQLSetProp Transactions: ", Prop::AutoManual},
        {"waittime", "Invalid Value for @SQLSetProp WaitTime: ", Prop::AtLeast0},
    };
    const Prop* prop = nullptr;
    for (const Prop& p : kProps) {
      if (property == p.keyword) prop = &p;
    }
    if (!prop) return error("Invalid Option in @SQLSetProp command: " + upperAscii(token));
    const std::string value = firstToken(ltrimBlanks(afterFirstBlank(cexecstring)));
    if (value.empty()) {
      return error("Missing Value in @SQLSetProp " + upperAscii(property) + " command.");
    }
    long long stored = 0;
    switch (prop->kind) {
      case Prop::Range600:
      case Prop::AtLeast0: {
        if (!validNumberText(value)) return error(prop->message + value);
        stored = scriptNumberValue(value);
        // For kind Range600, 600 is accepted and 601 refused; AtLeast0 sets no upper limit of its
        // own.
        const bool inRange = stored >= 0 && (prop->kind == Prop::AtLeast0 || stored <= 600);
        if (!inRange) return error(prop->message + std::to_string(stored));
        break;
      }
      case Prop::TrueFalse:
      case Prop::AutoManual: {
        const std::string word = upperAscii(value);
        const char* yes = prop->kind == Prop::TrueFalse ? "TRUE" : "AUTOMATIC";
        const char* no = prop->kind == Prop::TrueFalse ? "FALSE" : "MANUAL";
        if (word == yes) {
          stored = 1;
        } else if (word == no) {
          stored = 0;
        } else {
          return error(prop->message + word);
        }
        break;
      }
    }
    ExecCommand& row = newRow("@SQLSETPROP");
    row.execsetpropsetting = property;
    row.execsetpropvalue = stored;
  }

  void parsesqlexec() {
    if (cexecstring.empty()) return error("Missing <SQL Command> in @SQLExec command.");
    newRow("@SQLEXEC").execstring = cexecstring;
  }

  void parsesqltables() {
    std::string option;
    if (!cexecstring.empty()) {
      const std::string token = upperAscii(firstToken(cexecstring)) + " ";
      if (token != "ROWS ") return error("Invalid option in @SQLTables command: " + token);
      option = "ROWS";
    }
    newRow("@SQLTABLES").execstring = option;
  }

  // --- output, settings and control -----------------------------------------

  void parsebrowse() { newRow("@BROWSE").execstring = cexecstring; }

  void parsereport() {
    if (cexecstring.empty()) return error("Missing <Report Name> in @Report command.");
    bool preview = false;
    bool prompt = false;
    std::string rest = cexecstring;
    // PREVIEW and PROMPT may come in either order, once each; the first other word starts the
    // report name, which may hold blanks. "PROMPT Sales List" sets prompt and leaves "Sales List".
    while (!rest.empty()) {
      const std::string word = upperAscii(firstToken(rest));
      bool* flag = word == "PREVIEW" ? &preview : word == "PROMPT" ? &prompt : nullptr;
      if (!flag) break;
      if (*flag) return error("Invalid @Report command syntax.");
      *flag = true;
      rest = ltrimBlanks(afterFirstBlank(rest));
    }
    const std::string name = trimBlanks(rest);
    if (name.empty()) return error("Missing <Report Name> in @Report command.");
    if (!validFileText(name)) return error("Invalid <Report Name> in @Report command: " + name);
    ExecCommand& row = newRow("@REPORT");
    row.execreportname = name;
    row.execreportprev = preview ? "PREVIEW" : "";
    row.execreportprmt = prompt ? "PROMPT" : "";
  }

  void parsecopyto() {
    if (cexecstring.empty()) return error("Missing 'To' in @Copy command.");
    const std::string option = upperAscii(firstToken(cexecstring));
    if (option == "PROMPT") {
      newRow("@COPYTO").execcopytype = "PROMPT";
      return;
    }
    if (option != "TO") return error("Invalid option in @Copy command: " + option + " ");
    const std::string rest = trimBlanks(afterFirstBlank(cexecstring));
    // A blank in the trimmed rest proves that something follows the type, so the file name below
    // is not empty.
    if (rest.find(' ') == std::string::npos) {
      return error("Missing <File Type> in @Copy To command.");
    }
    const std::string type = upperAscii(firstToken(rest));
    if (type != "XLS" && type != "TXT" && type != "CSV" && type != "DBF" && type != "XML") {
      return error("Invalid <File Type> in @Copy To command: " + type + " ");
    }
    // Known types have three letters, so position 4 is past the type and its blank: "XLS out.xls"
    // leaves "out.xls".
    const std::string file = trimBlanks(rest.substr(4));
    if (!validFileText(file)) return error("Invalid <File Name> in @Copy To command: " + file);
    ExecCommand& row = newRow("@COPYTO");
    row.execcopytype = type;
    row.execcopyfile = file;
  }

  void parsedefaultdir() {
    if (cexecstring.empty()) return error("Missing option in @DefaultDir command.");
    // PROMPT counts only as a whole word; a path such as "prompts/out" goes on to the directory
    // test.
    if (startsWithCI(cexecstring, "PROMPT") &&
        (cexecstring.size() == 6 || cexecstring[6] == ' ')) {
      const std::string extra = trimBlanks(cexecstring.substr(6));
      if (!extra.empty()) return error("Invalid option in @DefaultDir Prompt command: " + extra);
      newRow("@DEFAULTDIR").execdefadiropt = "PROMPT";
      return;
    }
    if (!validDirectoryText(cexecstring)) {
      return error("Invalid <Directory> in @DefaultDir command: " + cexecstring);
    }
    newRow("@DEFAULTDIR").execdefadirdirect = cexecstring;
  }

  void parseset() {
    if (cexecstring.empty()) return error("Missing <Set Option> in @Set command.");
    std::string text = cexecstring;
    // TO is optional: in "DATE TO DMY" it is at 5, and erasing three characters leaves "DATE DMY".
    // endCounts is false, so a TO with nothing after it is not removed.
    if (const auto pos = findWord(text, "TO", false)) {
      // The word and the blank after it go; the blank before it stays.
      text.erase(*pos, 3);
    }
    text = trimBlanks(text);
    if (text.find(' ') == std::string::npos) return error("Missing <Set Option> in @Set command.");
    const std::string option = upperAscii(firstToken(text));
    const std::string value = trimBlanks(afterFirstBlank(text));
    // A row of the table names the option, the code to store, the accepted values and the
    // ExecCommand field that gets the value, so a further option of this kind is one more row.
    struct SetOption {
      const char* option;
      const char* code;
      const char* message;
      std::vector<const char*> values;
      std::string ExecCommand::*field;
    };
    static const SetOption kOptions[] = {
        {"DATE", "@SETDATE", "Invalid <Date Option> in @SET DATE command: ",
         {"DMY", "MDY", "YMD", "BRITISH", "FRENCH", "JAPAN", "USA", "AMERICAN", "GERMAN",
          "ITALIAN", "ANSI"},
         &ExecCommand::execsetdate},
        {"HOURS", "@SETHOURS", "Invalid <Hour Option> in @Set Hours command: ", {"12", "24"},
         &ExecCommand::execsethours},
        {"CENTURY", "@SETCENTURY", "Invalid <Century Option> in @Set Century command: ",
         {"ON", "OFF"}, &ExecCommand::execsetcentury},
        {"SAFETY", "@SETSAFETY", "Invalid <Safety Option> in @Set Safety command: ",
         {"ON", "OFF"}, &ExecCommand::execsetsafety},
        {"POINT", "@SETPOINT", "Invalid <Decimal Point Option> in @Set Point command: ",
         {"DOT", "COMMA"}, &ExecCommand::execsetpoint},
    };
    for (const SetOption& o : kOptions) {
      if (option != o.option) continue;
      const std::string upper = upperAscii(value);
      bool known = false;
      for (const char* v : o.values) known = known || upper == v;
      if (!known) {
        const std::string shown = option == "HOURS" ? value : upper;
        return error(o.message + shown + " ");
      }
      // The member pointer picks the field: "HOURS 24" adds @SETHOURS with 24 in execsethours.
      newRow(o.code).*(o.field) = upper;
      return;
    }
    error("Invalid <Set Option> in @Set command: " + option);
  }

  void parseon() {
    if (cexecstring.empty()) return error("Missing <Option> in @On command.");
    const std::string option = upperAscii(firstToken(cexecstring));
    if (option != "ERROR") return error("Invalid <Option> in @On command: " + option);
    parseonerror(trimBlanks(afterFirstBlank(cexecstring)));
  }

  // Splits the text into the ENDRUN option, a message and a wake-up file. PLAY is cut off first,
  // so ENDRUN is never looked for inside the file name. "ENDRUN Disk full PLAY bell.wav" gives
  // ENDRUN, "Disk full" and "bell.wav".
  void parseonerror(const std::string& text) {
    if (text.empty()) {
      newRow("@ONERROR");
      return;
    }
    const auto play = takePlay(text, "@OnError", false, true);
    if (!play) return;
    std::string rest = play->rest;
    std::string option;
    if (const auto pos = findWord(rest, "ENDRUN", true)) {
      option = "ENDRUN";
      // The word goes with the blank on each side of it.
      const std::size_t begin = *pos == 0 ? 0 : *pos - 1;
      const std::size_t end = std::min(rest.size(), *pos + 7);
      rest.erase(begin, end - begin);
    }
    ExecCommand& row = newRow("@ONERROR");
    row.execonerroropt = option;
    row.execonerrormsg = trimBlanks(rest);
    row.execonerrorcall = play->file;
  }

  // Serves @MessageBox and @SendMessage, which differ in the stored code and the name shown in
  // errors. The text is tested twice: "PLAY bell.wav" alone is not empty but leaves no message,
  // and is refused.
  void parsemessage(const std::string& code, std::string_view name) {
    const std::string missing = "Missing <Message Text> in " + std::string(name) + " command.";
    if (cexecstring.empty()) return error(missing);
    const auto play = takePlay(cexecstring, name, true, true);
    if (!play) return;
    const std::string text = trimBlanks(play->rest);
    if (text.empty()) return error(missing);
    ExecCommand& row = newRow(code);
    row.execmboxmsg = text;
    row.execmboxcall = play->file;
  }

  void parseclearmessage() {
    const auto play = takePlay(cexecstring, "@ClearMessage", true, true);
    if (!play) return;
    newRow("@CLEARMESSAGE").execmboxcall = play->file;
  }

  void parseendrun() {
    if (cexecstring.empty()) {
      newRow("@ENDRUN");
      return;
    }
    const auto play = takePlay(cexecstring, "@EndRun", false, true);
    if (!play) return;
    ExecCommand& row = newRow("@ENDRUN");
    row.execendrunmsg = trimBlanks(play->rest);
    row.execendruncall = play->file;
  }

  // Accepts nothing but an optional PLAY clause. Here endCounts is false, so a lone PLAY is not
  // seen as a clause and falls to the error for other text.
  void parseskip(const std::string& code, std::string_view name) {
    const auto play = takePlay(cexecstring, name, false, false);
    if (!play) return;
    const std::string other = trimBlanks(play->rest);
    if (!other.empty()) {
      return error("Invalid <Wake Up Call File> in " + std::string(name) + ": " + other);
    }
    newRow(code).execskipcall = play->file;
  }

  void parsesleep() {
    const std::string missing = "Missing <Wait Time> in @Sleep command.";
    if (cexecstring.empty()) return error(missing);
    const auto play = takePlay(cexecstring, "@Sleep", false, true);
    if (!play) return;
    const std::string wait = trimBlanks(play->rest);
    if (wait.empty()) return error(missing);
    if (!validNumberText(wait)) return error("Invalid <Wait Time> in @Sleep command: " + wait);
    const long long seconds = scriptNumberValue(wait);
    // Both ends count: 0 and 7200 are accepted, 7201 is refused. A fraction has been dropped by
    // then, so the limits apply to whole seconds.
    if (seconds < 0 || seconds > 7200) {
      return error("Invalid <Wait Time> in @Sleep command (must be in the range 0-7200): " +
                   std::to_string(seconds));
    }
    ExecCommand& row = newRow("@SLEEP");
    row.execsleepwait = seconds;
    row.execsleepcall = play->file;
  }

  // USING splits the program from its parameters: "job.prg USING a,b" has it at 8, so the list
  // starts at 13 and becomes "a b". Without USING the whole text is the program and the list stays
  // empty.
  void parseexecute() {
    if (cexecstring.empty()) return error("Missing <Program Name> in @Execute command.");
    std::string program = cexecstring;
    std::string parameters;
    if (const auto pos = findWord(cexecstring, "USING", true)) {
      const std::size_t after = *pos + 5;
      parameters = after < cexecstring.size() ? trimBlanks(cexecstring.substr(after)) : "";
      for (char& c : parameters) {
        if (c == ',') c = ' ';
      }
      // A list made only of commas has turned into blanks, so it counts as missing too.
      if (trimBlanks(parameters).empty()) {
        return error("Missing <Parameter List> in @Execute command.");
      }
      program = trimBlanks(cexecstring.substr(0, *pos));
    }
    if (!validFileText(program)) {
      return error("Invalid <Program Name> in @Execute command: " + program);
    }
    ExecCommand& row = newRow("@EXECUTE");
    row.execexecuteprogram = program;
    row.execexecuteparmlist = parameters;
  }

  ScriptRun& m_run;
  int nexeclineno = 0;
  std::string cexeccommand;
  std::string cexecstring;
};

// The first pass: physical lines to loaded commands.
class FirstPass {
 public:
  FirstPass(ScriptRun& run, std::string_view text) : m_run(run), m_text(text) {}

  void run() {
    std::string_view line;
    while (nextLine(line)) {
      // Blank and comment lines are counted too, so the numbers match the file.
      ++nfilelineno;
      if (!handleLine(trimBlanks(line))) break;
    }
    // The last command has no command line after it to store it, so that is done here.
    storePending();
  }

 private:
  // Lines end at CR, CR LF or LF; a line is read whole whatever its length.
  bool nextLine(std::string_view& line) {
    // A line end at the very end of the text does not produce an extra empty line.
    if (m_pos >= m_text.size()) return false;
    const auto end = m_text.find_first_of("\r\n", m_pos);
    if (end == std::string_view::npos) {
      line = m_text.substr(m_pos);
      m_pos = m_text.size();
      return true;
    }
    line = m_text.substr(m_pos, end - m_pos);
    m_pos = end + 1;
    // CR LF is taken as one end; without this step the LF would give an empty line and put later
    // line numbers one off.
    if (m_text[end] == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n') ++m_pos;
    return true;
  }

  // False when reading stops (@ENDCOMPILE).
  bool handleLine(std::string line) {
    if (line.empty()) return true;
    const auto amp = line.find("&&");
    // The mark cuts wherever it stands, inside quoted text as well. Blank and comment lines return
    // without storing, so a command may go on below them.
    if (amp != std::string::npos) {
      if (amp == 0) return true;
      line = trimBlanks(line.substr(0, amp));
      if (line.empty()) return true;
    }
    if (line[0] == '*') return true;
    // "@" works as a prefix even after the script has chosen another one.
    const bool isCommand = line[0] == '@' || (caltcmdprefix && line[0] == *caltcmdprefix);
    if (!isCommand) {
      // A line with no prefix continues the open command; the added blank keeps the words of two
      // lines apart. Before the first command, or right after a change of prefix, there is nothing
      // to continue and the line is an error.
      if (bhascommand) {
        cloadcomplement += line;
        cloadcomplement += ' ';
      } else {
        writecompilemessage(m_run, line + kCR + "Error in line " + lineNo(nfilelineno) +
                                       ": Unrecognized command." + kCR);
      }
      return true;
    }
    // The blank at the end makes sure the find below succeeds, even for a word alone. Blanks after
    // the prefix go, so "@ Open" reads as "@Open".
    const std::string rest = trimBlanks(std::string_view(line).substr(1)) + " ";
    // The open command has to be stored before its fields are overwritten.
    storePending();
    const auto blank = rest.find(' ');
    const std::string word = upperAscii(rest.substr(0, blank));
    if (word == "ALTCMDPREFIX") {
      bhascommand = false;
      // One character is taken from the parameter; with none given, next is a blank and the extra
      // prefix is dropped.
      const char next = blank + 1 < rest.size() ? rest[blank + 1] : ' ';
      if (next == ' ') {
        caltcmdprefix.reset();
      } else {
        caltcmdprefix = upperAscii(std::string(1, next))[0];
      }
      return true;
    }
    if (word == "ENDCOMPILE") {
      bhascommand = false;
      return false;
    }
    bhascommand = true;
    // The number of the first line, so errors in a command spread over several lines name where it
    // begins.
    nloadlineno = nfilelineno;
    cloadcommand = cut("@" + word, kWidthCommand);
    cloadcomplement = rest.substr(blank + 1) + " ";
    return true;
  }

  void storePending() {
    // After a directive or an earlier call nothing is pending, and then this adds no row.
    if (!bhascommand) return;
    m_run.CurLoadCommands.push_back({nloadlineno, cloadcommand, ltrimBlanks(cloadcomplement)});
    bhascommand = false;
  }

  ScriptRun& m_run;
  std::string_view m_text;
  std::size_t m_pos = 0;

  int nfilelineno = 0;
  std::optional<char> caltcmdprefix = '@';
  bool bhascommand = false;
  int nloadlineno = 0;
  std::string cloadcommand;
  std::string cloadcomplement;
};

}  // namespace

// Gives the whole part of a number text: "-12.7" gives -12, and text without digits gives 0. The
// sign is optional, and reading stops at the first character that is not a digit.
long long scriptNumberValue(std::string_view text) {
  const std::string t = trimBlanks(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  constexpr long long kCap = 999'999'999'999'999LL;
  long long value = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    // Digits are added only below the cap of 15 nines, so value stays under ten times the cap and
    // cannot overflow; the line after the loop brings it down to the cap.
    if (value < kCap) value = value * 10 + (t[i] - '0');
  }
  if (value > kCap) value = kCap;
  return negative ? -value : value;
}

// Adds to the error text, marks the run as failed and keeps the newest message apart. Nothing here
// clears the flag again.
void writecompilemessage(ScriptRun& run, const std::string& pmessage) {
  run.cerrorstring += pmessage;
  run.bscriptonerror = true;
  run.clasterrormessage = trimBlanks(pmessage);
}

// Adds to the run's lists without emptying them, so a run should start with empty ones. The second
// pass goes ahead even when the first reported errors, so that both kinds show up together.
void compileScriptText(ScriptRun& run, std::string_view text) {
  // Editors that save UTF-8 may put a byte order mark in front of the first line.
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  FirstPass(run, text).run();
  if (run.CurLoadCommands.empty()) return;
  SecondPass(run).run();
}

void compiler(ScriptRun& run) {
  std::ifstream in(run.cscriptname, std::ios::binary);
  std::string text;
  if (in) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // An empty file opens well and compiles to no commands without an error; only a failed open or
  // read ends here.
  if (!in.is_open() || in.bad()) {
    shell::messageBox(run.ccaption, "Script File " + run.cscriptname + " could not be acessed.",
                      shell::MessageIcon::Stop);
    run.bscriptonerror = true;
    return;
  }
  compileScriptText(run, text);
}

}  // namespace script
