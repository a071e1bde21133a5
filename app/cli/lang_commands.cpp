// quillmoss-cli lang check|run: the command language without the desktop.
// check compiles a program and lists its errors; run compiles and runs it
// over the process's work areas, with ? and LIST output on standard output
// and run-time errors on standard error.
#include <fmt/format.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "cli_registry.h"
#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/program_files.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/source.h"
#include "tabula/table/work_areas.h"
#ifdef QM_CLI_HAS_TABULA_REPORT_PAINT
#include "tabula/report/paint/report_form_run.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace tabula;

// Compiles and runs programs of the command language and turns the outcome into an exit code: 2
// when the work could not begin, 1 when there were errors, 0 otherwise. Source text comes in
// through readProgram; loadForRun also takes files that are already compiled. The run command then
// hands the program to a Runner over the process-wide work areas and memory variables. This flag
// is the one thing shared with the signal handler: the handler sets it and the runner's poll
// function reads it.
volatile std::sig_atomic_t gInterrupted = 0;
// A signal handler may do very little, so it just sets the flag; the program stops when the runner
// next polls.
extern "C" void onLangInterrupt(int) { gInterrupted = 1; }

// The run's input without a desktop: ACCEPT, INPUT, INPUTBOX() and WAIT
// read lines of standard input; at its end they get empty text and the run
// goes on. Questions are answered "no" as by default.
struct StdinHost final : lang::LangHost {
  std::string line() {
    std::cout.flush();
    std::string text;
    if (!std::getline(std::cin, text)) return {};
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
  }
  std::string input(const std::string&) override { return line(); }
  std::string inputBox(const std::string& prompt, const std::string&, const std::string& def) override {
    if (!prompt.empty()) std::cout << prompt << "\n";
    std::string text = line();
    return text.empty() ? def : text;
  }
  std::string wait(const std::string&, bool, bool noWait, double) override {
    if (noWait) return {};
    std::string text = line();
    return text.empty() ? std::string() : text.substr(0, 1);
  }
};

// The program's text, or nullopt (with the message written) when it cannot
// be read.
std::optional<std::string> readProgram(const std::string& file) {
  // With an error_code the test returns false instead of throwing, so a path that cannot be
  // examined is reported as missing. A directory is turned away here too.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    std::cerr << fmt::format("File '{}' does not exist.\n", file);
    return std::nullopt;
  }
  // Binary mode hands decodeSource the bytes as they are on disk, without any conversion of line
  // ends.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << fmt::format("File '{}' cannot be read.\n", file);
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return lang::decodeSource(bytes.str());
}

// The caller picks the stream: for the check command the listing is the result and goes to
// standard output, while loadForRun sends it to standard error, away from program output.
void listErrors(const lang::CompiledProgram& program, std::ostream& out) {
  for (const auto& e : program.errors) {
    out << fmt::format("Error in line {}: {}\n", e.line, e.message);
    if (!e.source.empty()) out << "  " << e.source << "\n";
  }
}

int check(const std::string& file) {
  auto text = readProgram(file);
  if (!text) return 2;
  auto program = lang::compileProgram(*text);
  // The compiler returns a program object even when the source has errors, so the error list
  // inside it decides the exit code.
  listErrors(*program, std::cout);
  return program->errors.empty() ? 0 : 1;
}

// The program of a .prg (compiled here, its errors listed), .tbc or .app
// file; nullptr (with the message written) when it cannot run.
std::unique_ptr<lang::CompiledProgram> loadForRun(const std::string& file) {
  std::string ext = fs::path(file).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".tbc" || ext == ".app") {
    auto loaded = lang::loadProgram(file);
    if (!loaded) {
      std::cerr << loaded.status().message() << "\n";
      return nullptr;
    }
    return std::move(*loaded);
  }
  auto text = readProgram(file);
  if (!text) return nullptr;
  auto program = lang::compileProgram(*text);
  if (!program->errors.empty()) {
    listErrors(*program, std::cerr);
    return nullptr;
  }
  std::error_code ec;
  fs::path full = fs::absolute(file, ec);
  program->sourcePath = ec ? file : full.lexically_normal().string();
  return program;
}

// Writes FILE.tbc, or FILE.err with the listing (also shown); exit 1 with errors.
int compile(const std::string& file) {
  auto result = lang::compileFile(file);
  if (!result) {
    std::cerr << result.status().message() << "\n";
    return 2;
  }
  // A result can be present and still count compile errors. Failure to produce one gives 2,
  // counted errors give 1.
  if (result->errors == 0) {
    std::cout << result->compiledFile << "\n";
    return 0;
  }
  // The listing is read back from the error file, so the screen shows what was written to disk. If
  // it cannot be read, readProgram says so and the exit code stays 1.
  auto text = readProgram(result->errorFile);
  if (text) std::cout << *text;
  return 1;
}

int run(const std::string& file, const std::string& tableDir, bool noFileWrites) {
  auto program = loadForRun(file);
  if (!program) return 2;
  if (!tableDir.empty()) {
    std::error_code ec;
    if (!fs::is_directory(tableDir, ec)) {
      std::cerr << fmt::format("Directory '{}' does not exist.\n", tableDir);
      return 2;
    }
    Environment::current().defaultDirectory = tableDir;
  }
  // A program starts under the language's own defaults, not the switches
  // the workbench's start-up sets for its dialogs: EXACT, DELETED and
  // MULTILOCKS OFF, HEADINGS ON.
  Environment& env = Environment::current();
  env.exact = false;
  env.deleted = false;
  env.multiLocks = false;
  env.headings = true;
  lang::Runner runner(table::defaultWorkAreas(), expr::MemoryVariables::current());
  StdinHost host;
  runner.setHost(&host);
  // A program the user does not trust writes files in the temporary directory only.
  if (noFileWrites) runner.setFileWrites(lang::Runner::FileWrites::TemporaryOnly);
  runner.setOutput([](std::string_view s) { std::cout.write(s.data(), static_cast<std::streamsize>(s.size())); });
  runner.setErrorHook([](int line, const std::string& message) {
    std::cout.flush();
    std::cerr << fmt::format("Error in line {}: {}\n", line, message);
  });
#ifdef QM_CLI_HAS_TABULA_REPORT_PAINT
  // REPORT FORM: to its files, or as text among the output; an item's error
  // is told on standard error as the run's own are.
  runner.setReportHook([](const lang::ReportFormRequest& request) {
    report::paint::ReportFormRun run;
    run.areas = &table::defaultWorkAreas();
    run.variables = &expr::MemoryVariables::current();
    run.output = [](std::string_view s) { std::cout.write(s.data(), static_cast<std::streamsize>(s.size())); };
    run.onError = [](const std::string& message) {
      std::cout.flush();
      std::cerr << message << "\n";
    };
    return report::paint::runReportFormHeadless(request, run);
  });
#endif
  std::signal(SIGINT, onLangInterrupt);
  // Each interruption is told once: ON ESCAPE may take it and go on.
  runner.setPoll([] {
    if (gInterrupted == 0) return false;
    gInterrupted = 0;
    return true;
  });
  Status s = runner.run(*program);
  std::signal(SIGINT, SIG_DFL);
  std::cout.flush();
  (void)table::defaultWorkAreas().closeAll();
  // CANCEL and QUIT end the program as it asked.
  if (runner.ending() != lang::Runner::Ending::Normal) return runner.errorCount() ? 1 : 0;
  if (!s) {
    std::cerr << s.message() << "\n";
    return 1;
  }
  return runner.errorCount() ? 1 : 0;
}

}  // namespace

QM_CLI_COMMANDS(langCommands) {
  CLI::App& lang = cli::group(root, "lang", "The command language");
  auto file = std::make_shared<std::string>();
  CLI::App* checkCmd = lang.add_subcommand("check", "Compile a program and list its errors");
  checkCmd->add_option("file", *file, "Program file (.prg)")->required();
  checkCmd->callback([file] { cli::setExitCode(check(*file)); });

  auto compileSource = std::make_shared<std::string>();
  CLI::App* compileCmd = lang.add_subcommand("compile", "Compile a program to its compiled file (.tbc) or its error file (.err)");
  compileCmd->add_option("file", *compileSource, "Program file (.prg)")->required();
  compileCmd->callback([compileSource] { cli::setExitCode(compile(*compileSource)); });

  auto runFile = std::make_shared<std::string>();
  auto tableDir = std::make_shared<std::string>();
  CLI::App* runCmd = lang.add_subcommand("run", "Compile and run a program");
  runCmd->add_option("file", *runFile, "Program file (.prg), compiled program (.tbc) or application (.app)")->required();
  runCmd->add_option("--table-dir", *tableDir, "Directory of the tables the program opens");
  auto noFileWrites = std::make_shared<bool>(false);
  runCmd->add_flag("--no-file-writes", *noFileWrites,
                   "Write, rename and erase files only in the temporary directory (for programs you do not trust)");
  runCmd->callback([runFile, tableDir, noFileWrites] {
    cli::setExitCode(run(*runFile, *tableDir, *noFileWrites));
  });
}
