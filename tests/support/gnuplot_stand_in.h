// A stand-in for gnuplot that records what a plot script hands it: the commands, the call
// arguments ARG1..., and a copy of every file or directory an argument names, taken while the
// call runs (a script's own temporary files are gone once it ends).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace gnuplot_stand_in {

// What one call of `gnuplot -c SCRIPT ARG1 ARG2 ...` was handed.
struct Call {
  std::string commands;            // the content of SCRIPT
  std::vector<std::string> args;   // args[k] is ARG(k + 1)
  std::vector<std::string> files;  // files[k]: the file args[k] named, or "" for none
  // dirs[k]: the files of the directory args[k] named, by name (empty for none)
  std::vector<std::map<std::string, std::string>> dirs;
};

inline std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the stand-in as dir/bin/gnuplot, which records its one call into dir/call and exits
// with status 0 (and with 2 when called other than with -c, or twice). Returns dir/bin, the
// directory to put first on the PATH. dir must not hold a single quote.
inline std::string install(const std::filesystem::path& dir) {
  std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "gnuplot", std::ios::binary)
      << "#!/bin/sh\n"
         "record='" << (dir / "call").string() << "'\n"
         "[ \"$1\" = -c ] && mkdir \"$record\" || exit 2\n"
         "cat -- \"$2\" >\"$record/commands\"\n"
         "shift 2\n"
         "n=0\n"
         "for arg in \"$@\"; do\n"
         "  n=$((n + 1))\n"
         "  printf '%s' \"$arg\" >\"$record/ARG$n\"\n"
         "  if [ -f \"$arg\" ]; then cp -- \"$arg\" \"$record/ARG$n.file\"; fi\n"
         "  if [ -d \"$arg\" ]; then cp -R -- \"$arg\" \"$record/ARG$n.dir\"; fi\n"
         "done\n";
  std::filesystem::permissions(bin / "gnuplot", std::filesystem::perms::owner_all);
  return bin.string();
}

// The call the stand-in installed in dir recorded; throws when it recorded none.
inline Call recorded(const std::filesystem::path& dir) {
  std::filesystem::path record = dir / "call";
  Call call;
  call.commands = contentOf(record / "commands");
  for (int n = 1; std::filesystem::exists(record / ("ARG" + std::to_string(n))); n++) {
    std::filesystem::path arg = record / ("ARG" + std::to_string(n));
    std::filesystem::path file = record / ("ARG" + std::to_string(n) + ".file");
    call.args.push_back(contentOf(arg));
    call.files.push_back(std::filesystem::exists(file) ? contentOf(file) : "");
    std::map<std::string, std::string> dir;
    std::filesystem::path copy = record / ("ARG" + std::to_string(n) + ".dir");
    if (std::filesystem::is_directory(copy))
      for (const auto& entry : std::filesystem::directory_iterator(copy))
        dir[entry.path().filename().string()] = contentOf(entry.path());
    call.dirs.push_back(dir);
  }
  return call;
}

// The call arguments to hand the real gnuplot to replay the call in dir: each argument that
// named a file or a directory names a copy of what it held during the call, written into dir
// as ARGk.
inline std::vector<std::string> replayArgs(const Call& call, const std::filesystem::path& dir) {
  std::vector<std::string> args = call.args;
  for (size_t k = 0; k < args.size(); k++) {
    std::filesystem::path copy = dir / ("ARG" + std::to_string(k + 1));
    if (!call.files[k].empty()) {
      std::ofstream(copy, std::ios::binary) << call.files[k];
      args[k] = copy.string();
    } else if (!call.dirs[k].empty()) {
      std::filesystem::create_directories(copy);
      for (const auto& [name, content] : call.dirs[k])
        std::ofstream(copy / name, std::ios::binary) << content;
      args[k] = copy.string();
    }
  }
  return args;
}

}  // namespace gnuplot_stand_in
