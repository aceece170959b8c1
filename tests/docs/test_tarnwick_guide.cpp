// The examples of docs/tarnwick.md, run as the page shows them: every
// shell session of a console block, and the installer step of the bash
// block with what it writes, in the scene the page describes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "tests/installer/tarnwick_run.h"
#include "tests/platform/child_process.h"
#include "tests/platform/temp_tree.h"

namespace {

namespace fs = std::filesystem;
using platform_test::TChild;

const std::string PagePath = SELVANE_SOURCE_DIR "/docs/tarnwick.md";
const std::string Unshare = "/usr/bin/unshare";
// Ends the output of one command of a session; Tarnwick never writes it.
constexpr char CommandEnd = '\036';

// A fenced block of the page: its language, where it starts, and its lines
// without the indentation of its fence.
struct TBlock {
  std::string Language;
  int Line = 0;
  std::vector<std::string> Lines;
};

std::vector<TBlock> FencedBlocks() {
  std::ifstream page(PagePath);
  EXPECT_TRUE(page.good()) << PagePath;
  std::vector<TBlock> blocks;
  TBlock* open = nullptr;
  std::size_t indent = 0;
  int number = 0;
  for (std::string line; std::getline(page, line);) {
    ++number;
    const std::size_t start = line.find_first_not_of(' ');
    const bool fence = start != std::string::npos && line.compare(start, 3, "```") == 0;
    if (open == nullptr && fence) {
      blocks.push_back({line.substr(start + 3), number, {}});
      open = &blocks.back();
      indent = start;
    } else if (open != nullptr && fence) {
      open = nullptr;
    } else if (open != nullptr) {
      open->Lines.push_back(line.substr(std::min({indent, line.find_first_not_of(' '), line.size()})));
    }
  }
  return blocks;
}

// A command of a console block, its line on the page, and the output shown
// after it, each line ended by a line break.
struct TCommand {
  std::string Text;
  int Line = 0;
  std::string Output;
};

std::vector<TCommand> Commands(const TBlock& block) {
  std::vector<TCommand> commands;
  for (std::size_t i = 0; i < block.Lines.size(); ++i) {
    const std::string& line = block.Lines[i];
    if (line.rfind("$ ", 0) == 0)
      commands.push_back({line.substr(2), block.Line + 1 + static_cast<int>(i), ""});
    else if (!commands.empty())
      commands.back().Output += line + "\n";
  }
  return commands;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string Quoted(const std::string& text) { return "'" + Replaced(text, "'", "'\\''") + "'"; }

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The start of a command line that runs a program in a PID namespace of its
// own with its own /proc: what it runs sees no process of the machine, and
// ends with it.  Empty, with the reason, where that cannot be made.
std::vector<std::string> InOwnPidNamespace(std::string& why) {
  const std::vector<std::vector<std::string>> ways = {
      {Unshare, "--pid", "--fork", "--mount-proc"},
      {Unshare, "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"},
  };
  for (const auto& way : ways) {
    TChild probe(platform_test::Joined(way, {"/bin/true"}));
    if (probe.Started() && probe.Wait() == 0) return way;
  }
  why = "no PID namespace can be made here (needs root or user namespaces, and unshare)";
  return {};
}

// The scene of the page's examples.  Its programs are the process fixture
// under the page's names, holding a library fixture under the page's name.
class TScene {
  platform_test::TTempTree FTree;
  fs::path FRoot;

 public:
  TScene() : FRoot(fs::canonical(platform::ToUtf8(FTree.Path()))) {
    const fs::path mapper = platform_test::MapperPath;
    const fs::path library = FIXTURE_DIR "/dll/libfixture_dll.so";
    for (const fs::path& dir : {App / "bin", App / "lib", Other, New}) fs::create_directories(dir);
    fs::copy_file(mapper, App / "bin/myapp");
    fs::copy_file(library, App / "lib/libhelper.so");
    fs::copy_file(mapper, Other / "otherapp");
    fs::copy_file(library, Other / "libhelper.so");
    std::ofstream(New / "libhelper.so") << "the new library\n";
    std::ofstream(App / "bin/register") << "#!/bin/sh\necho registered > \"$(dirname \"$0\")/../registered\"\n";
    fs::permissions(App / "bin/register", fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(::mkfifo((FRoot / "ready").c_str(), 0600), 0);
  }

  const fs::path& Root() const { return FRoot; }
  // The page's text with the scene's directories in place of their names.
  std::string Expanded(const std::string& text) const {
    return Replaced(Replaced(Replaced(text, "$APP", App), "$OTHER", Other), "$NEW", New);
  }

  // Runs the commands in one shell, inside a PID namespace in which myapp
  // and otherapp run with their libraries loaded; the standard output of
  // each command, CR LF as a line break.
  std::vector<std::string> Run(const std::vector<std::string>& namespaceStart,
                               const std::vector<std::string>& commands) const {
    std::ostringstream script;
    script << "export APP=" << Quoted(App) << " OTHER=" << Quoted(Other) << " NEW=" << Quoted(New)
           << "\nexport PATH=" << Quoted(fs::path(TARNWICK_PATH).parent_path()) << ":\"$PATH\"\n"
           // Background programs would get /dev/null as input; the fixtures
           // hold on until their input ends, which is the test's pipe.
           << "exec 3<&0\n"
           << "hold() { \"$1\" dlopen \"$2\" <&3 >" << Quoted(FRoot / "ready") << " & disown\n"
           << "  read -r _ <" << Quoted(FRoot / "ready") << " || exit 97; }\n"
           << "hold \"$APP/bin/myapp\" \"$APP/lib/libhelper.so\"\n"
           << "hold \"$OTHER/otherapp\" \"$OTHER/libhelper.so\"\n"
           << "cd " << Quoted(FRoot) << "\n";
    for (const std::string& command : commands) script << command << "\nprintf '\\036'\n";
    const fs::path scriptPath = FRoot / "session.sh";
    std::ofstream(scriptPath) << script.str();

    TChild shell(platform_test::Joined(namespaceStart, {"/bin/bash", scriptPath}));
    const std::string out = shell.ReadAll();
    shell.Wait();
    std::vector<std::string> outputs;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find(CommandEnd, start)) != std::string::npos; start = end + 1)
      outputs.push_back(Replaced(out.substr(start, end - start), "\r\n", "\n"));
    return outputs;
  }

  const fs::path App = FRoot / "app";
  const fs::path Other = FRoot / "other";
  const fs::path New = FRoot / "new";
};

class TarnwickGuide : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    FNamespace = InOwnPidNamespace(why);
    if (FNamespace.empty()) GTEST_SKIP() << why;
  }
  std::vector<std::string> FNamespace;
};

TEST_F(TarnwickGuide, EverySessionAnswersAsShown) {
  int sessions = 0;
  for (const TBlock& block : FencedBlocks()) {
    if (block.Language != "console") continue;
    ++sessions;
    const std::vector<TCommand> commands = Commands(block);
    ASSERT_FALSE(commands.empty()) << "the console block of line " << block.Line;
    TScene scene;
    std::vector<std::string> lines;
    for (const TCommand& command : commands) lines.push_back(command.Text);
    const std::vector<std::string> outputs = scene.Run(FNamespace, lines);
    ASSERT_EQ(outputs.size(), commands.size()) << "the session of line " << block.Line << " ended early";
    for (std::size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(commands[i].Line) + ": " + commands[i].Text);
      EXPECT_EQ(tarnwick_test::WithoutStamps(outputs[i]),
                tarnwick_test::WithoutStamps(scene.Expanded(commands[i].Output)));
    }
  }
  EXPECT_GE(sessions, 5) << "the page's console blocks were not found";
}

TEST_F(TarnwickGuide, InstallerStepReplacesTheHeldLibrary) {
  const std::vector<TBlock> blocks = FencedBlocks();
  std::size_t step = 0;
  while (step < blocks.size() && blocks[step].Language != "bash") ++step;
  ASSERT_LT(step + 1, blocks.size()) << "no bash block followed by its output";
  ASSERT_EQ(blocks[step + 1].Language, "text");
  std::string code, shown;
  for (const auto& line : blocks[step].Lines) code += line + "\n";
  for (const auto& line : blocks[step + 1].Lines) shown += line + "\n";

  TScene scene;
  std::ofstream(scene.Root() / "step.sh") << code;
  const std::vector<std::string> outputs =
      scene.Run(FNamespace, {"bash " + Quoted(scene.Root() / "step.sh") + "; echo \"exit code $?\""});
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0], shown + "exit code 0\n");
  EXPECT_EQ(Read(scene.App / "lib/libhelper.so"), "the new library\n");
  EXPECT_EQ(Read(scene.App / "registered"), "registered\n");
}

}  // namespace
