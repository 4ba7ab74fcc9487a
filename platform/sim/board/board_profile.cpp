/*
 * Holds a board description as an ordered list of key/value-word entries parsed from text, one
 * entry per line. current() picks the process profile once: a built-in text by name, else a file
 * by path, else the e1 text, with the failure reported on stderr. Models query it by key through
 * number(), flag() or all(). Lookups take the first match, so later lines of a repeated key are
 * seen only through all().
 */
#include "platform/sim/board/board_profile.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace platform::sim {

namespace {

// The ready profiles. Models add their keys here as they learn to read them.
constexpr std::string_view kE1Board =
    "# four E1 framers, no BRI lines, no SPI bus\n"
    "e1-trunks 4\n"
    "bri-lines 0\n"
    "spi no\n"
    "# RTP engine channels, and voice channels per codec mask\n"
    "rtp-channels 120\n"
    "voice 4 60\nvoice 2 60\nvoice 256 30\nvoice 1 120\nvoice 8 0\nvoice 65 120\nvoice 128 30\n"
    "# MCC channels per kind (0 HDLC/primary-rate D, 1 basic-rate D, 2 data, 3 SS7)\n"
    "mcc-channels 0 32\nmcc-channels 1 0\nmcc-channels 2 32\nmcc-channels 3 16\n"
    "# conference mixer units: UNIT TDM-CHANNELS MIXER-INPUTS\n"
    "mixer-unit 0 32 64\nmixer-unit 1 16 32\n";

// Every non-comment line here carries at least one value, so parse() cannot fail on it and ready()
// can ignore the error.
constexpr std::string_view kBriBoard =
    "# eight BRI lines over SPI, no E1 framers\n"
    "e1-trunks 0\n"
    "bri-lines 8\n"
    "spi yes\n"
    "rtp-channels 16\n"
    "voice 4 8\nvoice 2 8\nvoice 256 4\nvoice 1 16\nvoice 8 0\nvoice 65 16\nvoice 128 4\n"
    "mcc-channels 0 8\nmcc-channels 1 8\nmcc-channels 2 8\nmcc-channels 3 0\n"
    "mixer-unit 0 8 16\n";

// Splits with stream extraction, so runs of blanks or tabs give no empty words.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

std::optional<BoardProfile> BoardProfile::ready(std::string_view name) {
  std::string ignored;
  if (name == "e1") return parse("e1", kE1Board, &ignored);
  if (name == "bri") return parse("bri", kBriBoard, &ignored);
  return std::nullopt;
}

std::optional<BoardProfile> BoardProfile::parse(std::string name, std::string_view text,
                                                std::string* error) {
  BoardProfile profile;
  profile.name_ = std::move(name);
  int number = 0;
  while (!text.empty()) {
    // number counts every line, blank and comment lines included, so errors point at the line as
    // it stands in the text.
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto words = words_of(line);
    if (words.empty()) continue;
    if (words.size() < 2) {
      if (error) *error = "line " + std::to_string(number) + ": \"" + words[0] + "\" has no value";
      return std::nullopt;
    }
    Entry entry{words[0], std::vector<std::string>(words.begin() + 1, words.end())};
    profile.entries_.push_back(std::move(entry));
  }
  return profile;
}

const BoardProfile& BoardProfile::current() {
  // A function-local static, so the environment and any file are read on the first call only;
  // later changes to KELVAD_BOARD_PROFILE have no effect.
  static const BoardProfile profile = [] {
    const char* chosen = std::getenv("KELVAD_BOARD_PROFILE");
    std::string name = chosen && *chosen ? chosen : "e1";
    // Ready names are tried before the file system, so a file called "e1" or "bri" in the working
    // directory is never read.
    if (auto p = ready(name)) return *p;
    std::ifstream file(name);
    if (!file) {
      std::cerr << "board: profile \"" << name
                << "\" is neither a ready profile (e1, bri) nor a readable file; using e1"
                << std::endl;
      return *ready("e1");
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string error;
    if (auto p = parse(name, text.str(), &error)) return *p;
    std::cerr << "board: profile \"" << name << "\": " << error << "; using e1" << std::endl;
    return *ready("e1");
  }();
  return profile;
}

const BoardProfile::Entry* BoardProfile::first(std::string_view key) const {
  for (auto& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

long BoardProfile::number(std::string_view key, long fallback) const {
  const Entry* e = first(key);
  if (!e) return fallback;
  const std::string& text = e->values[0];
  char* end = nullptr;
  errno = 0;
  // Base 0 lets "0x20" read as 32 and a leading zero as octal, so "010" gives 8; trailing
  // characters or overflow give fallback.
  long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0') return fallback;
  return v;
}

bool BoardProfile::flag(std::string_view key, bool fallback) const {
  const Entry* e = first(key);
  if (!e) return fallback;
  const std::string& v = e->values[0];
  if (v == "yes" || v == "on" || v == "1") return true;
  if (v == "no" || v == "off" || v == "0") return false;
  return fallback;
}

std::vector<std::vector<std::string>> BoardProfile::all(std::string_view key) const {
  std::vector<std::vector<std::string>> out;
  for (auto& e : entries_)
    if (e.key == key) out.push_back(e.values);
  return out;
}

std::vector<std::string> BoardProfile::entries() const {
  std::vector<std::string> out;
  for (auto& e : entries_) {
    std::string line = e.key;
    for (auto& v : e.values) line += ' ' + v;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace platform::sim
